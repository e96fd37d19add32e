// Report pages and their tables.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <ostream>
#include <report/Report.h>
#include <tavixcore/TAVIXException.h>
#include "HtmlTestSupport.h"
#include "testing/AllocationCount.h"
#include "testing/Sanitizer.h"

namespace {

using namespace htmltest;
typedef TReportParameters::TReportProperty TProperty;

// T_Disk: Name (key), Model, Capacity ("Capacity (GB)"), Paths (array),
// Notes; T_Sensor: a numeric sensor; T_Dump: a byte array.
boost::shared_ptr<ICIMNamespace> PagesNamespace() {
  // The qualifiers are declared before any class is added, since DisplayName is attached to
  // Capacity further down.
  boost::shared_ptr<ICIMNamespace> ns = TCIMRepository::AllocateNamespace();
  tavixtest::DeclareStandardQualifiers(ns);
  DeclareDisplayName(ns);
  boost::shared_ptr<ICIMClass> disk = tavixtest::AddClass(
      ns, "T_Disk", "",
      {tavixtest::KeyProp("Name", TCIMValue::Null(T::eString)), tavixtest::Prop("Model", TCIMValue::Null(T::eString)),
       tavixtest::Prop("Capacity", TCIMValue::Null(T::eUint32)),
       tavixtest::Prop("Paths", TCIMValue::Null(T::eString | T::eArrayFlag)),
       tavixtest::Prop("Notes", TCIMValue::Null(T::eString))});
  // The label differs from the property's name, so a test can tell which of the two a header cell
  // shows.
  tavixtest::AddQualifier(*tavixtest::MutableDecl(disk, "Capacity"), ns, "DisplayName", TCIMValue("Capacity (GB)"));
  // Only sda has Paths, and no disk has Notes, so the tables also meet properties without a value.
  tavixtest::AddInstance(ns, "T_Disk",
                         {{"Name", TCIMValue("sda")},
                          {"Model", TCIMValue("Alpha")},
                          {"Capacity", TCIMValue(500u)},
                          {"Paths", Strings({"/dev/sda", "/dev/disk/by-id/a"})}});
  tavixtest::AddInstance(ns, "T_Disk",
                         {{"Name", TCIMValue("sdb")}, {"Model", TCIMValue("Beta")}, {"Capacity", TCIMValue(80u)}});
  tavixtest::AddInstance(ns, "T_Disk",
                         {{"Name", TCIMValue("sdc")}, {"Model", TCIMValue("Gamma")}, {"Capacity", TCIMValue(1000u)}});
  tavixtest::AddClass(ns, "T_Sensor", "",
                      {tavixtest::KeyProp("Name", TCIMValue::Null(T::eString)),
                       tavixtest::Prop("CurrentReading", TCIMValue::Null(T::eSint32)),
                       tavixtest::Prop("UnitModifier", TCIMValue::Null(T::eSint32)),
                       tavixtest::Prop("BaseUnits", TCIMValue::Null(T::eUint16))});
  // In CIM's numeric sensors the modifier is a power of ten, so this reading stands for 1215 times
  // 10 to the -2, that is 12.15.
  tavixtest::AddInstance(ns, "T_Sensor",
                         {{"Name", TCIMValue("CPU")},
                          {"CurrentReading", TCIMValue(1215)},
                          {"UnitModifier", TCIMValue(-2)},
                          {"BaseUnits", TCIMValue(static_cast<unsigned short>(5))}});
  // The class starts without instances; the tests add them through Dump.
  tavixtest::AddClass(ns, "T_Dump", "",
                      {tavixtest::KeyProp("Name", TCIMValue::Null(T::eString)),
                       tavixtest::Prop("rawData", TCIMValue::Null(T::eUint8 | T::eArrayFlag))});
  return ns;
}

// Tests index the result and take element 0 to be sda and element 1 to be sdb, so they rely on the
// order in which PagesNamespace adds the disks.
std::vector<boost::shared_ptr<ICIMInstance>> Instances(const boost::shared_ptr<ICIMNamespace>& ns,
                                                       const std::string& cls) {
  std::vector<boost::shared_ptr<ICIMInstance>> out;
  ns->GetClass(cls)->EnumerateInstances(TAddToVectorCallback<ICIMInstance>(out), false);
  return out;
}

// Adds a T_Dump instance holding the given value. The static counter gives each instance a key of
// its own (d0, d1 and so on), so one test can add several to the same namespace.
boost::shared_ptr<ICIMInstance> Dump(const boost::shared_ptr<ICIMNamespace>& ns, const TCIMValue& value) {
  static int n = 0;
  std::vector<std::pair<std::string, TCIMValue>> values = {{"Name", TCIMValue("d" + std::to_string(n++))}};
  // Only a null without a type leaves the property unset. A null that has a type is still stored,
  // which the test of the empty dump cell needs.
  if (!value.IsNull() || value.GetType() != T::eNone)
    values.push_back({"rawData", value});
  return tavixtest::AddInstance(ns, "T_Dump", values);
}

TEST(HtmlPages, ColumnTableMatchesTheGoldenFile) {
  boost::shared_ptr<ICIMNamespace> ns = PagesNamespace();
  TWriterRun run(ns, "qel");
  THtmlWriter& w = run.writer;
  boost::shared_ptr<ICIMClass> cls = ns->GetClass("T_Disk");
  std::vector<TProperty> columns = {TProperty("Name", "20%", "", "", ""), TProperty("Model", "30%", "", "", ""),
                                    TProperty("Capacity", "20%", "", "", ""), TProperty("Paths", "30%", "", "", "")};
  // The instance sda has two paths, so its cell shows them with a line break between them.
  columns[3].SetArrayValueSeparator(TProperty::LineBreak);
  run.Open();
  w.WriteReportHeader();
  w.WriteReportTitle("Disks", " - [Details]", "disk_details");
  w.WriteTableTitle("Disk drives", false, false);
  w.WriteColTableHeader("100%", "T_Disk", true);
  // Label rows pass false and data rows pass true, which makes a row take part in the alternating
  // row classes. This table passes true as the last argument of its header and closes the label
  // rows with WriteTableHeaderFooter; the delta page passes false and leaves that call out.
  w.WriteTableRowBegin(false);
  for (const TProperty& column : columns)
    w.WriteTableHeaderLabel(cls, column);
  w.WriteTableRowEnd();
  w.WriteTableHeaderFooter();
  for (const auto& disk : Instances(ns, "T_Disk")) {
    w.WriteTableRowBegin(true);
    for (const TProperty& column : columns)
      w.WriteProperty(disk, column);
    w.WriteTableRowEnd();
  }
  w.WriteTableFooter();
  w.WriteReportSeparator();
  // The form that takes the width as a number and no table id, here with no rows at all.
  w.WriteColTableHeader(40, false);
  w.WriteTableFooter();
  w.WriteReportFooter();
  w.CloseReport();
  ExpectGolden(run.Page(), "column_table.html");
}

// A register or a page changed between two snapshots: both values byte by
// byte in two hexadecimal digits, as the dumps show them.
TEST(HtmlPages, ByteArraysShowEachByteInTwoHexadecimalDigits) {
  boost::shared_ptr<ICIMNamespace> ns = PagesNamespace();
  // The two values check the digits: 12 needs a leading zero to become 0c, and 255 becomes ff in
  // lower case.
  boost::shared_ptr<ICIMInstance> dump =
      Dump(ns, TCIMValue(T(T::eUint8), 0,
                         {TCIMValue(static_cast<unsigned char>(12)), TCIMValue(static_cast<unsigned char>(255))}));
  // The old value turns the cell into a pair of New and Old. It has one element against two, so
  // the arrays need not be of equal length.
  dump->GetProperty("rawData")->SetOldValue(TCIMValue(T(T::eUint8), 0, {TCIMValue(static_cast<unsigned char>(10))}));
  TWriterRun run(ns);
  run.Open();
  TProperty column("rawData", "50%", "", "", "");
  column.SetArrayValueSeparator(TProperty::Space);
  run.writer.WriteProperty(dump, column);
  run.writer.CloseReport();
  EXPECT_EQ("<td>\n<span class='new'> New: { 0c ff }</span><br><span class='old'>Old: { 0a }</span></td>\n",
            run.Page());
}

// An array whose elements show no text is left out of its cell as the
// report library leaves it out of a joined value: only when nothing at all,
// not even a separator between two of them, would show.
TEST(HtmlPages, EmptyElementsShowAsTheJoinedValueWouldShowThem) {
  // The separator is kept as an int and cast to the enumeration when the column is set up.
  struct TCase {
    std::vector<std::string> current;
    std::vector<std::string> old; // none when empty
    int separator;
    const char* cell; // between "<td>\n" and "</td>\n"
  };
  // Separators stand between elements even where the elements are empty. Two empty strings with
  // Comma give one separator, and a, empty, b with Dash gives a--b. A single empty string gives an
  // empty cell, but as an old value it still shows its braces, with the two inner spaces between
  // them.
  const TCase cases[] = {
      {{}, {}, TProperty::Comma, ""},
      {{""}, {}, TProperty::Comma, ""},
      {{"", ""}, {}, TProperty::Comma, ", "},
      {{"", "", "x"}, {}, TProperty::LineBreak, "<br><br>x"},
      {{"", "a<b"}, {}, TProperty::Space, " a&lt;b"},
      {{"a", "", "b"}, {}, TProperty::Dash, "a--b"},
      {{"x"},
       {"", ""},
       TProperty::Comma,
       "<span class='new'> New: { x }</span><br><span class='old'>Old: { ,  }</span>"},
      {{"x"}, {""}, TProperty::Comma, "<span class='new'> New: { x }</span><br><span class='old'>Old: {  }</span>"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.cell);
    // Each case builds its own namespace because each adds a disk with the same key, sdz.
    boost::shared_ptr<ICIMNamespace> ns = PagesNamespace();
    boost::shared_ptr<ICIMInstance> disk =
        tavixtest::AddInstance(ns, "T_Disk", {{"Name", TCIMValue("sdz")}, {"Paths", Strings(c.current)}});
    // An empty list in the table means that no old value is set, so these cases cannot express an
    // old value that is an array without elements.
    if (!c.old.empty())
      disk->GetProperty("Paths")->SetOldValue(Strings(c.old));
    TWriterRun run(ns);
    run.Open();
    TProperty column("Paths", "50%", "", "", "");
    column.SetArrayValueSeparator(static_cast<TProperty::ArrayValueSeparator>(c.separator));
    run.writer.WriteProperty(disk, column);
    run.writer.CloseReport();
    EXPECT_EQ("<td>\n" + std::string(c.cell) + "</td>\n", run.Page());
  }
}

// A header cell shows its own column's label whatever was asked before it:
// another class's column of the same property, the same column with a
// label of its own, or no class at all.
TEST(HtmlPages, AHeaderLabelIsItsOwnColumnsWhateverCameBefore) {
  // T_Tape has a Capacity without a DisplayName, so its header falls back to the property's name
  // where T_Disk's shows Capacity (GB).
  boost::shared_ptr<ICIMNamespace> ns = PagesNamespace();
  tavixtest::AddClass(ns, "T_Tape", "",
                      {tavixtest::KeyProp("Name", TCIMValue::Null(T::eString)),
                       tavixtest::Prop("Capacity", TCIMValue::Null(T::eUint32))});
  const boost::shared_ptr<ICIMClass> disk = ns->GetClass("T_Disk");
  const boost::shared_ptr<ICIMClass> tape = ns->GetClass("T_Tape");
  const boost::shared_ptr<ICIMClass> none;
  const TProperty capacity("Capacity", "20%", "", "", "");
  // A copy that differs from capacity in its label alone, so a label told apart only by property
  // name and width would come out wrong.
  TProperty labelled = capacity;
  labelled.SetLabel("Size <GB>");
  // The members are references, so the cases pass the same column object again and again with
  // different classes. The objects above must outlive the array.
  struct TCase {
    const boost::shared_ptr<ICIMClass>& cls;
    const TProperty& column;
    const char* label;
  };
  // The order is the point of the test. The plain T_Disk column returns after the tape's, after
  // the labelled one, and before the cells without a class, so a label carried over from the cell
  // before would show at once.
  const TCase cases[] = {{disk, capacity, "Capacity (GB)"},   {tape, capacity, "Capacity"},
                         {disk, capacity, "Capacity (GB)"},   {disk, labelled, "Size &lt;GB&gt;"},
                         {disk, capacity, "Capacity (GB)"},   {none, capacity, "Capacity"},
                         {none, labelled, "Size &lt;GB&gt;"}, {tape, capacity, "Capacity"}};
  TWriterRun run(ns);
  run.Open();
  std::string expected;
  for (const TCase& c : cases) {
    run.writer.WriteTableHeaderLabel(c.cls, c.column);
    expected += "<th class=\"tableheader\" width=\"20%\">" + std::string(c.label) + "</th>\n";
  }
  run.writer.CloseReport();
  EXPECT_EQ(expected, run.Page());
}

TEST(HtmlPages, RowTableMatchesTheGoldenFile) {
  boost::shared_ptr<ICIMNamespace> ns = PagesNamespace();
  TWriterRun run(ns);
  THtmlWriter& w = run.writer;
  boost::shared_ptr<ICIMClass> disk = ns->GetClass("T_Disk");
  boost::shared_ptr<ICIMInstance> sda = Instances(ns, "T_Disk")[0];
  boost::shared_ptr<ICIMInstance> sensor = Instances(ns, "T_Sensor")[0];
  run.Open();
  w.WriteReportHeader();
  w.WriteReportTitle("Disk sda", "", "");
  w.WriteTableTitle("Instance 1 of 1", true, true);
  w.WriteRowTableHeader("100%", "30%", "T_Disk");
  // These rows name their property through a TProperty; the Model row below uses the declaration
  // and the property themselves. The golden file covers both ways.
  for (const char* name : {"Name", "Capacity"}) {
    w.WriteTableRowBegin(true);
    w.WriteTableHeaderLabel(disk, TProperty(name, "70%", "", "", ""));
    w.WriteProperty(sda, TProperty(name, "70%", "", "", ""));
    w.WriteTableRowEnd();
  }
  w.WriteTableRowBegin(true);
  w.WriteRowTableHeaderElement(disk->GetPropertyDecl("Model"));
  w.WriteRowTablePropertyElement(sda, sda->GetProperty("Model"));
  w.WriteTableRowEnd();
  w.WriteTableRowBegin(true);
  // T_Disk has no property called Checked. The row gets its heading from the label set here and
  // its value from a plain string.
  TProperty label("Checked", "", "", "", "");
  label.SetLabel("Checked");
  w.WriteTableHeaderLabel(disk, label);
  // The text goes through QuoteString first, so the ampersand and the angle brackets reach
  // WriteStringValue already escaped.
  w.WriteStringValue(w.QuoteString("yes & <no>"), label);
  w.WriteTableRowEnd();
  w.WriteTableRowBegin(true);
  w.WriteTableHeaderLabel(ns->GetClass("T_Sensor"), TProperty("CurrentReading", "", "", "", ""));
  w.WriteNumericSensorValue(sensor, TProperty("CurrentReading", "", "", "", ""));
  w.WriteTableRowEnd();
  w.WriteTableFooter();
  w.WriteReportFooter();
  w.CloseReport();
  ExpectGolden(run.Page(), "row_table.html");
}

TEST(HtmlPages, CookedTableMatchesTheGoldenFile) {
  TWriterRun run(PagesNamespace());
  THtmlWriter& w = run.writer;
  // Three rows by three columns, with one width for each column: 20 + 40 + 40 = 100. Row 0 and
  // column 0 hold the headings.
  TWriter::TTable delta(3, 3);
  delta.fColumnWidths = {20, 40, 40};
  delta.fWidth = 90;
  delta.fHeaderRow = true;
  delta.fHeaderColumn = true;
  delta.fSortable = true;
  delta.fDelta = true;
  const char* texts[3][3] = {{"", "Current", "Earlier"}, {"Model", "Alpha", "Alpha"}, {"Size", "500", "250"}};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      delta.fCells(r, c).fText = texts[r][c];
  // The one changed cell, 500 now and 250 before, also carries three text styles, so the golden
  // file fixes how the old value and the styles combine. Centring is tried alone, in another cell.
  delta.fCells(2, 1).fOldText = "250";
  delta.fCells(2, 1).fMonospaced = true;
  delta.fCells(2, 1).fItalic = true;
  delta.fCells(2, 1).fBold = true;
  delta.fCells(1, 2).fCentered = true;
  // Keeps the default for every setting but its column widths, and shares the page with the first
  // table.
  TWriter::TTable plain(1, 2);
  plain.fColumnWidths = {50, 50};
  plain.fCells(0, 0).fText = "a";
  plain.fCells(0, 1).fText = "b";
  run.Open();
  w.WriteReportHeader();
  w.WriteCookedTable(delta);
  w.WriteCookedTable(plain);
  // An ordinary table after the two prepared ones; its two empty rows show which row classes it
  // starts with.
  w.WriteColTableHeader("100%", "after", false);
  w.WriteTableRowBegin(true);
  w.WriteTableRowEnd();
  w.WriteTableRowBegin(true);
  w.WriteTableRowEnd();
  w.WriteTableFooter();
  w.WriteReportFooter();
  w.CloseReport();
  ExpectGolden(run.Page(), "cooked_table.html");
}

TEST(HtmlPages, RawDumpOfTwentyBytesMatchesTheGoldenFile) {
  boost::shared_ptr<ICIMNamespace> ns = PagesNamespace();
  TWriterRun run(ns);
  run.Open();
  run.writer.WriteRowTableHeader("100%", "30%", "T_Dump");
  // Twenty bytes make one full row of sixteen and a second row of four, so the golden file covers
  // a row that is cut short.
  run.writer.WriteRawData(Dump(ns, Bytes(20, 0xF0)));
  run.writer.WriteTableFooter();
  run.writer.CloseReport();
  ExpectGolden(run.Page(), "raw_dump_20.html");
}

TEST(HtmlPages, DeltaPageShowsNewAndOldValues) {
  boost::shared_ptr<ICIMNamespace> ns = PagesNamespace();
  std::vector<boost::shared_ptr<ICIMInstance>> disks = Instances(ns, "T_Disk");
  // Old values go on two properties of sda and one of sdb, while sdc has none, so the page mixes
  // changed and unchanged cells. Model is monospaced and Paths is an array, which adds both forms
  // to the changed cells.
  disks[0]->GetProperty("Model")->SetOldValue(TCIMValue("Alpha Prime"));
  disks[0]->GetProperty("Paths")->SetOldValue(Strings({"/dev/hda"}));
  disks[1]->GetProperty("Capacity")->SetOldValue(TCIMValue(40u));
  TWriterRun run(ns);
  THtmlWriter& w = run.writer;
  std::vector<TProperty> columns = {TProperty("Name", "20%", "", "", ""), TProperty("Model", "30%", "", "", ""),
                                    TProperty("Capacity", "20%", "", "", ""), TProperty("Paths", "30%", "", "", "")};
  columns[1].SetMonospaced(true);
  columns[3].SetArrayValueSeparator(TProperty::LineBreak);
  run.Open();
  w.WriteReportHeader();
  w.WriteReportTitle("Changed Values", "", "");
  w.WriteColTableHeader("100%", "T_Disk", false);
  w.WriteTableRowBegin(false);
  for (const TProperty& column : columns)
    w.WriteTableHeaderLabel(ns->GetClass("T_Disk"), column);
  w.WriteTableRowEnd();
  for (const auto& disk : disks) {
    w.WriteTableRowBegin(true);
    for (const TProperty& column : columns)
      w.WriteProperty(disk, column);
    w.WriteTableRowEnd();
  }
  w.WriteTableFooter();
  w.WriteReportFooter();
  w.CloseReport();
  ExpectGolden(run.Page(), "delta_page.html");
}

TEST(HtmlPages, RowClassesAlternateAndRestartWithEachTable) {
  TWriterRun run(PagesNamespace());
  THtmlWriter& w = run.writer;
  run.Open();
  w.WriteColTableHeader("100%", "a", false);
  // Three rows take bg0, bg1, bg0. If the count ran on into the next table, its first row would be
  // bg1 instead of the expected bg0.
  for (int i = 0; i < 3; ++i)
    w.WriteTableRowBegin(true);
  w.WriteRowTableHeader("100%", "30%", "b");
  w.WriteTableRowBegin(true);
  w.CloseReport();
  EXPECT_EQ("<table class=\"coltable\" width=\"100%\" id=\"a\" border=\"0\" cellspacing=\"1\" cellpadding=\"1\">\n"
            "<tr class=\"bg0\">\n<tr class=\"bg1\">\n<tr class=\"bg0\">\n"
            "<table class=\"rowtable\" width=\"100%\" id=\"b\" border=\"0\" cellspacing=\"1\" cellpadding=\"1\">\n"
            "<tr class=\"bg0\">\n",
            run.Page());
}

// Two rows of three cells are shown as three rows of two. The cell texts are row and column, so 10
// is row 1, column 0.
TEST(HtmlPages, TransposedTableShowsColumnsAsRows) {
  TWriterRun run(PagesNamespace());
  TWriter::TTable table(2, 3);
  table.fTransposed = true;
  // Two widths, one for each column as shown, which is one for each row of the table as filled.
  table.fColumnWidths = {50, 50};
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 3; ++c)
      table.fCells(r, c).fText = std::to_string(r) + std::to_string(c);
  run.Open();
  run.writer.WriteCookedTable(table);
  run.writer.CloseReport();
  const std::vector<std::string> expected = {"00", "10", "01", "11", "02", "12"};
  const std::string page = run.Page();
  size_t at = 0;
  for (const std::string& text : expected) {
    // Each search starts at the previous match, so the texts must appear in the order given. Their
    // order reads one original column at a time: 00 and 10, then 01 and 11, then 02 and 12.
    at = page.find("<td width=\"50%\">" + text + "</td>", at);
    ASSERT_NE(std::string::npos, at) << text;
  }
  size_t rows = 0;
  for (size_t i = page.find("<tr class="); i != std::string::npos; i = page.find("<tr class=", i + 1))
    ++rows;
  // Without the transposition there would be two rows.
  EXPECT_EQ(3u, rows);
}

