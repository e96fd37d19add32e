// The management card's log: the layout grammar, the clock check and the
// entry loop, read through the driver from synthetic machine profiles.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <gtest/gtest.h>
#include <mgmtdriver/SPLibrary.h>
#include "MgmtLogTestSupport.h"
#include "testing/FixedLocalTime.h"
#include "testing/MachineProfile.h"
#include "testing/TempDir.h"

using namespace NQORVTAVIX20;
using namespace mgmtlogtest;

namespace {

// Tests that use the default layout read the data file of the source tree, so a change to that
// file can change their results.
const std::string kInstalledLayout = std::string(TAVIX_SOURCE_DIR) + "/plugins/mgmtlog/data/mgmtlogentry.txt";

// Puts a blank before every byte, so {0x0B, 0x03} becomes " 0B 03" and callers append it directly
// after "pass". The four-character buffer holds the blank, two digits and the terminator.
std::string Hex(const std::vector<unsigned char>& bytes) {
  std::string out;
  char b[4];
  for (unsigned char c : bytes) {
    std::snprintf(b, sizeof(b), " %02X", c);
    out += b;
  }
  return out;
}

// One entry in our card-entry format (the installed layout).
std::vector<unsigned char> Entry(int year, int month, int day, int weekday, int hour, int minute, int second,
                                 int severity, const std::string& source, const std::string& message) {
  // Eight single bytes come first, then sixteen bytes of source and the message with its closing
  // zero. The order has to match the installed layout, field by field.
  std::vector<unsigned char> e = {static_cast<unsigned char>(year),   static_cast<unsigned char>(month),
                                  static_cast<unsigned char>(day),    static_cast<unsigned char>(weekday),
                                  static_cast<unsigned char>(hour),   static_cast<unsigned char>(minute),
                                  static_cast<unsigned char>(second), static_cast<unsigned char>(severity)};
  // A longer source is cut and a shorter one filled with zero bytes, so the message starts at
  // offset 24 in every entry. The reader turns those zeros into blanks, which is why expected
  // sources end in padding.
  std::string padded = source.substr(0, 16);
  padded.resize(16, '\0');
  e.insert(e.end(), padded.begin(), padded.end());
  e.insert(e.end(), message.begin(), message.end());
  // A field of length x stops one byte before the reply's end, so this zero stays outside a
  // message read that way.
  e.push_back(0);
  return e;
}

std::vector<unsigned char> Bytes(const std::string& text) {
  return std::vector<unsigned char>(text.begin(), text.end());
}

// A card machine: per processor its clock and zone lines (empty = the read
// fails) and its log entries, read with read, then read next, ended by an
// empty reply.
struct TProcessor {
  std::string clock = "0B 03 01 00 07 05 09"; // 2011-03-01 07:05:09
  // Signed minutes east of UTC, low byte first: "D4 FE" is 0xFED4, or -300.
  std::string zone = "00 00";
  std::vector<std::vector<unsigned char>> entries;
  // Makes the read after the last entry fail instead of returning an empty reply. It has no effect
  // when there are no entries.
  bool endWithFailure = false;
};

// Writes the machine profile the driver answers from. In the log lines, 2 is the first read and 3
// is read next.
std::string CardProfile(const std::vector<TProcessor>& processors) {
  std::string p = "tavix-machine-profile 1\n# synthetic\nprobe dotcommand true\nprobe spcomm true\n";
  p += "instances " + std::to_string(processors.size()) + "\n";
  for (size_t i = 0; i < processors.size(); ++i) {
    const TProcessor& sp = processors[i];
    const std::string n = std::to_string(i);
    if (!sp.clock.empty())
      p += "dot " + n + " 2 4.4.1 -> pass " + sp.clock + "\n";
    if (!sp.zone.empty())
      p += "dot " + n + " 2 4.4.2 -> pass " + sp.zone + "\n";
    if (sp.entries.empty()) {
      // An empty log is a first read that passes without bytes; read next needs no line then.
      p += "dot " + n + " 2 3.2 -> pass\n";
      continue;
    }
    p += "dot " + n + " 2 3.2 -> pass" + Hex(sp.entries[0]) + "\n";
    // The tests count on these replies being given in the order written, followed by the closing
    // line after the loop.
    for (size_t e = 1; e < sp.entries.size(); ++e)
      p += "dot " + n + " 3 3.2 -> pass" + Hex(sp.entries[e]) + "\n";
    p += "dot " + n + " 3 3.2 -> " + std::string(sp.endWithFailure ? "fail" : "pass") + "\n";
  }
  return p;
}

struct TCardRun {
  // Starts at a value that is neither success nor failure, so a run that sets no status cannot
  // pass for either.
  qpxStatus status{99};
  TRecorder out;
};

// Runs the reader once over a synthetic machine. The profile is declared before the driver, so it
// is in place when the driver is built and is destroyed after it. Names in `refuse` are handed to
// the recorder before the read starts.
TCardRun ReadCard(const std::vector<TProcessor>& processors, const std::string& layout = kInstalledLayout,
                  const std::set<std::string>& refuse = {}) {
  tavixtest::MachineProfile profile(CardProfile(processors));
  SPLibrary sp;
  TCardRun run;
  run.out.refuse = refuse;
  run.status = ReadCardLogs(sp, layout, run.out);
  return run;
}

// Reads one entry's reply bytes with the layout text.
TRecordedInstance ReadWithLayout(const std::string& layoutText, const std::vector<unsigned char>& reply) {
  tavixtest::TempDir dir;
  const std::string layout = dir.file("mgmtlogentry.txt");
  EXPECT_TRUE(tavixtest::WriteFile(layout, layoutText));
  TProcessor sp;
  // Without a clock there is no shift, so the result depends on the layout and the reply alone.
  sp.clock.clear();
  sp.entries = {reply};
  TCardRun run = ReadCard({sp}, layout);
  // EXPECT is used because ASSERT needs a function that returns void. The run therefore goes on
  // after a failure, and the last line has to cope with an empty list.
  EXPECT_EQ(run.status.status, 0u) << layoutText;
  EXPECT_EQ(run.out.instances.size(), 1u) << layoutText;
  return run.out.instances.empty() ? TRecordedInstance() : run.out.instances[0];
}

} // namespace

