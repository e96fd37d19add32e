// The text writer driven slot by slot: golden files of its tables, its
// widths, cell wrapping, and its failures.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <report/Report.h>
#include <tavixcore/DisplayText.h>
#include <tavixcore/TAVIXException.h>
#include "TextFixture.h"
#include "TextWriter.h"
#include "testing/AllocationCount.h"
#include "testing/Sanitizer.h"

using namespace NQORVTAVIX20;
using namespace texttest;

namespace {

typedef TReportParameters::TReportProperty TProp;
typedef boost::shared_ptr<ICIMInstance> TInstancePtr;

TProp Column(const std::string& name, const std::string& width, TProp::ArrayValueSeparator separator = TProp::Comma) {
  TProp p(name, width, "", "", "");
  p.SetArrayValueSeparator(separator);
  return p;
}

class TextWriterTest : public ::testing::Test {
protected:
  void SetUp() override {
    ns = MakeDiskNamespace();
    disk = ns->GetClass("T_Disk");
    base = dir.file("report");
  }

  void Open(TTextWriter& writer) {
    TContextMap context;
    context["filename"] = TCIMValue(base);
    writer.Initialize(ns, context, "/root");
  }

  std::string Output() { return tavixtest::ReadFile(base + ".txt"); }

  TInstancePtr Disk(const std::vector<std::pair<std::string, TCIMValue>>& values) {
    return tavixtest::AddInstance(ns, "T_Disk", values);
  }

