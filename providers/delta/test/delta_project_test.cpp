// The installed rules file over the project's own schema: it reads
// against every snapshot of this collector, gives every schema class rules,
// and two result files written by the project's CIM-XML writer compare as
// the collector's comparison step does it.
#include <sstream>
#include <string>
#include <vector>
#include <zlib.h>
#include <gtest/gtest.h>
#include <cimdoc/CimDoc.h>
#include "DeltaNamespace.h"
#include "DiffEngine.h"
#include <tavixcore/NamespacePopulator.h>
#include <tavixcore/NamespaceProvider.h>
#include <tavixcore/RootObject.h>
#include <tavixcore/TAVIXException.h>
#include "DeltaTestSupport.h"
#include "testing/ModelBuilder.h"
#include "testing/TempDir.h"

using namespace NQORVTAVIX20;
using namespace deltatest;

namespace {

const std::string kData = std::string(TAVIX_DIST_DIR) + "/data";

// Each call allocates a new namespace, so the two sides of a comparison share no classes or
// instances.
boost::shared_ptr<ICIMNamespace> NewScratch() {
  return TNamespaceProviderManager::GetInstance()->GetProvider("scratch")->AllocateNamespace(TContextMap());
}

// A snapshot of host `host` as the collector holds it: the schema and the
// instances its plug-ins would add.
boost::shared_ptr<ICIMNamespace> MakeSnapshot(const std::string& host, const std::string& version,
                                              unsigned short firstUnits, bool thirdSensor) {
  using tavixtest::AddInstance;
  boost::shared_ptr<ICIMNamespace> ns = NewScratch();
  // The schema goes in first, because the instances added below belong to its classes.
  TNamespacePopulator::PopulateFromDirectory(ns, kData + "/schema");
  // Model and serial number are the same for each host and only the name follows the parameter.
  // The comparison can therefore treat two hosts as one renamed system.
  AddInstance(ns, "QORVEX_ComputerSystem",
              {{"CreationClassName", TCIMValue("QORVEX_ComputerSystem")},
               {"Name", TCIMValue(host)},
               {"MachineTypeModel", TCIMValue("8863-1RU")},
               {"SerialNumber", TCIMValue("KQ12345")}});
  AddInstance(ns, "QORVEX_OperatingSystem",
              {{"CSCreationClassName", TCIMValue("QORVEX_ComputerSystem")},
               {"CSName", TCIMValue(host)},
               {"CreationClassName", TCIMValue("QORVEX_OperatingSystem")},
               {"Name", TCIMValue("Linux")},
               {"OSType", TCIMValue(static_cast<unsigned short>(36))}});
  AddInstance(ns, "QORVEX_DataSource", {{"Name", TCIMValue("harvester")}, {"MajorVersion", TCIMValue(version)}});
  // Two or three sensors, numbered from 1. Only sensor1 takes its units from the parameter; the
  // others keep 2. The readings depend on the host, 41 and 42 on hostA against 51 and 52 on
  // another, so they differ in each comparison of two hosts.
  for (int sensor = 1; sensor <= (thirdSensor ? 3 : 2); ++sensor)
    AddInstance(ns, "QORVEX_SP_NumericSensor",
                {{"CreationClassName", TCIMValue("QORVEX_SP_NumericSensor")},
                 {"SystemCreationClassName", TCIMValue("QORVEX_ComputerSystem")},
                 {"SystemName", TCIMValue(host)},
                 {"DeviceID", TCIMValue("sensor" + std::to_string(sensor))},
                 {"CurrentReading", TCIMValue(host == "hostA" ? 40 + sensor : 50 + sensor)},
                 {"BaseUnits", TCIMValue(sensor == 1 ? firstUnits : static_cast<unsigned short>(2))}});
  // The record's key and message both contain the host name, so two hosts never have this record
  // in common. The expected differences below still hold no entry for this class.
  AddInstance(ns, "QORVEX_TAVIXLogRecord",
              {{"CreationClassName", TCIMValue("QORVEX_TAVIXLogRecord")},
               {"LogName", TCIMValue("Core")},
               {"RecordID", TCIMValue(host)},
               {"Message", TCIMValue("run on " + host)}});
  return ns;
}

// Written by the project's writer as a gzip result file.
void WriteResultFile(const boost::shared_ptr<ICIMNamespace>& ns, const std::string& path) {
  // The document is built in memory first, which gives the full size to check against the result
  // of gzwrite.
  std::ostringstream text;
  TCimDoc(text).WriteNamespace(ns);
  gzFile file = gzopen(path.c_str(), "wb");
  // A failed ASSERT leaves only this helper, not the test that called it; the caller would go on
  // and then fail when it reads the file.
  ASSERT_TRUE(file);
  ASSERT_EQ(static_cast<int>(text.str().size()), gzwrite(file, text.str().data(), text.str().size()));
  // gzclose writes out what zlib still holds, so a write error may show up only here.
  ASSERT_EQ(Z_OK, gzclose(file));
}

TEST(ProjectRulesTest, EverySchemaClassHasRules) {
  boost::shared_ptr<ICIMNamespace> schema = MakeSnapshot("hostA", "2", 2, false);
  // Reading rules needs just one namespace, the one whose schema the class and property names are
  // checked against. No comparison is run, so the engine gets no delta namespace.
  std::vector<boost::shared_ptr<ICIMNamespace>> single{schema};
  TCIMDiffEngine engine(boost::shared_ptr<ICIMNamespace>(), single, "");
  TCIMDiffEngine::TRuleset rules = engine.ReadSpecFile(kData + "/deltaspec.xml");
  std::vector<boost::shared_ptr<ICIMClass>> classes;
  schema->GetRootClass()->EnumerateSubClasses(TAddToVectorCallback<ICIMClass>(classes), true);
  // Without this check an empty schema would pass, since the loop below would have nothing to look
  // at.
  ASSERT_FALSE(classes.empty());
  // Rules handed down from a superclass count as well: the reader creates entries for the
  // descendants of each class listed in the file.
  for (const boost::shared_ptr<ICIMClass>& cls : classes)
    EXPECT_EQ(1u, rules.fRules.count(cls->GetName()))
        << cls->GetName() << " has no rules: give it a class element in providers/delta/data/deltaspec.xml";
  EXPECT_TRUE(TakeErrorLog().empty());
}

TEST(ProjectRulesTest, TwoResultFilesCompareAsTheCollectorComparesThem) {
  tavixtest::TempDir dir;
  const std::string earlierFile = dir.file("8863-1RU_KQ12345_20240101-120000.xml.gz");
  // The earlier run differs from the current one in four ways: host hostB instead of hostA,
  // version 1 instead of 2, units 5 instead of 2 on sensor1, and a third sensor.
  WriteResultFile(MakeSnapshot("hostB", "1", 5, true), earlierFile);
  // Drops what was logged so far, so that the check after the comparison covers only what follows.
  TakeErrorLog();

  // The current snapshot is in memory; the earlier one is read from its file.
  boost::shared_ptr<ICIMNamespace> current = MakeSnapshot("hostA", "2", 2, false);
  boost::shared_ptr<ICIMNamespace> earlier = NewScratch();
  TNamespacePopulator::PopulateFromXMLFile(earlier, earlierFile);
  boost::shared_ptr<TDeltaNamespace> delta = boost::dynamic_pointer_cast<TDeltaNamespace>(
      TRootObject::GetNamespaceProviderManager()->GetProvider("delta")->AllocateNamespace(TContextMap()));
  ASSERT_TRUE(delta);
  delta->SetSpecFileName(kData + "/deltaspec.xml");
  // The order decides the roles: the current snapshot becomes index 0 and the earlier one index 1,
  // which the lookups at the end rely on.
  delta->AddNamespaceToCompareList(current);
  delta->AddNamespaceToCompareList(earlier);
  ASSERT_NO_THROW(delta->FindDifferences());

  // Kind 4 marks a changed property, and kind 2 stands here for sensor3, which only the earlier
  // file has. Paths leave out the host name: Name is missing from the system's path and SystemName
  // from the sensors', so the renamed host still matches and its name shows as a change. The
  // readings of sensor1, 41 against 51, give no record.
  EXPECT_EQ((std::vector<std::string>{
                "QORVEX_ComputerSystem|4|QORVEX_ComputerSystem.CreationClassName=\"QORVEX_ComputerSystem\"|Name|1",
                "QORVEX_DataSource|4|QORVEX_DataSource.Name=\"harvester\"|MajorVersion|1",
                "QORVEX_SP_NumericSensor|2|QORVEX_SP_NumericSensor.CreationClassName=\"QORVEX_SP_NumericSensor\","
                "DeviceID=\"sensor3\",SystemCreationClassName=\"QORVEX_ComputerSystem\"||1",
                "QORVEX_SP_NumericSensor|4|QORVEX_SP_NumericSensor.CreationClassName=\"QORVEX_SP_NumericSensor\","
                "DeviceID=\"sensor1\",SystemCreationClassName=\"QORVEX_ComputerSystem\"|BaseUnits|1"}),
            Records(delta));
  EXPECT_TRUE(TakeErrorLog().empty());

  // The earlier values are beside the current ones, for the report.
  std::vector<boost::shared_ptr<ICIMInstance>> systems;
  current->GetClass("QORVEX_ComputerSystem")->EnumerateInstances(TAddToVectorCallback<ICIMInstance>(systems), false);
  ASSERT_EQ(1u, systems.size());
  // The comparison leaves the earlier value on the property of the current instance, so "hostB"
  // can be read without going to the earlier namespace.
  EXPECT_EQ("hostB", systems[0]->GetProperty("Name")->GetOldValue().ToString());

  // The renamed host's sensor is found in the earlier file by the record's name.
  TContextMap second;
  second["nsIndex"] = TCIMValue(static_cast<unsigned short>(1));
  // Only sensor1 changed; sensor3 is listed under kind 2 and does not appear here.
  const std::vector<std::string> changed = InstanceNames(delta, "QORVEX_SP_NumericSensor", 4);
  ASSERT_EQ(1u, changed.size());
  boost::shared_ptr<ICIMInstance> sensor =
      delta->GetClass("QORVEX_SP_NumericSensor", second)->GetInstance(TCIMReference::ParsePath(changed[0]), second);
  EXPECT_EQ("hostB", sensor->GetProperty("SystemName")->ToString());
  EXPECT_EQ(earlier, sensor->GetNamespace());
}

} // namespace