// ---------------------------------------------------------------------------
// Helpers

TEST(CardHelpers, DaysZonesLengthsAndPaths) {
  // Weekdays count from 1 for Sunday to 7 for Saturday; values on either side of that range give
  // "Unknown".
  struct Day {
    int day;
    const char* name;
  } days[] = {{0, "Unknown"}, {1, "Sunday"}, {4, "Wednesday"}, {7, "Saturday"}, {8, "Unknown"}, {-1, "Unknown"}};
  for (const Day& d : days)
    EXPECT_EQ(getDayTime(d.day), d.name) << d.day;

  // Zone offsets are 16-bit two's complement with the low byte first: 0C FE is 0xFE0C, which is
  // 65036 - 65536 = -500. The rows with 32767 and -32768 cover both ends of the range.
  struct Zone {
    unsigned char bytes[2];
    int minutes;
  } zones[] = {{{0x0C, 0xFE}, -500}, {{0x21, 0x02}, 545},   {{0xDF, 0xFD}, -545},   {{0x26, 0x02}, 550},
               {{0xC4, 0xFF}, -60},  {{0xFF, 0x7F}, 32767}, {{0x00, 0x80}, -32768}, {{0, 0}, 0}};
  for (const Zone& z : zones)
    EXPECT_EQ(ZoneOffsetMinutes(z.bytes), z.minutes);

  // An x takes what is left but one byte, 100 - 20 - 1 = 79, and never less than 0, as with offset
  // 20 of 20. Numbers may have leading blanks and trailing letters; negative or unreadable ones
  // give 0, and too large ones stop at 2147483647.
  struct Length {
    const char* text;
    int reply;
    int64_t offset;
    int64_t length;
  } lengths[] = {{"x", 100, 20, 79},
                 {"x", 20, 20, 0},
                 {"x", 10, 30, 0},
                 {" 12abc", 100, 0, 12},
                 {"-4", 100, 0, 0},
                 {"abc", 100, 0, 0},
                 {"99999999999", 100, 0, 2147483647},
                 {"", 100, 0, 0}};
  for (const Length& l : lengths)
    EXPECT_EQ(LayoutFieldLength(l.text, l.reply, l.offset), l.length) << l.text;

  // The layout file is expected beside the plug-in. The path is derived by replacing the exact
  // file name, so a similar name such as libmgmtlog2.pi.so is refused.
  std::string path;
  EXPECT_TRUE(LayoutFilePath("/opt/run/libmgmtlog.pi.so", &path));
  EXPECT_EQ(path, "/opt/run/mgmtlogentry.txt");
  EXPECT_FALSE(LayoutFilePath("/opt/run/libmgmtlog2.pi.so", &path));
  EXPECT_FALSE(LayoutFilePath("/opt/run/libother.pi.so", &path));

  // One call takes out just the first carriage return; the one at the end stays.
  std::string text = "a\rb\r";
  checkReturnChar(&text);
  EXPECT_EQ(text, "ab\r");
  char buffer[] = {'a', 0, 'b', 0, 0};
  // The range starts at offset 1 and covers two bytes, so the zero at 1 becomes a blank while
  // those at 3 and 4 stay. The two calls below, with lengths 0 and -2, must leave the buffer
  // unchanged.
  EXPECT_EQ(checkForNULL(buffer, 1, 2), 1);
  EXPECT_EQ(std::string(buffer, 5), std::string("a b\0\0", 5));
  checkForNULL(buffer, 3, 0);
  checkForNULL(buffer, 3, -2);
  EXPECT_EQ(buffer[3], 0);
}

