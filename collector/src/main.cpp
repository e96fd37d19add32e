#include <exception>
#include <string>

#include <tavixcore/ModelMemory.h>
#include <tavixcore/TAVIXException.h>

#include "Harvester.h"

int main(int argc, char** argv) {
  // A run builds the snapshot's model, or reads one back, in one go: the
  // heap is the program's to set, once, before anything is allocated.
  NQORVTAVIX20::ReserveModelMemory(NQORVTAVIX20::kModelMemory);
  NQORVTAVIX20::THarvester harvester;
  try {
    return harvester.Main(argc, argv);
  } catch (const std::exception& e) {
    // No step handled it: an orderly end all the same, so the console log
    // goes away and the user sees why.
    harvester.CaptureConsole(std::string("ERROR: Exception ") + e.what() + "\n");
  } catch (...) {
    harvester.CaptureConsole("ERROR: Unknown exception\n");
  }
  harvester.WaitForKeyAndExit(1);
}