TEST(HtmlPages, PreparedTableIdsCountPerPage) {
  TWriterRun run(PagesNamespace());
  TWriter::TTable table(1, 1);
  // The second round is the one that matters: a count that ran on from the first page would give
  // table_2 and table_3, and all three checks would fail.
  for (int page = 0; page < 2; ++page) {
    run.Open();
    run.writer.WriteCookedTable(table);
    run.writer.WriteCookedTable(table);
    run.writer.CloseReport();
    const std::string text = run.Page();
    EXPECT_NE(std::string::npos, text.find("id=\"table_0\""));
    EXPECT_NE(std::string::npos, text.find("id=\"table_1\""));
    EXPECT_EQ(std::string::npos, text.find("id=\"table_2\""));
  }
}

TEST(HtmlPages, ATableWhoseSizeExceedsItsCellsIsRefused) {
  TWriterRun run(PagesNamespace());
  TWriter::TTable table(1, 2);
  // The constructor made cells for one row only. Raising the row count by hand leaves the second
  // row without cells, and the writer must refuse the table instead of reading past them.
  table.fRows = 2;
  run.Open();
  try {
    run.writer.WriteCookedTable(table);
    FAIL() << "no exception";
  } catch (const TTAVIXException& e) {
    EXPECT_EQ(3, e.GetCode());
  }
}