TEST(CardHelpers, LayoutLinesSplitAtRunsOfBarsAndKeepMissingFields) {
  TLayoutLine f;
  // Leading bars and runs of bars count as one separator, and whatever follows the third field is
  // ignored.
  ParseLayoutLine("||b||3||Name|extra", &f);
  EXPECT_TRUE(f.hasType);
  EXPECT_EQ(f.type, 'b');
  EXPECT_EQ(f.length, "3");
  EXPECT_EQ(f.description, "Name");
  // The same object is used again on purpose: a line with a type alone replaces the type and keeps
  // the earlier length and description. An empty line replaces nothing, which is how a blank
  // layout line repeats the field before it.
  ParseLayoutLine("a", &f);
  EXPECT_EQ(f.type, 'a');
  EXPECT_EQ(f.length, "3");
  EXPECT_EQ(f.description, "Name");
  ParseLayoutLine("", &f);
  EXPECT_EQ(f.type, 'a');
  // Carriage returns are removed from the length and the description alike, so files with Windows
  // line ends give the same fields.
  ParseLayoutLine("b|4\r|Severity\r", &f);
  EXPECT_EQ(f.length, "4");
  EXPECT_EQ(f.description, "Severity");
}

// ---------------------------------------------------------------------------
// Layouts

TEST(CardLayout, FieldsAreTakenAsTheLayoutLinesSay) {
  // Twenty source bytes and eighty message bytes. The x field then takes 100 - 20 - 1 = 79 of the
  // latter.
  std::vector<unsigned char> hundred(100, 'm');
  for (int i = 0; i < 20; ++i)
    hundred[i] = 's';
  // Twenty known characters, so an expected value shows which offset was read: a binary field on
  // '0' gives 48 and on '4' gives 52. In the wide binary case the first field yields 48 yet moves
  // on four bytes, and the next one yields 52.
  const std::vector<unsigned char> abc = Bytes(std::string("0123456789ABCDEFGHIJ", 20));
  // Each case pairs a layout text with a reply. In the case past the reply, seven bytes serve a
  // six-byte text and one binary field, 'g' = 103; after that a text field is empty and a binary
  // field is 0.
  struct Case {
    const char* what;
    std::string layout;
    std::vector<unsigned char> reply;
    std::vector<std::pair<std::string, std::string>> fields; // after the four fixed ones
  } cases[] = {
      {"x at offset 20 of 100",
       "a|20|LoggingSource\na|x|Message\n",
       hundred,
       {{"LoggingSource", std::string(20, 's')}, {"Message", std::string(79, 'm')}}},
      {"an empty line repeats the field",
       "a|10|Message\n\nd\n",
       abc,
       {{"Message", "0123456789"}, {"Message", "ABCDEFGHIJ"}}},
      {"carriage-return line ends",
       "b|1|Severity\r\n\r\na|2|Message\r\nd\r\n",
       abc,
       {{"Severity", "48"}, {"Severity", "49"}, {"Message", "23"}}},
      {"a last line without newline is not read", "b|1|Severity\na|4|Message", abc, {{"Severity", "48"}}},
      {"empty file", "", abc, {}},
      {"unknown type mid-file",
       "b|1|Severity\nz|9|Nope\na|4|Message\n",
       abc,
       {{"Severity", "48"}, {"Message", "1234"}}},
      {"comment lines",
       "# one entry\nb|2|Severity\n# more\na|3|Message\n",
       abc,
       {{"Severity", "48"}, {"Message", "234"}}},
      {"fields past the reply",
       "a|6|Message\nb|1|Severity\na|4|LoggingSource\nb|1|Severity\n",
       Bytes("abcdefg"),
       {{"Message", "abcdef"}, {"Severity", "103"}, {"LoggingSource", ""}, {"Severity", "0"}}},
      {"a text field is cut at the reply's end", "a|100|Message\n", Bytes("abcde"), {{"Message", "abcde"}}},
      {"a line of sixty characters",
       "a|000000000000000000000000000000000000000000000000000004|Message\n",
       abc,
       {{"Message", "0123"}}},
      {"a negative length takes nothing", "a|-5|Message\nb|1|Severity\n", abc, {{"Message", ""}, {"Severity", "48"}}},
      {"a wide binary field gives its first byte",
       "b|4|Severity\nb|1|Severity\n",
       abc,
       {{"Severity", "48"}, {"Severity", "52"}}},
      {"bytes 0 become blanks", "a|4|Message\n", std::vector<unsigned char>{'a', 0, 0, 'b'}, {{"Message", "a  b"}}},
      {"d ends the entry", "b|1|Severity\nd\na|2|Message\n", abc, {{"Severity", "48"}}},
      {"date words in a text field fill their property", "a|2|Year\n", abc, {{"Year", "01"}}},
  };
  for (const Case& c : cases) {
    TRecordedInstance i = ReadWithLayout(c.layout, c.reply);
    std::vector<std::pair<std::string, std::string>> expected = {{"CreationClassName", "QORVEX_ZDKLog"},
                                                                 {"LogCreationClassName", " "},
                                                                 {"LogName", "ZDKEvent"},
                                                                 {"RecordID", "1"}};
    expected.insert(expected.end(), c.fields.begin(), c.fields.end());
    // Compares the whole ordered list, since a repeated field adds its property twice and Get
    // would show just the last value.
    EXPECT_EQ(i.properties, expected) << c.what;
    EXPECT_TRUE(i.added) << c.what;
  }
}

