/*
 * Builds the inputs of the comparison tests and turns their results into plain strings that a test
 * can compare. A global test environment sets the root path and loads the scratch library before a
 * test runs, because snapshots are allocated from the "scratch" provider by name. Snapshots are
 * filled from XML fixtures and given to a delta namespace. After a comparison the readers
 * enumerate its record classes and format each record as one line. The core log is shared by the
 * whole process, so reading it also empties it.
 */
#include "DeltaTestSupport.h"

#include <sstream>
#include <gtest/gtest.h>
#include <tavixcore/Logger.h>
#include <tavixcore/NamespacePopulator.h>
#include <tavixcore/NamespaceProvider.h>
#include <tavixcore/OSSpecific.h>
#include <tavixcore/RootObject.h>
#include <tavixcore/TAVIXException.h>

using namespace NQORVTAVIX20;

namespace deltatest {

namespace {

// The program directory of the tests is the run directory: the delta class
// file is read from its data directory and "scratch" is loaded from it, as
// the collector does at start-up.
class TDeltaEnvironment : public ::testing::Environment {
public:
  // GoogleTest owns the registered environment and runs this before the first test. A fatal
  // failure here keeps the tests from running, so they don't fail one by one on a provider that
  // was never loaded.
  void SetUp() override {
    TOSSpecific::SetTAVIXRootPath(TAVIX_DIST_DIR);
    ASSERT_TRUE(TOSSpecific::LoadNSPLibrary(std::string(TAVIX_DIST_DIR) + "/libscratch.nsp.so"));
  }
};

::testing::Environment* const gEnvironment = ::testing::AddGlobalTestEnvironment(new TDeltaEnvironment);

// Null gets a text of its own so that it can't pass for an empty string. A record without a
// property reads "...||1", whereas a null there would read "...|<null>|1".
std::string Text(const TCIMValue& value) { return value.IsNull() ? std::string("<null>") : value.ToString(10); }

} // namespace

std::string Fixture(const std::string& name) { return std::string(TAVIX_TEST_DATA_DIR) + "/" + name; }

boost::shared_ptr<ICIMNamespace> LoadSnapshot(const std::vector<std::string>& fixtures) {
  boost::shared_ptr<ICIMNamespace> ns =
      TNamespaceProviderManager::GetInstance()->GetProvider("scratch")->AllocateNamespace(TContextMap());
  // Files are applied in the order given, so the caller puts the schema ahead of the files that
  // use its classes. An empty list gives an empty namespace, which some tests fill by hand.
  for (const std::string& fixture : fixtures)
    TNamespacePopulator::PopulateFromXMLFile(ns, Fixture(fixture));
  return ns;
}

boost::shared_ptr<ICIMNamespace> Snapshot(int n) {
  return LoadSnapshot({"schema.xml", "binding.xml", "snap" + std::to_string(n) + ".xml"});
}

boost::shared_ptr<TDeltaNamespace> NewDeltaNamespace() {
  boost::shared_ptr<ICIMNamespace> ns =
      TRootObject::GetNamespaceProviderManager()->GetProvider("delta")->AllocateNamespace();
  // The cast gives a null pointer if the provider returns another kind of namespace; callers
  // dereference the result without testing it.
  return boost::dynamic_pointer_cast<TDeltaNamespace>(ns);
}

namespace {

// Each record with its class record, in the order written.
template <class F> void EachRecord(const boost::shared_ptr<TDeltaNamespace>& delta, F visit) {
  // The associations are gathered first, and their order sets the order of the visits. Both
  // references of each one are then resolved, so a record that no association links to its class
  // record is not visited.
  std::vector<boost::shared_ptr<ICIMInstance>> associations;
  delta->GetClass("QORVEX_DeltaClassAssocToDelta")
      ->EnumerateInstances(TAddToVectorCallback<ICIMInstance>(associations), false);
  boost::shared_ptr<ICIMClass> classRecords = delta->GetClass("QORVEX_DeltaClass");
  boost::shared_ptr<ICIMClass> deltas = delta->GetClass("QORVEX_Delta");
  for (const boost::shared_ptr<ICIMInstance>& association : associations)
    visit(*classRecords->GetInstance(static_cast<TCIMReference>(association->GetProperty("Class")->GetValue())),
          *deltas->GetInstance(static_cast<TCIMReference>(association->GetProperty("Delta")->GetValue())));
}

} // namespace

std::vector<std::string> Records(const boost::shared_ptr<TDeltaNamespace>& delta) {
  std::vector<std::string> records;
  EachRecord(delta, [&](ICIMInstance& cls, ICIMInstance& record) {
    std::ostringstream text;
    text << Text(cls.GetProperty("ClassName")->GetValue()) << "|" << Text(record.GetProperty("Type")->GetValue()) << "|"
         << Text(record.GetProperty("InstanceName")->GetValue()) << "|"
         << Text(record.GetProperty("Property")->GetValue()) << "|"
         << Text(record.GetProperty("NamespaceIndices")->GetValue());
    records.push_back(text.str());
  });
  return records;
}

std::vector<std::string> InstanceNames(const boost::shared_ptr<TDeltaNamespace>& delta, const std::string& className,
                                       int type) {
  std::vector<std::string> names;
  // The type is compared as decimal text, so 4 matches a record whose Type prints as "4".
  EachRecord(delta, [&](ICIMInstance& cls, ICIMInstance& record) {
    if (Text(cls.GetProperty("ClassName")->GetValue()) == className &&
        Text(record.GetProperty("Type")->GetValue()) == std::to_string(type))
      names.push_back(Text(record.GetProperty("InstanceName")->GetValue()));
  });
  return names;
}

std::vector<std::string> ClassRecords(const boost::shared_ptr<TDeltaNamespace>& delta) {
  std::vector<boost::shared_ptr<ICIMInstance>> instances;
  delta->GetClass("QORVEX_DeltaClass")->EnumerateInstances(TAddToVectorCallback<ICIMInstance>(instances), false);
  std::vector<std::string> names;
  for (const boost::shared_ptr<ICIMInstance>& instance : instances)
    names.push_back(Text(instance->GetProperty("ClassName")->GetValue()));
  return names;
}

std::vector<std::string> UncomparedRecords(const boost::shared_ptr<TDeltaNamespace>& delta) {
  std::vector<boost::shared_ptr<ICIMInstance>> instances;
  delta->GetClass("QORVEX_DeltaUncompared")->EnumerateInstances(TAddToVectorCallback<ICIMInstance>(instances), false);
  std::vector<std::string> records;
  for (const boost::shared_ptr<ICIMInstance>& instance : instances) {
    // The comma goes before every name but the first: "Model", then "Model,Size". Without names
    // the record ends in "|".
    std::string properties;
    for (const TCIMValue& name : instance->GetProperty("Properties")->GetValue().GetArrayElements())
      properties += (properties.empty() ? "" : ",") + Text(name);
    records.push_back(Text(instance->GetProperty("ClassName")->GetValue()) + "|" +
                      instance->GetProperty("Compared")->GetValue().ToString(10) + "|" + properties);
  }
  return records;
}

std::vector<std::string> TakeErrorLog() {
  ILogger* logger = TRootObject::GetCoreLogger();
  std::vector<std::string> lines;
  for (const ILogger::TLogEntry& entry : logger->GetLogEntries())
    if (entry.severity == ILogger::eError)
      lines.push_back(entry.message);
  // The messages are copied before the release. Entries of other severities are dropped with it,
  // so a second call sees only what was logged in between.
  logger->ReleaseLogEntries();
  return lines;
}

} // namespace deltatest
