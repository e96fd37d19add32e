// The self-test plug-in's device-specific failure text through the whole
// harvester and its result file, on a copy of the synthetic demo machine
// whose controller answers the self test with a device-specific code.
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "HarvesterRuns.h"
#include "SnapshotHelpers.h"
#include "testing/ChildProcess.h"
#include "testing/ResultFile.h"
#include "testing/TempDir.h"

using namespace harvestertest;

namespace {

TEST(PoststatResultFile, TheDeviceSpecificTextKeepsItsQuotationBytes) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "the harvester needs administrator rights";
  tavixtest::TempDir tmp;
  const std::string machine = tmp.file("demo");
  tavixtest::MirrorTree(kDist + "/data/profiles/demo", machine);
  // The copy's files are hard links into build/dist: the link goes first.
  const std::string profilePath = machine + "/sp.profile";
  std::string profile = tavixtest::ReadFile(profilePath);
  const std::string selfTest = "ipmi 0x06 0x04 -> cc 0 57 08";
  ASSERT_NE(std::string::npos, profile.find(selfTest)) << profile;
  profile.replace(profile.find(selfTest), selfTest.size(), "ipmi 0x06 0x04 -> cc 0 60 08");
  ASSERT_EQ(0, ::unlink(profilePath.c_str()));
  ASSERT_TRUE(tavixtest::WriteFile(profilePath, profile));

  const std::string out = tmp.file("out");
  ASSERT_EQ(0, ::mkdir(out.c_str(), 0700));
  tavixtest::ChildOptions o = HarvesterOptions(kDist + "/harvester", {"-b", "-d", out}, tmp.path());
  o.env.erase("TAVIX_SMBIOS_DUMP"); // the demo machine's own tables
  o.env["TAVIX_MACHINE_PROFILE"] = machine;
  o.timeoutSeconds = 120;
  const tavixtest::ChildResult run = tavixtest::RunChild(o);
  ASSERT_TRUE(run.exited && run.exitStatus == 0) << tavixtest::Describe(run);
  const std::string resultFile = tavixtest::ResultFileOf(run);
  ASSERT_FALSE(resultFile.empty()) << run.out;

  // Code page 1252's quotation marks 0x91 and 0x92, kept as the characters
  // they stand for, written as they are and read back the same.
  const std::string message = "Device-specific \xe2\x80\x98internal\xe2\x80\x99 failure.";
  EXPECT_TRUE(Contains(tavixtest::UnpackResultFile(resultFile), message));
  boost::shared_ptr<NQORVTAVIX20::ICIMNamespace> snapshot = Load(resultFile);
  ASSERT_TRUE(snapshot);
  size_t found = 0;
  for (const TProperties& record : LogRecords(snapshot))
    if (record.count("Message") && record.at("Message") == message)
      ++found;
  EXPECT_EQ(1u, found);
}

} // namespace