TEST(CardLayout, DateAndTimeWordsFillTheTextsAndTheTimeStamp) {
  tavixtest::FixedLocalTime now("20110302070509.000000+000");
  TProcessor sp;
  sp.clock.clear(); // no shift
  // The first entry is valid; its year byte 5 means 2005. The second has month 0 and weekday 8,
  // neither of which exists.
  sp.entries = {Entry(5, 3, 7, 1, 9, 5, 7, 2, "Blade 1", "Hello"), Entry(11, 0, 5, 8, 1, 2, 3, 0, "X", "Bad date")};
  TLogWatch log;
  TCardRun run = ReadCard({sp});
  ASSERT_EQ(run.out.instances.size(), 2u);
  const TRecordedInstance& a = run.out.instances[0];
  // The order matters too: the date words of the layout end up as Date, Day, Time and
  // MessageTimestamp, ahead of the severity.
  EXPECT_EQ(a.Names(),
            (std::vector<std::string>{"CreationClassName", "LogCreationClassName", "LogName", "RecordID", "Date", "Day",
                                      "Time", "MessageTimestamp", "Severity", "LoggingSource", "Message"}));
  EXPECT_EQ(a.Get("Date"), "3/7/5");
  EXPECT_EQ(a.Get("Day"), "Sunday");
  EXPECT_EQ(a.Get("Time"), "9:5:7");
  EXPECT_EQ(a.Get("MessageTimestamp"), "20050307090507.000000+000");
  EXPECT_EQ(a.Get("Severity"), "2");
  // Seven characters plus nine zero bytes turned into blanks fill the sixteen-byte field.
  EXPECT_EQ(a.Get("LoggingSource"), "Blade 1" + std::string(9, ' '));
  EXPECT_EQ(a.Get("Message"), "Hello");
  const TRecordedInstance& b = run.out.instances[1];
  // An unreadable date does not lose the entry. Its Date text keeps the raw numbers and its time
  // stamp falls back to the default, noon on 2 January 1970.
  EXPECT_EQ(b.Get("Date"), "0/5/11");
  EXPECT_EQ(b.Get("Day"), "Unknown");
  EXPECT_EQ(b.Get("MessageTimestamp"), "19700102120000.000000+000");
  EXPECT_EQ(b.Get("RecordID"), "2");
  EXPECT_EQ(log.CountPrefix(ILogger::eDebug, "Setting the Log Entry date/time to default 1/2/1970 (due to caught "
                                             "exception "),
            1);
  // The fallback is reported twice: in detail for the entry and once as a total for the run.
  EXPECT_EQ(log.Count(ILogger::eWarning, "1 ZDK log entries were set to the default value of 1/2/1970 due to error "
                                         "in obtaining the date/time."),
            1);
}

