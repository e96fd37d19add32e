// The comparison rules file (deltaspec.xml), read against the installed
// schema as a comparison (-r) reads it against its master snapshot.
#include <cstdlib>
#include <vector>

#include "DiffEngine.h"
#include <tavixcore/NamespacePopulator.h>
#include <tavixcore/Repository.h>
#include <tavixcore/TAVIXException.h>

#include "FuzzInput.h"

using namespace NQORVTAVIX20;

namespace {

boost::shared_ptr<ICIMNamespace> Master() {
  static boost::shared_ptr<ICIMNamespace> master = [] {
    boost::shared_ptr<ICIMNamespace> ns = TCIMRepository::AllocateNamespace();
    try {
      TNamespacePopulator::PopulateFromDirectory(ns, TAVIX_SOURCE_DIR "/data/schema");
    } catch (const TTAVIXException&) {
      std::abort(); // the harness needs the schema; a broken one is no finding of the rules reader
    }
    return ns;
  }();
  return master;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (tavixfuzz::TooBig(size))
    return 0;
  tavixfuzz::TRun run;
  std::vector<boost::shared_ptr<ICIMNamespace>> single{Master()};
  const std::string path = tavixfuzz::InputFile(data, size, "deltaspec.xml");
  // With one container the engine reads no rules file of its own.
  TCIMDiffEngine engine(boost::shared_ptr<ICIMNamespace>(), single, path);
  try {
    TCIMDiffEngine::TRuleset rules = engine.ReadSpecFile(path);
    for (auto& entry : rules.fRules)
      (void)rules.getClassRules(entry.first);
  } catch (const TTAVIXException&) {
  }
  return 0;
}
