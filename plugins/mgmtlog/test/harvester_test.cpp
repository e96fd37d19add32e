// Whole runs of harvester over the synthetic demo machines and over
// generated profiles: the event-log instances in the result file, the
// finding of the clock check, the HTML merged log and the full chip log.
#include <dirent.h>
#include <cstdio>
#include <gtest/gtest.h>
#include <tavixcore/CIMModel.h>
#include <tavixcore/NamespacePopulator.h>
#include <tavixcore/Repository.h>
#include "testing/ResultFile.h"
#include "testing/ChildProcess.h"
#include "testing/MachineProfile.h"
#include "testing/TempDir.h"

using namespace NQORVTAVIX20;

namespace {

const std::string kDist = TAVIX_DIST_DIR;
// Local time given to every harvester run: 2 March 2011, 07:05:09, with a UTC offset of 60
// minutes. The shift of the demo card's time stamps is measured against this clock, so changing it
// invalidates the expected stamps below.
const char kFixedTime[] = "20110302070509.000000+060";

typedef std::map<std::string, std::string> TProperties;

// Returns an empty list when the path cannot be opened as a directory, which is also the case for
// a plain file; AnyHtmlHolds relies on that to tell files from folders. Names with a leading dot
// are dropped, which takes out the "." and ".." entries and so keeps the recursion from looping.
std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (struct dirent* e = readdir(d))
      if (e->d_name[0] != '.')
        names.push_back(e->d_name);
    closedir(d);
  }
  // readdir gives no fixed order, so sorting keeps the walk the same from run to run.
  std::sort(names.begin(), names.end());
  return names;
}

// Runs the harvester binary as a child process, with the same directory as its -d argument and its
// working directory. An empty machine leaves TAVIX_MACHINE_PROFILE unset here, as needed when a
// result file is read back instead of a machine.
tavixtest::ChildResult Harvester(const std::string& machine, const std::vector<std::string>& args,
                                 const std::string& dir) {
  tavixtest::ChildOptions o;
  o.argv = {kDist + "/harvester"};
  o.argv.insert(o.argv.end(), args.begin(), args.end());
  o.argv.push_back("-d");
  o.argv.push_back(dir);
  o.env["TAVIX_TEST_LOCAL_TIME"] = kFixedTime;
  if (!machine.empty())
    o.env["TAVIX_MACHINE_PROFILE"] = machine;
  o.stdinText = "";
  o.workDir = dir;
  o.timeoutSeconds = 90;
  return tavixtest::RunChild(o);
}

// The set properties of the instances of one class in a result file.
std::vector<TProperties> Instances(const std::string& file, const std::string& className) {
  boost::shared_ptr<ICIMNamespace> ns = TCIMRepository::AllocateNamespace();
  TNamespacePopulator::PopulateFromXMLFile(ns, file);
  std::vector<TProperties> out;
  boost::shared_ptr<ICIMClass> cls;
  // GetClass throws when the file does not hold the class. That counts as no instances, so the
  // tests can check for an absent log with empty().
  try {
    cls = ns->GetClass(className);
  } catch (...) {
    return out;
  }
  cls->EnumerateInstances(
      [&](boost::shared_ptr<ICIMInstance> i) {
        // The enumeration can pass instances whose own class is another one; these are skipped,
        // and returning true carries on with the next.
        if (i->GetClass()->GetName() != className)
          return true;
        TProperties p;
        i->EnumerateProperties([&](boost::shared_ptr<ICIMProperty> prop) {
          // Null properties get no key, so callers can use count() to see whether a property was
          // set.
          if (!prop->GetValue().IsNull())
            p[prop->GetName()] = prop->ToString();
          return true;
        });
        out.push_back(p);
        return true;
      },
      true);
  // Compares the numbers, not the texts, so that record 10 follows record 9 and not record 1. With
  // two or more instances each needs a numeric RecordID, because at() and stoi throw otherwise.
  std::sort(out.begin(), out.end(), [](const TProperties& a, const TProperties& b) {
    return std::stoi(a.at("RecordID")) < std::stoi(b.at("RecordID"));
  });
  return out;
}

// Searches dir and up to three levels of folders below it, and stops at the first HTML file that
// holds the text.
bool AnyHtmlHolds(const std::string& dir, const std::string& text, int depth = 0) {
  for (const std::string& name : Entries(dir)) {
    const std::string path = dir + "/" + name;
    if (name.size() > 5 && name.compare(name.size() - 5, 5, ".html") == 0) {
      if (tavixtest::ReadFile(path).find(text) != std::string::npos)
        return true;
    } else if (depth < 3 && !Entries(path).empty() && AnyHtmlHolds(path, text, depth + 1)) {
      return true;
    }
  }
  return false;
}