TEST(CardLayout, MissingLayoutFailsAtTheFirstEntryOnly) {
  TProcessor empty;
  TLogWatch log;
  // The layout is needed when the first entry arrives, so an empty log succeeds even without the
  // file.
  EXPECT_EQ(ReadCard({empty}, "/nonexistent/mgmtlogentry.txt").status.status, 0u);
  EXPECT_EQ(log.Count(ILogger::eDebug, "No more log entries to be read "), 1);

  TProcessor one;
  one.entries = {Entry(6, 1, 1, 1, 0, 0, 0, 0, "S", "M")};
  TLogWatch log2;
  TCardRun run = ReadCard({one}, "/nonexistent/mgmtlogentry.txt");
  EXPECT_EQ(run.status.status, 3u);
  EXPECT_EQ(log2.Count(ILogger::eError, "Failed to open mgmtlogentry.txt!"), 1);
  // The instance was already started when the layout could not be opened, but it must not be
  // handed over. The closing debug message is missing because the read stopped early.
  ASSERT_EQ(run.out.instances.size(), 1u);
  EXPECT_FALSE(run.out.instances[0].added);
  EXPECT_EQ(log2.Count(ILogger::eDebug, "mgmtlog::getDotcommandlog() returning .."), 0);
}

// The layout is read once per run: taken away after the first entry, it
// still lays out every later one the same way.
TEST(CardLayout, TheLayoutFileIsReadOncePerRun) {
  // Deletes the layout file as soon as an entry is handed over, so a reader that opened it again
  // for the second entry would fail.
  struct TRemovingRecorder : TRecorder {
    std::string layout;
    qpxStatus AddInstance() override {
      std::remove(layout.c_str());
      return TRecorder::AddInstance();
    }
  };
  tavixtest::TempDir dir;
  TRemovingRecorder out;
  out.layout = dir.file("mgmtlogentry.txt");
  // Works on a copy in the temporary directory, because the recorder removes the file and the
  // installed layout must survive. ReadCard is not used here as it brings its own plain recorder.
  ASSERT_TRUE(tavixtest::WriteFile(out.layout, tavixtest::ReadFile(kInstalledLayout)));
  TProcessor sp;
  for (int i = 0; i < 3; ++i)
    sp.entries.push_back(Entry(6, 1, 1 + i, 1, 0, 0, i, 2, "S", "M" + std::to_string(i)));
  tavixtest::MachineProfile profile(CardProfile({sp}));
  SPLibrary lib;
  TLogWatch log;
  EXPECT_EQ(ReadCardLogs(lib, out.layout, out).status, 0u);
  EXPECT_EQ(log.Count(ILogger::eError, "Failed to open mgmtlogentry.txt!"), 0);
  const std::vector<TRecordedInstance> added = out.Added();
  ASSERT_EQ(added.size(), 3u);
  // Equal property names in every entry show that the same layout was applied, and the messages M0
  // to M2 show that the entries came in order.
  for (size_t i = 0; i < added.size(); ++i) {
    EXPECT_EQ(added[i].Names(), added[0].Names()) << i;
    EXPECT_EQ(added[i].Get("Message"), "M" + std::to_string(i));
  }
}

