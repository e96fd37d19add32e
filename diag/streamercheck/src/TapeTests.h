#pragma once
// The tape drive tests and the TapeAlert flag texts.
#include <string>
#include "ScsiGeneric.h"

// The alert check's status when the TapeAlert page could not be read; the
// one number no other test uses.
const int kStatusAlertUnreadable = 12;

// One test run on one drive: construct on the node, run one test, hand the
// codes on, destroy (which closes the node).
class scsitapeTest : public scsitape {
public:
  explicit scsitapeTest(std::string path);

  void presenceTest();
  void loadTapeTest();
  void ejectTapeTest();
  void driveSelfTest();
  void driveRWSelfTest();
  void tapeAlertCheck();

  result& codes() { return fCodes; }

private:
  // False: nothing is sent, status 5.
  bool NotReady();
  // A test on a ready drive (and with `needsTape` a loaded one, status 15
  // otherwise): `operation` answering 0 gives status `passed`, anything else
  // `failed` with error code `failError`.
  void Step(bool needsTape, int (scsitape::*operation)(), int passed, int failed, int failError);

  bool fReady = true;
  result fCodes;
};

class tapeAlert {
public:
  // The text of a TapeAlert flag; "" for a number without one.
  const char* getStringFromCode(int flag);
};