  tavixtest::TempDir dir;
  std::string base;
  boost::shared_ptr<ICIMNamespace> ns;
  boost::shared_ptr<ICIMClass> disk;
};

// A row table of 100% with a label width of 25%: label cells of 50, value
// cells of 146, every line 202 characters long.
TEST_F(TextWriterTest, RowTable) {
  TInstancePtr d = Disk({{"Name", TCIMValue("disk0")},
                         {"Model", TCIMValue(std::string(146, 'M'))},
                         {"Capacity", TCIMValue(500u)},
                         {"Paths", Strings({"a", "b", "c"})}});
  {
    TTextWriter w;
    Open(w);
    w.WriteReportTitle("Disks", "ignored subtitle", "ignored_link");
    w.WriteTableTitle("T_Disk", true, true);
    w.WriteRowTableHeader("100%", "25%", "T_Disk");
    for (const char* name : {"Name", "Model", "Capacity", "Empty"}) {
      w.WriteTableRowBegin(true);
      w.WriteTableHeaderLabel(disk, Column(name, ""));
      w.WriteProperty(d, Column(name, ""));
      w.WriteTableRowEnd();
    }
    TProp note("Note", "", "", "", "");
    note.SetLabel("A label of its own");
    w.WriteTableRowBegin(true);
    w.WriteTableHeaderLabel(disk, note);
    w.WriteStringValue("plain text", note);
    w.WriteTableRowEnd();
    w.WriteTableRowBegin(true);
    w.WriteRowTableHeaderElement(disk->GetPropertyDecl("Paths"));
    w.WriteRowTablePropertyElement(d, d->GetProperty("Paths"));
    w.WriteTableRowEnd();
    w.WriteTableFooter();
    w.Close();
  }
  const std::string text = Output();
  ExpectGolden(text, "row_table.txt");
  for (const std::string& line : Lines(text))
    if (!line.empty() && (line[0] == '|' || line[0] == '+')) {
      EXPECT_EQ(line.size(), 202u) << line;
    }
}

// A raw-data row (synthetic bytes 0x00 to 0x13): the bytes two digits each,
// sixteen a line behind their offset, every line of the row as wide as the
// table and closed by its right border.
TEST_F(TextWriterTest, RawDataRowsCarryTheirBytesAndBorder) {
  tavixtest::AddClass(ns, "T_Dump", "",
                      {tavixtest::KeyProp("Name", TCIMValue::Null(T::eString)),
                       tavixtest::Prop("rawData", TCIMValue::Null(T::eUint8 | T::eArrayFlag))});
  std::vector<TCIMValue> bytes;
  for (unsigned i = 0; i < 20; ++i)
    bytes.push_back(TCIMValue(static_cast<unsigned char>(i)));
  struct TCase {
    const char* name;
    TCIMValue value;
    std::vector<std::string> rows; // the value cells, each line's text
  };
  const std::vector<TCase> cases = {
      {"twenty bytes",
       TCIMValue(T(T::eUint8), 0, bytes),
       {"0000: 00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f", "0010: 10 11 12 13"}},
      {"no bytes", TCIMValue(T(T::eUint8), 0, std::vector<TCIMValue>()), {""}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TInstancePtr dump = tavixtest::AddInstance(ns, "T_Dump", {{"Name", TCIMValue(c.name)}, {"rawData", c.value}});
    {
      TTextWriter w;
      Open(w);
      w.WriteRowTableHeader("100%", "25%", "T_Dump");
      w.WriteTableRowBegin(true);
      w.WriteTableHeaderLabel(ns->GetClass("T_Dump"), Column("rawData", ""));
      w.WriteRawData(dump);
      w.WriteTableRowEnd();
      w.WriteTableFooter();
      w.Close();
    }
    std::vector<std::string> lines = Lines(Output());
    ASSERT_GE(lines.size(), c.rows.size() + 2);
    for (size_t i = 0; i < c.rows.size(); ++i) {
      const std::string& line = lines[1 + i];
      EXPECT_EQ(202u, line.size()) << line;
      const std::string label = i == 0 ? "rawData" : "";
      EXPECT_EQ("| " + label + std::string(50 - label.size(), ' ') + " |" + c.rows[i] +
                    std::string(146 - c.rows[i].size(), ' ') + " |",
                line);
    }
    EXPECT_EQ('+', lines[1 + c.rows.size()][0]);
  }
}

// A column table of 30% and 70% (cells of 58 and 138): values that wrap
// at the width, values split at vertical tabs, and what continues where.
TEST_F(TextWriterTest, ColumnTableWithContinuationLines) {
  const std::vector<TInstancePtr> disks = {
      // Three array values, one a line: alpha, beta and gamma.
      Disk({{"Name", TCIMValue("disk0")}, {"Paths", Strings({"alpha", "beta", "gamma"})}}),
      // Only the first column continues: the second is blank there.
      Disk({{"Name", TCIMValue(std::string(58, 'n') + "tail-of-name")}, {"Paths", Strings({"short"})}}),
      // A long value without a vertical tab: its first 138 characters, then
      // all of the rest in one piece.
      Disk({{"Name", TCIMValue("disk2")}, {"Paths", Strings({std::string(138, 'p') + std::string(200, 'q')})}}),
      // Line feeds and tabs vanish; exactly the cell width: no continuation.
      Disk({{"Name", TCIMValue("dis\nk\t3")}, {"Paths", Strings({std::string(138, 'x')})}}),
      // The last value empty: a last continuation line with a blank cell.
      Disk({{"Name", TCIMValue("disk4")}, {"Paths", Strings({"a", "b", ""})}}),
      // No values at all: blank cells.
      Disk({{"Name", TCIMValue("disk5")}}),
  };
  const std::vector<TProp> columns = {Column("Name", "30%"), Column("Paths", "70%", TProp::LineBreak)};
  {
    TTextWriter w;
    Open(w);
    w.WriteTableTitle("Paths", false, false);
    w.WriteColTableHeader("100%", "T_Disk", true);
    w.WriteTableRowBegin(false);
    for (const TProp& c : columns)
      w.WriteTableHeaderLabel(disk, c);
    w.WriteTableRowEnd();
    w.WriteTableHeaderFooter();
    for (const TInstancePtr& d : disks) {
      w.WriteTableRowBegin(true);
      for (const TProp& c : columns)
        w.WriteProperty(d, c);
      w.WriteTableRowEnd();
    }
    w.WriteTableFooter();
    w.Close();
  }
  const std::string text = Output();
  ExpectGolden(text, "column_table.txt");
  const std::vector<std::string> lines = Lines(text);
  ASSERT_GT(lines.size(), 8u);
  EXPECT_EQ(lines[4], "| disk0" + std::string(53, ' ') + " |alpha " + std::string(132, ' ') + " |");
  EXPECT_EQ(lines[5], "| " + std::string(58, ' ') + " |beta " + std::string(133, ' ') + " |");
  EXPECT_EQ(lines[6], "| " + std::string(58, ' ') + " |gamma" + std::string(133, ' ') + " |");
}

// A prepared table, transposed, with a header row and a wrapping cell; a
// second one in a table of 50%; an empty one; a column without room.
TEST_F(TextWriterTest, CookedTables) {
  TTextWriter w;
  Open(w);

  TWriter::TTable transposed(2, 3);
  transposed.fTransposed = true;
  transposed.fHeaderRow = true;
  transposed.fColumnWidths = {20, 80}; // the displayed columns: the stored rows
  const char* texts[2][3] = {{"Property", "Model", "Notes"}, {"Value", "X-1", nullptr}};
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 3; ++c)
      transposed.fCells(r, c).fText = texts[r][c] ? texts[r][c] : "";
  transposed.fCells(1, 2).fText = std::string(158, 'w') + "rest \v second line";
  w.WriteTableTitle("Transposed", false, false);
  w.WriteCookedTable(transposed);

  // Widths from percentages: W = 100, cells (100 x 25) / 100 - 2 = 23, 23 and 48.
  TWriter::TTable half(2, 3);
  half.fWidth = 50;
  half.fColumnWidths = {25, 25, 50};
  half.fCells(0, 0).fText = "one";
  half.fCells(0, 1).fText = "two";
  half.fCells(0, 2).fText = "three";
  half.fCells(1, 0).fText = std::string(23, 'a');
  half.fCells(1, 1).fText = std::string(24, 'b');
  half.fCells(1, 2).fText = "x \v y";
  w.WriteTableTitle("Half", false, false);
  w.WriteCookedTable(half);

  TWriter::TTable empty(1, 1);
  empty.fRows = 0;
  w.WriteTableTitle("Empty", false, false);
  w.WriteCookedTable(empty);

  // 1% of 200 leaves no room: the text is dropped, the table still ends.
  TWriter::TTable narrow(1, 2);
  narrow.fColumnWidths = {1, 99};
  narrow.fCells(0, 0).fText = "no room for this";
  narrow.fCells(0, 1).fText = "fits";
  w.WriteTableTitle("Narrow", false, false);
  w.WriteCookedTable(narrow);
  w.Close();

  ExpectGolden(Output(), "cooked_table.txt");
  // The cells are used up.
  EXPECT_EQ(transposed.fCells(1, 2).fText, "");
  EXPECT_EQ(half.fCells(1, 1).fText, "");
}

// Widths from percentages in tables of other sizes, and the table kind
// going back to column tables after a row table.
TEST_F(TextWriterTest, WidthsFromPercentages) {
  TInstancePtr d = Disk({{"Name", TCIMValue("disk0")}, {"Model", TCIMValue("M-2")}, {"Capacity", TCIMValue(7u)}});
  {
    TTextWriter w;
    Open(w);
    // 60%: W = 120, label 40% = 48, value 120 - 48 - 4 = 68.
    w.WriteRowTableHeader("60%", "40%", "");
    w.WriteTableRowBegin(true);
    w.WriteTableHeaderLabel(disk, Column("Model", ""));
    w.WriteProperty(d, Column("Model", ""));
    w.WriteTableRowEnd();
    w.WriteTableFooter();
    // 50% with 40% and 60% columns: W = 100, cells 38 and 58.
    w.WriteColTableHeader("50%", "", false);
    w.WriteTableRowBegin(false);
    w.WriteTableHeaderLabel(disk, Column("Name", "40%"));
    w.WriteTableHeaderLabel(disk, Column("Capacity", "60%"));
    w.WriteTableRowEnd();
    w.WriteTableHeaderFooter();
    w.WriteTableRowBegin(true);
    w.WriteProperty(d, Column("Name", "40%"));
    w.WriteProperty(d, Column("Capacity", "60%"));
    w.WriteTableRowEnd();
    w.WriteTableFooter();
    // The int form: 25% gives W = 50.
    w.WriteColTableHeader(25, false);
    w.WriteTableFooter();
    w.Close();
  }
  ExpectGolden(Output(), "widths.txt");
}

TEST_F(TextWriterTest, SeparatorsAndQuoting) {
  TTextWriter w;
  const std::vector<std::pair<int, std::string>> cases = {
      {TProp::LineBreak, " \v "}, {TProp::Comma, ", "}, {TProp::Space, " "}, {TProp::Dash, "-"}, {7, " "}, {-1, " "}};
  for (const auto& c : cases)
    EXPECT_EQ(w.GetSeparatorString(static_cast<TProp::ArrayValueSeparator>(c.first)), c.second) << c.first;
  EXPECT_EQ(w.QuoteString("a < b & \"c\""), "a < b & \"c\"");
}

TEST_F(TextWriterTest, TrimString) {
  TTextWriter w;
  struct TCase {
    std::string text;
    int width;
    std::string first, rest;
  };
  const std::vector<TCase> cases = {
      {"abcdefghij", 4, "abcd", "efghij"},
      {"abcd", 4, "abcd", ""},
      {"", 4, "", ""},
      {"a\nb", 4, "ab", ""},
      {"a\tb\tc", 2, "ab", "c"},
      {"alpha \v beta", 3, "alpha ", "beta"}, // the text before the tab whatever the width
      {"\v", 4, "", ""},
      {"x \v", 4, "x ", ""},
      {"abc", 0, "", "abc"},
      {"abc", -3, "", "abc"},
      // Lines are cut by the columns the text is shown in, never inside a
      // character; an escaped control takes four.
      {"caf\xc3\xa9 \xe2\x98\x83 x", 6, "caf\xc3\xa9 \xe2\x98\x83", " x"},
      {"ab\x07xy", 4, "ab", "\x07xy"},
      {"\x07xy", 2, "\x07", "xy"},
  };
  for (const TCase& c : cases) {
    std::pair<std::string, std::string> parts = w.TrimString(c.text, c.width);
    EXPECT_EQ(parts.first, c.first) << c.text << " / " << c.width;
    EXPECT_EQ(parts.second, c.rest) << c.text << " / " << c.width;
  }
  // A cell of many lines is cut from where the last line ended: line for
  // line what cutting each rest again gives.
  for (const TCase& c : cases) {
    if (c.width <= 0)
      continue;
    const std::string text = c.text + " \v " + c.text + c.text + " \v \v " + c.text;
    std::string broken = text;
    TTextWriter::DropBreaks(broken);
    size_t at = 0;
    std::pair<std::string, std::string> parts("", text);
    for (int line = 0; line < 100 && !parts.second.empty(); ++line) {
      parts = w.TrimString(parts.second, c.width);
      EXPECT_EQ(TTextWriter::NextLine(broken, at, c.width), parts.first) << c.text << " line " << line;
      EXPECT_EQ(broken.substr(at), parts.second) << c.text << " line " << line;
    }
    EXPECT_EQ(at, broken.size()) << c.text;
  }
}

TEST_F(TextWriterTest, MissingFilenameIsStatus32) {
  TTextWriter w;
  try {
    w.Initialize(ns, TContextMap(), "/root");
    FAIL() << "no exception";
  } catch (const TTAVIXException& e) {
    EXPECT_EQ(e.GetCode(), 32);
  }
}

struct TOpenCase {
  const char* what;
  std::string filename; // relative to the temporary directory
  int status;
};

TEST_F(TextWriterTest, AnUnopenableFileIsStatus11) {
  ASSERT_TRUE(tavixtest::WriteFile(dir.file("plain"), "x"));
  const std::vector<TOpenCase> cases = {
      {"below a regular file", "plain/x", 11},
      {"in a missing directory", "missing/x", 11},
      {"a directory of that name", "adir", 11},
  };
  ASSERT_EQ(::mkdir(dir.file("adir.txt").c_str(), 0755), 0);
  for (const TOpenCase& c : cases) {
    SCOPED_TRACE(c.what);
    TTextWriter w;
    TContextMap context;
    context["filename"] = TCIMValue(dir.file(c.filename));
    try {
      w.Initialize(ns, context, "/root");
      ADD_FAILURE() << "no exception";
    } catch (const TTAVIXException& e) {
      EXPECT_EQ(e.GetCode(), c.status);
    }
  }
}

// The status of an open refused for lack of permission, seen by a user
// whom permissions bind.
TEST_F(TextWriterTest, AccessDeniedIsStatus27) {
  const std::string locked = dir.file("locked");
  ASSERT_EQ(::mkdir(locked.c_str(), 0555), 0);
  if (::geteuid() != 0) {
    TTextWriter w;
    TContextMap context;
    context["filename"] = TCIMValue(locked + "/report");
    try {
      w.Initialize(ns, context, "/root");
      FAIL() << "no exception";
    } catch (const TTAVIXException& e) {
      EXPECT_EQ(e.GetCode(), 27);
    }
    return;
  }
  // As root, permissions do not bind: try as nobody in a child process.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int code = 90;
    if (::setgid(65534) == 0 && ::setuid(65534) == 0) {
      try {
        TTextWriter w;
        TContextMap context;
        context["filename"] = TCIMValue(locked + "/report");
        w.Initialize(ns, context, "/root");
        code = 0;
      } catch (const TTAVIXException& e) {
        code = e.GetCode();
      }
    }
    ::_exit(code);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 90)
    GTEST_SKIP() << "cannot switch to the user nobody here";
  EXPECT_EQ(WEXITSTATUS(status), 27);
}