TEST(CardLayout, RefusedPropertiesEndTheRead) {
  // The first row names a class rather than a property; the recorder checks both against the same
  // set. Date, Day, Time and the time stamp have messages of their own, while ordinary layout
  // fields share "Error adding data".
  struct Case {
    const char* property;
    const char* message;
  } cases[] = {
      {"QORVEX_ZDKLog", "Error adding QORVEX_MgmtLog"},
      {"CreationClassName", "Error adding ClassCreationName field for QORVEX_MgmtLog"},
      {"RecordID", "Error adding RecordID field for QORVEX_MgmtLog"},
      {"Date", "Error adding Date for QORVEX_MgmtLog"},
      {"Day", "Error adding Day for QORVEX_MgmtLog"},
      {"Time", "Error adding Time for QORVEX_MgmtLog"},
      {"MessageTimestamp", "Error adding MessageTimestamp for QORVEX_MgmtLog"},
      {"Severity", "Error adding data for QORVEX_MgmtLog"},
      {"Message", "Error adding data for QORVEX_MgmtLog"},
  };
  for (const Case& c : cases) {
    TProcessor sp;
    // Two entries, so that going on after the refused one would show up as a second message.
    sp.entries = {Entry(6, 1, 1, 1, 0, 0, 0, 0, "S", "M"), Entry(6, 1, 1, 1, 0, 0, 0, 0, "S", "M")};
    TLogWatch log;
    TCardRun run = ReadCard({sp}, kInstalledLayout, {c.property});
    EXPECT_EQ(run.status.status, 3u) << c.property;
    EXPECT_EQ(log.Count(ILogger::eError, c.message), 1) << c.property;
    EXPECT_TRUE(run.out.Added().empty()) << c.property;
  }
}

// ---------------------------------------------------------------------------
// Clocks

TEST(CardClock, TimeStampsAreShiftedByTheClockDifference) {
  // The system clock is 2011-03-02 07:05:09 UTC; every entry was written
  // at 2011-02-28 10:00:00 by the processor's clock.
  tavixtest::FixedLocalTime now("20110302070509.000000+000");
  // The shift is the system clock minus the processor's clock, compared as instants. For zone 327,
  // 07:05:09 lies 5 h 27 min before the same reading in UTC, so 10:00 becomes 15:27. Exactly 24
  // hours gives no finding in either direction, but one second more does. An unreadable or invalid
  // clock leaves the entry's time as written.
  struct Case {
    const char* what;
    const char* clock;
    const char* zone;
    bool finding;
    const char* stamp;
  } cases[] = {
      {"24 h behind", "0B 03 01 00 07 05 09", "00 00", false, "20110301100000.000000+000"},
      {"24 h and 1 s behind", "0B 03 01 00 07 05 08", "00 00", true, "20110301100001.000000+000"},
      {"24 h ahead", "0B 03 03 00 07 05 09", "00 00", false, "20110227100000.000000+000"},
      {"24 h and 1 s ahead", "0B 03 03 00 07 05 0A", "00 00", true, "20110227095959.000000+000"},
      {"same instant five hours west", "0B 03 02 00 02 05 09", "D4 FE", false, "20110228100000.000000-300"},
      {"zone 327", "0B 03 02 00 07 05 09", "47 01", false, "20110228152700.000000+327"},
      {"zone -327", "0B 03 02 00 07 05 09", "B9 FE", false, "20110228043300.000000-327"},
      {"zone 330", "0B 03 02 00 07 05 09", "4A 01", false, "20110228153000.000000+330"},
      {"no zone", "0B 03 02 00 07 05 09", "", false, "20110228100000.000000+000"},
      {"short clock reply", "0B 03 02 00 07 05", "00 00", false, "20110228100000.000000+000"},
      {"invalid processor date", "0B 00 02 00 07 05 09", "00 00", false, "20110228100000.000000+000"},
  };
  for (const Case& c : cases) {
    TProcessor sp;
    sp.clock = c.clock;
    sp.zone = c.zone;
    sp.entries = {Entry(11, 2, 28, 2, 10, 0, 0, 1, "SP", "Entry")};
    TLogWatch log;
    TCardRun run = ReadCard({sp});
    ASSERT_EQ(run.out.instances.size(), 1u) << c.what;
    EXPECT_EQ(run.out.instances[0].Get("MessageTimestamp"), c.stamp) << c.what;
    EXPECT_EQ(log.Count(ILogger::eHeavyHitter,
                        "The difference between the System clock and SP clock is greater than 24 hours."),
              c.finding ? 1 : 0)
        << c.what;
    // The shift touches the time stamp alone; the Date and Time texts keep what the processor
    // wrote.
    EXPECT_EQ(run.out.instances[0].Get("Date"), "2/28/11") << c.what;
    EXPECT_EQ(run.out.instances[0].Get("Time"), "10:0:0") << c.what;
    if (std::string(c.zone).empty()) {
      EXPECT_EQ(log.Count(ILogger::eWarning, "could not read SP timezone - will try to normalize without timezone"), 1);
    }
  }
}