// Writes each byte as a blank and two hex digits, so the result can follow "pass" in a profile
// line directly. The buffer of 4 fits exactly: blank, two digits and the NUL. The loop variable is
// unsigned because a negative char would print as FFFFFFE2 instead of E2.
std::string Hex(const std::string& bytes) {
  std::string out;
  char b[4];
  for (unsigned char c : bytes) {
    std::snprintf(b, sizeof(b), " %02X", c);
    out += b;
  }
  return out;
}

} // namespace

TEST(MgmtLogHarvester, TheDemoCardShowsItsLogAndTheClockFinding) {
  tavixtest::TempDir dir;
  tavixtest::ChildResult r = Harvester(kDist + "/data/profiles/demo", {"-b", "-v", "-text"}, dir.path());
  ASSERT_TRUE(r.exited && r.exitStatus == 0) << tavixtest::Describe(r);
  const std::string result = tavixtest::ResultFileOf(r);
  ASSERT_FALSE(result.empty());
  std::vector<TProperties> log = Instances(result, "QORVEX_ZDKLog");
  // Must be an ASSERT, since the loop below indexes three entries.
  ASSERT_EQ(log.size(), 3u);
  struct Expected {
    const char* date;
    const char* day;
    const char* time;
    const char* severity;
    const char* message;
    const char* stamp; // shifted by the 1521 days 5:05:10 the demo card's clock is behind
  } expected[] = {
      {"12/29/6", "Friday", "8:15:0", "2", "Power supply 1 restored", "20110227132010.000000-060"},
      {"12/30/6", "Saturday", "14:42:5", "1", "Fan 2 speed below threshold", "20110228194715.000000-060"},
      {"12/31/6", "Sunday", "23:30:0", "0", "Management login accepted", "20110302043510.000000-060"},
  };
  // Worked example for the last entry: 23:30:00 plus 5:05:10 is 28:35:10, so it passes midnight.
  // 31 December 2006 plus 1521 days is 1 March 2011, and the carry makes it 2 March, 04:35:10.
  for (size_t i = 0; i < 3; ++i) {
    // A missing property reads as an empty text through operator[] and so fails its comparison
    // rather than throwing.
    TProperties& p = log[i];
    EXPECT_EQ(p["RecordID"], std::to_string(i + 1));
    EXPECT_EQ(p["Date"], expected[i].date);
    EXPECT_EQ(p["Day"], expected[i].day);
    EXPECT_EQ(p["Time"], expected[i].time);
    EXPECT_EQ(p["Severity"], expected[i].severity);
    // The source is a field of 16 characters, filled up with blanks: 9 for the name and 7 more.
    EXPECT_EQ(p["LoggingSource"], "Demo Card" + std::string(7, ' '));
    EXPECT_EQ(p["Message"], expected[i].message);
    EXPECT_EQ(p["MessageTimestamp"], expected[i].stamp);
    EXPECT_EQ(p["LogName"], "ZDKEvent");
  }
  EXPECT_TRUE(Instances(result, "QORVEX_VLMLog").empty());
  bool finding = false;
  // The class may hold records of other checks too, so one match among them is enough. count()
  // comes first because at() throws for a record without a message.
  for (const TProperties& p : Instances(result, "QORVEX_HeavyHittersLogRecord"))
    finding |= p.count("Message") &&
               p.at("Message") == "The difference between the System clock and SP clock is greater than 24 hours.";
  EXPECT_TRUE(finding);
  EXPECT_TRUE(AnyHtmlHolds(dir.path(), "Fan 2 speed below threshold"));
}

TEST(MgmtLogHarvester, TheDemoChipShowsItsDecodedLog) {
  tavixtest::TempDir dir;
  tavixtest::ChildResult r = Harvester(kDist + "/data/profiles/demo-chip", {"-b", "-v", "-text"}, dir.path());
  ASSERT_TRUE(r.exited && r.exitStatus == 0) << tavixtest::Describe(r);
  const std::string result = tavixtest::ResultFileOf(r);
  ASSERT_FALSE(result.empty());
  std::vector<TProperties> log = Instances(result, "QORVEX_VLMLog");
  ASSERT_EQ(log.size(), 4u);
  const char* messages[] = {"Fan 2 missing. ", "All power supplies present and functioning.",
                            "Over temperature: CPU 1. Warning threshold reached",
                            "BIOS message: Processor P01 is not functioning."};
  // Unlike the card's entries, these keep their dates of November 2006 although the run's clock
  // stands in 2011.
  const char* stamps[] = {"20061102090000.000000+060", "20061103103000.000000+060", "20061104120015.000000+060",
                          "20061105064500.000000+060"};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(log[i]["Message"], messages[i]);
    EXPECT_EQ(log[i]["MessageTimestamp"], stamps[i]);
    EXPECT_EQ(log[i]["LogName"], "VLMEvent");
  }
  EXPECT_TRUE(Instances(result, "QORVEX_ZDKLog").empty());
  EXPECT_NE(r.out.find("100%"), std::string::npos);
}

