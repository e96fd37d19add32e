// The CIM-XML reader as an input run (-i) and the comparison use it: a
// result file or schema document loaded into a fresh namespace through the
// namespace populator, then read back the way the reports read it.
#include <vector>

#include <tavixcore/CIMModel.h>
#include <tavixcore/Callbacks.h>
#include <tavixcore/NamespacePopulator.h>
#include <tavixcore/Repository.h>
#include <tavixcore/SchemaHelper.h>
#include <tavixcore/TAVIXException.h>

#include "FuzzInput.h"

using namespace NQORVTAVIX20;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (tavixfuzz::TooBig(size))
    return 0;
  tavixfuzz::TRun run;
  // The populator detects the gzip form itself, so the same file name serves both.
  const std::string path = tavixfuzz::InputFile(data, size, "result.xml");
  boost::shared_ptr<ICIMNamespace> ns = TCIMRepository::AllocateNamespace();
  std::vector<boost::shared_ptr<ICIMClass>> classes;
  try {
    classes = TNamespacePopulator::PopulateFromXMLFile(ns, path);
  } catch (const TTAVIXException&) {
    // What was added before the failure stays and is read below.
  }
  // What the input run and the comparison ask of every loaded snapshot.
  try {
    (void)TCIMSchemaHelper::GetDataSourceMajorVersion(ns);
  } catch (const TTAVIXException&) {
  }
  try {
    (void)TCIMSchemaHelper::GetOperatingSystemType(ns);
    (void)TCIMSchemaHelper::GetOperatingSystemName(ns);
  } catch (const TTAVIXException&) {
  }
  for (const boost::shared_ptr<ICIMClass>& cls : classes) {
    if (!cls)
      continue;
    try {
      std::vector<boost::shared_ptr<ICIMInstance>> instances;
      cls->EnumerateInstances(TAddToVectorCallback<ICIMInstance>(instances), false);
      for (const boost::shared_ptr<ICIMInstance>& instance : instances) {
        std::vector<boost::shared_ptr<ICIMProperty>> properties;
        instance->EnumerateProperties(TAddToVectorCallback<ICIMProperty>(properties));
        for (const boost::shared_ptr<ICIMProperty>& property : properties)
          (void)property->ToString();
      }
    } catch (const TTAVIXException&) {
    }
  }
  return 0;
}