TEST(CardClock, ClockMessagesTellTheDifference) {
  tavixtest::FixedLocalTime now("20110302070509.000000+060");
  TProcessor sp;
  // Both clocks show the same local time one hour east of UTC, so the difference is zero. The
  // message is still written, even though this log has no entries.
  sp.clock = "0B 03 02 00 07 05 09";
  sp.zone = "3C 00"; // 60 minutes: one hour east
  TLogWatch log;
  ReadCard({sp});
  EXPECT_EQ(log.Count(ILogger::eStatus, "Normalizing ZDK Event logs by 0 days 00:00:00."), 1) << log.Dump();
  EXPECT_EQ(log.Count(ILogger::eStatus, "System clock is 2011-03-02 07:05:09 +0100 (UTC offset 60). SP clock is "
                                        "2011-03-02 07:05:09 +0100 (UTC offset 60)."),
            1)
      << log.Dump();

  TProcessor noClock;
  noClock.clock.clear();
  noClock.entries = {Entry(11, 2, 28, 2, 10, 0, 0, 1, "SP", "Entry")};
  TLogWatch log2;
  TCardRun run = ReadCard({noClock});
  EXPECT_EQ(log2.Count(ILogger::eWarning, "could not read SP clock - can not normalize datetime in log entry"), 1);
  EXPECT_EQ(log2.CountPrefix(ILogger::eStatus, "Normalizing"), 0);
  // An unshifted time stamp is not a defaulted one, so the warning that counts default dates must
  // be absent.
  EXPECT_EQ(log2.CountPrefix(ILogger::eWarning, "1 ZDK"), 0);
  EXPECT_EQ(run.out.instances.at(0).Get("MessageTimestamp"), "20110228100000.000000+000");

  TProcessor badClock;
  // The impossible month raises an exception inside the clock comparison, which the reader catches
  // and reports as a status message.
  badClock.clock = "0B 0D 02 00 07 05 09"; // month 13
  TLogWatch log3;
  ReadCard({badClock});
  EXPECT_EQ(log3.CountPrefix(ILogger::eStatus, "Could not obtain time difference between OS and SP clocks (due to "
                                               "caught exception "),
            1);
}

// ---------------------------------------------------------------------------
// Processors and the entry loop