struct QuoteCase {
  const char* text;
  const char* quoted;
};

// Replaces everything but letters and digits with an underscore, so a & b becomes text_a___b and
// the empty text becomes text_. The cast is needed because isalnum is undefined for negative char
// values.
void PrintTo(const QuoteCase& c, std::ostream* os) {
  *os << "text_";
  for (const char* p = c.text; *p; ++p)
    *os << (std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_');
}

class HtmlQuoteString : public ::testing::TestWithParam<QuoteCase> {};

TEST_P(HtmlQuoteString, EscapesAmpersandAndAngleBrackets) {
  // No Initialize here: quoting needs neither a snapshot nor an output directory.
  THtmlWriter writer;
  EXPECT_EQ(GetParam().quoted, writer.QuoteString(GetParam().text));
}

// An ampersand is escaped even when it already begins an entity, so quoting a text twice changes
// it twice. Quotation marks and apostrophes stay as they are.
INSTANTIATE_TEST_SUITE_P(Texts, HtmlQuoteString,
                         ::testing::Values(QuoteCase{"plain", "plain"}, QuoteCase{"a & b", "a &amp; b"},
                                           QuoteCase{"<b>", "&lt;b&gt;"}, QuoteCase{"&amp;", "&amp;amp;"},
                                           QuoteCase{"&&<<>>", "&amp;&amp;&lt;&lt;&gt;&gt;"},
                                           QuoteCase{"\"it's\"", "\"it's\""}, QuoteCase{"", ""}));

// An int instead of the enumeration, so that a case can also hold a number such as -1.
struct SeparatorCase {
  int separator;
  const char* text;
};

void PrintTo(const SeparatorCase& c, std::ostream* os) { *os << "separator" << c.separator; }

class HtmlSeparator : public ::testing::TestWithParam<SeparatorCase> {};

TEST_P(HtmlSeparator, NamesTheTextBetweenArrayElements) {
  THtmlWriter writer;
  EXPECT_EQ(GetParam().text,
            writer.GetSeparatorString(static_cast<TProperty::ArrayValueSeparator>(GetParam().separator)));
}

// Both 4 and -1 give a single space, the same text as separator 2, so an unexpected number still
// keeps the elements apart.
INSTANTIATE_TEST_SUITE_P(Kinds, HtmlSeparator,
                         ::testing::Values(SeparatorCase{0, "<br>"}, SeparatorCase{1, ", "}, SeparatorCase{2, " "},
                                           SeparatorCase{3, "-"}, SeparatorCase{4, " "}, SeparatorCase{-1, " "}));

// Pieces of text that must and must not occur on the page, for a dump of count bytes. Checking
// pieces keeps the large dumps out of golden files.
struct DumpCase {
  size_t count;
  std::vector<std::string> present;
  std::vector<std::string> absent;
};

void PrintTo(const DumpCase& c, std::ostream* os) { *os << c.count << "_values"; }

class HtmlRawDump : public ::testing::TestWithParam<DumpCase> {};

TEST_P(HtmlRawDump, RowsOfSixteenWithTheirOffsets) {
  boost::shared_ptr<ICIMNamespace> ns = PagesNamespace();
  TWriterRun run(ns);
  run.Open();
  run.writer.WriteRawData(Dump(ns, Bytes(GetParam().count)));
  run.writer.CloseReport();
  const std::string page = run.Page();
  for (const std::string& text : GetParam().present)
    EXPECT_NE(std::string::npos, page.find(text)) << text;
  for (const std::string& text : GetParam().absent)
    EXPECT_EQ(std::string::npos, page.find(text)) << text;
  // The expected ending is six characters long, line break included. It must close the page
  // whether or not the last row is full.
  EXPECT_EQ("</td>\n", page.substr(page.size() - 6));
}

// The sizes sit at the edges of rows and offsets. Sixteen bytes fill one row and must not start a
// second at 0010; 4096 bytes end with the row at 0ff0. 65537 bytes leave one byte for the row at
// 10000, where the offset grows to five digits. With no bytes, the column heading stands alone.
INSTANTIATE_TEST_SUITE_P(
    Sizes, HtmlRawDump,
    ::testing::Values(DumpCase{0, {"0f<br></td></tr><tr class=\"bg0\">\n"}, {">0000: "}},
                      // Every byte two digits, under the header's two-digit columns.
                      DumpCase{16,
                               {">0000: </td>", "\n00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f </td></tr></td>\n"},
                               {">0010: ", " 0 ", " e "}},
                      DumpCase{
                          20, {">0000: </td>", "0e 0f </td></tr>", ">0010: </td>", "10 11 12 13 </td>\n"}, {">0020: "}},
                      DumpCase{4096, {">0ff0: </td>"}, {">1000: "}}, DumpCase{65537, {">10000: </td>"}, {">10010: "}}));

TEST(HtmlPages, RawDumpOfANullOrMissingValueIsOneEmptyCell) {
  boost::shared_ptr<ICIMNamespace> ns = PagesNamespace();
  TWriterRun run(ns);
  run.Open();
  // This null has a type, so Dump stores it and the property exists without a value. The disk in
  // the next call has no rawData property at all, and both must give the same cell.
  run.writer.WriteRawData(Dump(ns, TCIMValue::Null(T::eUint8 | T::eArrayFlag)));
  run.writer.WriteRawData(Instances(ns, "T_Disk")[0]);
  run.writer.CloseReport();
  EXPECT_EQ(" <td>&nbsp</td>\n <td>&nbsp</td>\n", run.Page());
}

TEST(HtmlPages, APageThatCannotBeOpenedIsLoggedAndFails) {
  TWriterRun run(PagesNamespace());
  // Cleared after the writer is set up, so the message looked for below can only come from
  // OpenReport.
  ClearLog();
  // The directory called missing does not exist. The logged message names the path as it was
  // passed in, without an extension.
  const std::string path = run.File("missing/page");
  try {
    run.writer.OpenReport(path);
    FAIL() << "no exception";
  } catch (const TTAVIXException& e) {
    EXPECT_EQ(11, e.GetCode());
  }
  EXPECT_TRUE(LogHas(ILogger::eError, "Report: Failed to open output file: " + path));
}

// A report of a value of some MiB (one run of a letter, markup characters,
// long array elements, a key) holds it once more than the model does while
// it writes it: each element's text, shown and escaped piece by piece (not
// measured on a sanitizer's heap, which pads blocks).
TEST(HtmlPages, ALongValueIsHeldOnceMoreWhileItIsWritten) {
  // 2 MiB, that is 2097152 bytes, large enough to stand out clearly from the report's other
  // allocations.
  const size_t length = 2 << 20;
  auto repeated = [](const std::string& unit, size_t count) {
    std::string text;
    // Reserving the exact size keeps the text from ending up with spare capacity, which would blur
    // the measurement.
    text.reserve(unit.size() * count);
    for (size_t i = 0; i < count; ++i)
      text += unit;
    return text;
  };
  // 104857 repeats of five characters make 524285 bytes, just under a quarter of the length, so
  // the four elements together come close to one value of full length.
  const std::string quarter = repeated("path/", length / 4 / 5);
  struct TCase {
    const char* what;
    const char* property;
    TCIMValue value;
    std::string shown; // as the page has it
  };
  // The second value repeats nine characters that become 29 on the page: about 2 MiB grow to
  // 6757464 bytes, so escaping it in one piece would break the limit below. Unlike QuoteString,
  // the report also escapes quotation marks here, and it shows the carriage return as a visible
  // code.
  const std::vector<TCase> cases = {
      {"one run", "Model", TCIMValue(std::string(length, 'a')), std::string(length, 'a')},
      {"markup characters", "Model", TCIMValue(repeated("<b & \"c\"\r", length / 9)),
       repeated("&lt;b &amp; &quot;c&quot;\\x0d", length / 9)},
      {"array elements", "Paths", Strings({quarter, quarter, quarter, quarter}),
       quarter + "<br>" + quarter + "<br>" + quarter + "<br>" + quarter},
      {"a key", "Name", TCIMValue(std::string(length, 'k')), std::string(length, 'k')},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    boost::shared_ptr<ICIMNamespace> ns = PagesNamespace();
    std::vector<std::pair<std::string, TCIMValue>> values = {{"Name", TCIMValue("sdz")}, {c.property, c.value}};
    // When the long value is the key itself, the short name goes, so that Name is not given twice.
    if (values[1].first == "Name")
      values.erase(values.begin());
    tavixtest::AddInstance(ns, "T_Disk", values);
    tavixtest::TempDir tmp;
    TContextMap context;
    context["filename"] = TCIMValue(tmp.file("out"));
    // Taken once the model, the context and the expected texts exist, so the difference below
    // counts only what writing the report adds.
    const std::uint64_t before = tavixtest::HeapBytesInUse();
    tavixtest::ResetHeapPeak();
    {
      THtmlWriter w;
      TReport(ns, context, AssetRoot()).Write(&w, context);
      w.Finish();
    }
    const std::uint64_t held = tavixtest::HeapPeakBytes() - before;
    // The limit is 2097152 + 524288 = 2621440 bytes: one copy of the value and 512 KiB for
    // everything else. Two copies would already take 4194304.
    if (!tavixtest::kAddressSanitizer) {
      EXPECT_LE(held, length + (512 << 10)) << "the report held " << held << " bytes for a value of " << length;
    }
    // Checked under a sanitizer as well, where the limit is skipped. Matching the whole cell shows
    // that writing by pieces loses or repeats nothing where they join.
    EXPECT_NE(tavixtest::ReadFile(tmp.file("out/class_T_Disk.html")).find("<td>\n" + c.shown + "</td>\n"),
              std::string::npos);
  }
}

} // namespace