TEST(MgmtLogHarvester, TheFullChipLogTakesTwoHundredEntries) {
  // A generated chip log of 210 distinct entries.
  std::string profile = "tavix-machine-profile 1\n# synthetic\nprobe skarn true\nprobe wdnstop true\nbox-id 2\n";
  // The low byte of i makes each entry distinct; the high byte stays 0 up to 209. The first entry
  // answers request 0x90 and the later ones 0x10, in the order in which the log is read.
  for (int i = 0; i < 210; ++i) {
    char entry[64];
    std::snprintf(entry, sizeof(entry), " 90 00 1F AB %02X %02X AD %02X EE", (i >> 8) & 0xFF, i & 0xFF, i % 3);
    profile += std::string(i == 0 ? "skarn 0x90 -> pass" : "skarn 0x10 -> pass") + entry + "\n";
  }
  profile += "skarn 0x10 -> pass 00 00 00\n";
  tavixtest::MachineProfile machine(profile);
  // Both expected counts lie below the 210 entries on offer, so it is the limit that ends the
  // reading and not the end of the log: 30 by default, 200 with -f.
  struct Case {
    std::vector<std::string> args;
    size_t entries;
  } cases[] = {{{"-b"}, 30}, {{"-b", "-f"}, 200}};
  for (const Case& c : cases) {
    tavixtest::TempDir dir;
    tavixtest::ChildResult r = Harvester(machine.Dir(), c.args, dir.path());
    ASSERT_TRUE(r.exited && r.exitStatus == 0) << tavixtest::Describe(r);
    std::vector<TProperties> log = Instances(tavixtest::ResultFileOf(r), "QORVEX_VLMLog");
    ASSERT_EQ(log.size(), c.entries);
    // Instances sorts by RecordID, so the last element carries the highest number, which has to
    // equal the count.
    EXPECT_EQ(log.back()["RecordID"], std::to_string(c.entries));
  }
}

TEST(MgmtLogHarvester, ControlBytesInEntryTextsSurviveTheResultFile) {
  std::string source("Card\x01Src", 8);
  source.resize(16, '\0');
  // The eight leading bytes are year 6, month 12, date 29, day 6 (Friday), 8:15:0 and severity 2.
  // The explicit length is needed because the seconds byte is a NUL, which would otherwise end the
  // text early.
  const std::string entry =
      std::string("\x06\x0C\x1D\x06\x08\x0F\x00\x02", 8) + source + "Bell\x07 rang" + std::string(1, '\0');
  tavixtest::MachineProfile machine("tavix-machine-profile 1\n# synthetic\nprobe dotcommand true\n"
                                    "probe spcomm true\ninstances 1\n"
                                    "dot 0 2 3.2 -> pass" +
                                    Hex(entry) + "\ndot 0 3 3.2 -> pass\n");
  tavixtest::TempDir dir;
  tavixtest::ChildResult r = Harvester(machine.Dir(), {"-b"}, dir.path());
  ASSERT_TRUE(r.exited && r.exitStatus == 0) << tavixtest::Describe(r);
  const std::string result = tavixtest::ResultFileOf(r);
  std::vector<TProperties> log = Instances(result, "QORVEX_ZDKLog");
  ASSERT_EQ(log.size(), 1u);
  // The controls as the model keeps them: their pictures.
  EXPECT_EQ(log[0]["LoggingSource"], "Card\xe2\x90\x81Src" + std::string(8, ' '));
  // The picture of a control is U+2400 plus its code: 0x07 becomes U+2407, which is E2 90 87 in
  // UTF-8.
  EXPECT_EQ(log[0]["Message"], "Bell\xe2\x90\x87 rang");

  // The collector reads the file back, shows the entry in its text report
  // (the control's picture, never the raw byte) and writes it out again
  // with the text intact.
  tavixtest::TempDir again;
  tavixtest::ChildResult back = Harvester("", {"-b", "-text", "-i", result}, again.path());
  ASSERT_TRUE(back.exited && back.exitStatus == 0) << tavixtest::Describe(back);
  std::vector<TProperties> reread = Instances(tavixtest::ResultFileOf(back), "QORVEX_ZDKLog");
  ASSERT_EQ(reread.size(), 1u);
  EXPECT_EQ(reread[0]["LoggingSource"], log[0]["LoggingSource"]);
  EXPECT_EQ(reread[0]["Message"], log[0]["Message"]);
  bool shown = false;
  // One report with the entry is enough for shown, but the raw bell byte must be missing from each
  // text file looked at. Files whose names start with TAVIX_Output are left out.
  for (const std::string& name : Entries(again.path()))
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".txt") == 0 && name.find("TAVIX_Output") != 0) {
      const std::string text = tavixtest::ReadFile(again.path() + "/" + name);
      shown |= text.find("Bell\xe2\x90\x87 rang") != std::string::npos;
      EXPECT_EQ(text.find('\x07'), std::string::npos) << name;
    }
  EXPECT_TRUE(shown);
}