// Device texts are bytes (synthetic here): the file shows a byte above 0x7F
// as its character in UTF-8, keeping the table's columns, and a control
// byte as \xNN wherever a text of the snapshot is written.
TEST_F(TextWriterTest, TextsAreUtf8AndControlBytesAreEscaped) {
  const std::string caption = "d\xe9mo \x1b[31mred\x07\rX";
  const std::string shown = "d\xc3\xa9mo \\x1b[31mred\\x07\\x0dX";
  TInstancePtr d = Disk({{"Name", TCIMValue("d\xe9mo-sp1")}, {"Model", TCIMValue(caption)}});
  {
    TTextWriter w;
    Open(w);
    w.WriteReportTitle(caption, "", "");
    w.WriteTableTitle(caption, false, false);
    w.WriteColTableHeader("100%", "T_Disk", false);
    w.WriteTableRowBegin(true);
    w.WriteProperty(d, Column("Name", "50%"));
    w.WriteProperty(d, Column("Model", "50%"));
    w.WriteTableRowEnd();
    w.WriteTableFooter();
    w.Close();
  }
  const std::string text = Output();
  EXPECT_NE(text.find("\n\n " + shown + "\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  " + shown + "\n"), std::string::npos) << text;
  // The name's eight bytes fill eight of its 98 columns. The value holds
  // the caption as the model keeps it: its controls as their pictures, but
  // for the carriage return.
  const std::string shownValue = "d\xc3\xa9mo \xe2\x90\x9b[31mred\xe2\x90\x87\\x0dX";
  EXPECT_NE(text.find("| d\xc3\xa9mo-sp1" + std::string(98 - 8, ' ') + " |" + shownValue), std::string::npos) << text;
  for (char c : text)
    EXPECT_TRUE(static_cast<unsigned char>(c) >= 0x20 || c == '\n') << static_cast<int>(c);
}