TEST(CardLog, RecordNumbersRunOnAcrossProcessorsAndSourcesNameTheirNode) {
  tavixtest::FixedLocalTime now("20110302070509.000000+000");
  TProcessor first, second;
  first.clock = "0B 03 02 00 02 05 09";
  // 02:05:09 at -300 minutes is the same instant as the system clock, so the first processor's
  // entries are not shifted but do carry its zone.
  first.zone = "D4 FE"; // five hours west
  first.entries = {Entry(11, 2, 28, 2, 10, 0, 0, 1, "Card A", "one"),
                   Entry(11, 2, 28, 2, 11, 0, 0, 1, "Card A", "two")};
  second.zone.clear();
  second.clock = "0B 03 02 00 07 05 09";
  second.entries = {Entry(11, 2, 28, 2, 12, 0, 0, 1, "Card B", "three")};
  TCardRun run = ReadCard({first, second});
  EXPECT_EQ(run.status.status, 0u);
  ASSERT_EQ(run.out.instances.size(), 3u);
  // The record counter is not reset for the second processor: its single entry follows numbers 1
  // and 2.
  EXPECT_EQ(run.out.instances[0].Get("RecordID"), "1");
  EXPECT_EQ(run.out.instances[2].Get("RecordID"), "3");
  // The node prefix appears here with two processors, while the single-processor tests expect the
  // bare source. It is added in front of the sixteen padded characters without shortening them.
  EXPECT_EQ(run.out.instances[0].Get("LoggingSource"), "Node 1: Card A" + std::string(10, ' '));
  EXPECT_EQ(run.out.instances[2].Get("LoggingSource"), "Node 2: Card B" + std::string(10, ' '));
  EXPECT_EQ(run.out.instances[0].Get("MessageTimestamp"), "20110228100000.000000-300");
  // The second processor's zone read failed: its own offset is 0.
  EXPECT_EQ(run.out.instances[2].Get("MessageTimestamp"), "20110228120000.000000+000");
}

TEST(CardLog, TheLoopEndsOnAnEmptyReplyAFailedSendOrItsLimit) {
  TProcessor none;
  TLogWatch log;
  TCardRun empty = ReadCard({none});
  EXPECT_EQ(empty.status.status, 0u);
  EXPECT_TRUE(empty.out.instances.empty());
  EXPECT_EQ(log.Count(ILogger::eDebug, "No more log entries to be read "), 1);

  TProcessor failing;
  failing.entries = {Entry(6, 1, 1, 1, 0, 0, 0, 0, "S", "M")};
  failing.endWithFailure = true;
  TLogWatch log2;
  // A failed read after the first entry ends the loop but not the request: the status is still 0
  // and the entry already read is kept.
  TCardRun failed = ReadCard({failing});
  EXPECT_EQ(failed.status.status, 0u);
  EXPECT_EQ(failed.out.Added().size(), 1u);
  EXPECT_EQ(log2.Count(ILogger::eError, " cmd failed "), 1);

  // A card that answers every read next with an entry.
  std::string profile = "tavix-machine-profile 1\n# synthetic\nprobe dotcommand true\ninstances 1\n"
                        "dot 0 2 3.2 -> pass" +
                        Hex(Entry(6, 1, 1, 1, 0, 0, 0, 0, "S", "M")) +
                        "\n"
                        "dot 0 3 3.2 -> pass" +
                        Hex(Entry(6, 1, 1, 1, 0, 0, 0, 0, "S", "N")) + "\n";
  // Written by hand because CardProfile closes each log with an empty reply or a failure, and this
  // one must not end. Its single read next line is given again for every further read.
  tavixtest::MachineProfile machine(profile);
  SPLibrary sp;
  TRecorder out;
  TLogWatch log3;
  EXPECT_EQ(ReadCardLogs(sp, kInstalledLayout, out).status, 0u);
  // The limit of 4096 entries ends the loop with success and a warning, so a card that keeps
  // answering cannot hold the request forever.
  EXPECT_EQ(out.Added().size(), 4096u);
  EXPECT_EQ(out.instances.back().Get("RecordID"), "4096");
  EXPECT_EQ(log3.CountPrefix(ILogger::eWarning, "mgmtlog: the log of service processor 1 was read up to 4096"), 1);
}

TEST(CardLog, NoProcessorNoEntry) {
  tavixtest::MachineProfile machine("tavix-machine-profile 1\n# synthetic\nprobe dotcommand true\ninstances 0\n");
  SPLibrary sp;
  TRecorder out;
  TLogWatch log;
  // With no processors there is no clock to compare and no entry to read, yet the run counts as
  // complete: status 0 and the closing debug message.
  EXPECT_EQ(ReadCardLogs(sp, kInstalledLayout, out).status, 0u);
  EXPECT_TRUE(out.instances.empty());
  EXPECT_EQ(log.CountPrefix(ILogger::eStatus, "Normalizing"), 0);
  EXPECT_EQ(log.Count(ILogger::eDebug, "mgmtlog::getDotcommandlog() returning .."), 1);
}