// A report of a value of some MiB (one run of a letter, short lines,
// words, characters shown escaped, a key) holds it once more than the model
// does while it writes it: the cell's text, cut into its lines, filled out
// and shown piece by piece (not measured on a sanitizer's heap, which pads
// blocks). Its first line is the cell's width, the rest one line of its own.
TEST_F(TextWriterTest, ALongValueIsHeldOnceMoreWhileItIsWritten) {
  const size_t length = 2 << 20;
  auto repeated = [&](const std::string& unit) {
    std::string text;
    while (text.size() + unit.size() <= length)
      text += unit;
    return text;
  };
  struct TCase {
    const char* what;
    std::string name, model; // of the second disk; the first has short values
  };
  const std::vector<TCase> cases = {
      {"one run", "disk1", std::string(length, 'a')},
      {"short lines", "disk1", repeated("ab\n")}, // their line feeds dropped
      {"words", "disk1", repeated("word ")},
      {"characters shown escaped", "disk1", repeated("caf\xc3\xa9\r")}, // the return as \x0d
      {"a key", std::string(length, 'k'), "M-2"},                       // the order's, in the first column
  };
  // Two columns of 50% in a table of 200: cells of 98.
  const int width = 98;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    ns = MakeDiskNamespace();
    Disk({{"Name", TCIMValue("disk0")}, {"Model", TCIMValue("M-1")}});
    Disk({{"Name", TCIMValue(c.name)}, {"Model", TCIMValue(c.model)}});
    const std::string& value = c.name.size() > c.model.size() ? c.name : c.model;
    TContextMap context;
    context["filename"] = TCIMValue(base);
    const std::uint64_t before = tavixtest::HeapBytesInUse();
    tavixtest::ResetHeapPeak();
    {
      TTextWriter w;
      TReport(ns, context, "").Write(&w, context);
      w.Close();
    }
    const std::uint64_t held = tavixtest::HeapPeakBytes() - before;
    if (!tavixtest::kAddressSanitizer) {
      EXPECT_LE(held, value.size() + (512 << 10))
          << "the report held " << held << " bytes for a value of " << value.size();
    }

    std::string broken = value;
    TTextWriter::DropBreaks(broken);
    const size_t cut = DisplayCut(broken, width);
    const std::string text = Output();
    EXPECT_NE(text.find(DisplayText(broken.substr(0, cut)) + " |"), std::string::npos);
    EXPECT_NE(text.find(DisplayText(broken.substr(cut)) + " |"), std::string::npos);
  }
}

// A write that fails (a full device) is reported when it shows: at the
// latest when the file is closed.
TEST_F(TextWriterTest, AFailedWriteIsStatus11) {
  if (::access("/dev/full", W_OK) != 0)
    GTEST_SKIP() << "no writable /dev/full";
  ASSERT_EQ(::symlink("/dev/full", (base + ".txt").c_str()), 0);
  TTextWriter w;
  Open(w);
  try {
    for (int i = 0; i < 10; ++i)
      w.WriteReportTitle("A title that goes nowhere", "", "");
    w.Close();
    FAIL() << "no exception";
  } catch (const TTAVIXException& e) {
    EXPECT_EQ(e.GetCode(), 11);
  }
}

} // namespace
