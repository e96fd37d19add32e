// Texts of the snapshot never become markup or script of the report.
#include <gtest/gtest.h>

#include <dirent.h>
#include <consumerbase/NamespaceConsumerManager.h>
#include <tavixcore/OSSpecific.h>
#include "HtmlTestSupport.h"

namespace {

using namespace htmltest;
typedef TReportParameters::TReportProperty TProperty;

const std::string kScript = "<script>alert('x')</script>";
// The form of kScript expected on a page, with angle brackets and single quotes replaced by
// entities. The two constants have to be changed together.
const std::string kEscaped = "&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;";

// Names of the .html files directly inside a directory, in the order readdir gives them and
// without descending further. A directory that cannot be opened gives an empty list, so a loop
// over the result then checks nothing; callers need another check that fails in that case.
std::vector<std::string> Files(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name.size() > 5 && name.substr(name.size() - 5) == ".html")
        names.push_back(name);
    }
    closedir(d);
  }
  return names;
}

TEST(HtmlEscaping, MarkupInTheFixtureSnapshotStaysText) {
  TOSSpecific::SetTAVIXRootPath(TAVIX_DIST_DIR);
  boost::shared_ptr<INamespaceConsumer> consumer = TNamespaceConsumerManager::GetInstance()->GetConsumer("html");
  ASSERT_TRUE(consumer);
  tavixtest::TempDir tmp;
  TContextMap context;
  context["filename"] = TCIMValue(tmp.path());
  context["mode"] = TCIMValue("qel");
  consumer->ConsumeNamespace(LoadSnapshot(), context);
  // Turns true once a page shows the escaped text. Without it the test would also pass if the
  // fixture's text had reached no page at all, or if no page had been found.
  bool seen = false;
  for (const std::string& name : Files(tmp.path())) {
    const std::string page = tavixtest::ReadFile(tmp.file(name));
    EXPECT_EQ(std::string::npos, page.find("<script>window.tavixInjected")) << name;
    EXPECT_EQ(std::string::npos, page.find("<b>odd</b>")) << name;
    seen = seen || page.find("&lt;script&gt;window.tavixInjected = 1;&lt;/script&gt;") != std::string::npos;
  }
  EXPECT_TRUE(seen);
}

// Sends the same script text through each way a text can take here: report and table titles, an id
// attribute, a column label, a property value, an old value, array elements, row headers and the
// navigation category. The writer is driven by hand, in the order a page needs: Open before the
// first write, CloseReport before the page is read, and Finish before the navigation bar is read.
TEST(HtmlEscaping, PropertyValuesTitlesAndLabelsAreEscaped) {
  boost::shared_ptr<ICIMNamespace> ns = TCIMRepository::AllocateNamespace();
  tavixtest::DeclareStandardQualifiers(ns);
  DeclareDisplayName(ns);
  boost::shared_ptr<ICIMClass> cls =
      tavixtest::AddClass(ns, "T_Thing", "",
                          {tavixtest::KeyProp("Name", TCIMValue::Null(T::eString)),
                           tavixtest::Prop("Tags", TCIMValue::Null(T::eString | T::eArrayFlag))});
  // The label of the Tags column comes from this qualifier, so a declaration is one more source of
  // text that has to be escaped.
  tavixtest::AddQualifier(*tavixtest::MutableDecl(cls, "Tags"), ns, "DisplayName", TCIMValue(kScript));
  boost::shared_ptr<ICIMInstance> thing =
      tavixtest::AddInstance(ns, "T_Thing", {{"Name", TCIMValue(kScript)}, {"Tags", Strings({"<i>", "&"})}});
  // An old value makes the row table show the property as a pair of "New" and "Old" spans, so both
  // values have to pass through the escaping.
  thing->GetProperty("Name")->SetOldValue(TCIMValue("<old>"));
  TWriterRun run(ns);
  THtmlWriter& w = run.writer;
  TProperty tags("Tags", "50%", "", "", "");
  // The separator is markup put in by the report, while the elements "<i>" and "&" are data.
  // Escaping the joined text would spoil the separator, so the elements have to be escaped one by
  // one before they are joined.
  tags.SetArrayValueSeparator(TProperty::LineBreak);
  run.Open();
  w.WriteReportTitle(kScript, kScript, "page");
  w.WriteTableTitle(kScript, false, true);
  w.WriteColTableHeader("100%", "\"><script>", true);
  w.WriteTableHeaderLabel(cls, tags);
  w.WriteTableRowBegin(true);
  w.WriteProperty(thing, TProperty("Name", "50%", "", "", ""));
  w.WriteProperty(thing, tags);
  w.WriteTableRowEnd();
  w.WriteRowTableHeader("100%", "30%", "x");
  w.WriteRowTableHeaderElement(cls->GetPropertyDecl("Tags"));
  w.WriteRowTablePropertyElement(thing, thing->GetProperty("Name"));
  w.CloseReport();
  w.WriteIndexCategory(kScript);
  w.Finish();
  const std::string page = run.Page();
  EXPECT_EQ(std::string::npos, page.find("<script>")) << page;
  EXPECT_NE(std::string::npos, page.find("<div class=\"pageheader\">" + kEscaped));
  EXPECT_NE(std::string::npos, page.find("<i>" + kEscaped + "</i>"));
  // The text lands inside a quoted attribute. An unescaped quote would end the attribute and let
  // the rest stand as markup, so escaping the angle brackets alone would not be enough.
  EXPECT_NE(std::string::npos, page.find("id=\"&quot;&gt;&lt;script&gt;\""));
  EXPECT_NE(std::string::npos, page.find(">" + kEscaped + "</th>"));
  EXPECT_NE(std::string::npos,
            page.find("<span class='new'> New: { " + kEscaped + " }</span><br><span class='old'>Old: { &lt;old&gt; }"));
  // The separator stays markup between the escaped elements.
  EXPECT_NE(std::string::npos, page.find("<td>\n&lt;i&gt;<br>&amp;</td>"));
  EXPECT_NE(std::string::npos, page.find("<td>" + kEscaped + "</td>"));
  EXPECT_EQ(std::string::npos, run.Read("navbar.html").find("<script>"));
}

// Device texts are bytes (synthetic here): pages show a byte above 0x7F as
// its character in UTF-8 and a control byte as \xNN, and every page says
// it is UTF-8.
TEST(HtmlEscaping, TextsAreUtf8AndControlBytesAreEscaped) {
  // Covers each kind of byte once: 0xE9 is above 0x7F, 0x1B, 0x07 and the carriage return are
  // control bytes, and "<" is markup.
  const std::string caption = "d\xe9mo \x1b[31mred\x07\rX<";
  // Worked out byte by byte: 0xE9 becomes the two bytes C3 A9, 0x1B becomes the four visible
  // characters \x1b, the carriage return becomes \x0d, and "<" becomes &lt;. The "[31m" after the
  // escape byte is plain text and stays.
  const std::string shown = "d\xc3\xa9mo \\x1b[31mred\\x07\\x0dX&lt;";
  boost::shared_ptr<ICIMNamespace> ns = TCIMRepository::AllocateNamespace();
  tavixtest::DeclareStandardQualifiers(ns);
  boost::shared_ptr<ICIMClass> cls =
      tavixtest::AddClass(ns, "T_Thing", "", {tavixtest::KeyProp("Name", TCIMValue::Null(T::eString))});
  boost::shared_ptr<ICIMInstance> thing = tavixtest::AddInstance(ns, "T_Thing", {{"Name", TCIMValue(caption)}});
  TWriterRun run(ns);
  THtmlWriter& w = run.writer;
  run.Open();
  // The header calls here and for the index below are needed because the loop at the end looks for
  // the charset line in every page of the directory.
  w.WriteReportHeader();
  w.WriteReportTitle(caption, caption, "page");
  w.WriteColTableHeader("100%", "t", true);
  w.WriteTableRowBegin(true);
  w.WriteProperty(thing, TProperty("Name", "50%", "", "", ""));
  w.WriteStringValue(w.QuoteString(caption), TProperty("Name", "50%", "", "", ""));
  w.WriteTableRowEnd();
  w.WriteReportFooter();
  w.CloseReport();
  w.WriteIndexHeader();
  w.WriteIndexCategory(caption);
  w.Finish();
  const std::string page = run.Page();
  EXPECT_NE(std::string::npos, page.find("<div class=\"pageheader\">" + shown)) << page;
  EXPECT_NE(std::string::npos, page.find("<td>" + shown + "</td>")) << page;
  EXPECT_NE(std::string::npos, run.Read("navbar.html").find(shown));
  for (const std::string& name : Files(run.out)) {
    const std::string text = run.Read(name);
    EXPECT_NE(std::string::npos, text.find("<meta charset=\"utf-8\">")) << name;
    // Line feed and tab are the only control bytes a page may hold. The cast matters where char is
    // signed: there the bytes of a UTF-8 character are negative and would fail the comparison with
    // 0x20.
    for (char c : text)
      EXPECT_TRUE(static_cast<unsigned char>(c) >= 0x20 || c == '\n' || c == '\t') << name << " " << int(c);
  }
}

// An event text appears in two places with different rules, as a table cell and as a string
// literal inside the page's script. The message tries to leave the literal by its quote, the
// script element by its end tag and the source line by its line break.
TEST(HtmlEscaping, EventTextsAreEscapedForTheListAndTheScript) {
  boost::shared_ptr<ICIMNamespace> ns = TCIMRepository::AllocateNamespace();
  tavixtest::DeclareStandardQualifiers(ns);
  tavixtest::AddClass(ns, "T_Events", "",
                      {tavixtest::KeyProp("RecordID", TCIMValue::Null(T::eUint32)),
                       tavixtest::Prop("SourceName", TCIMValue::Null(T::eString)),
                       tavixtest::Prop("Message", TCIMValue::Null(T::eString)),
                       tavixtest::Prop("BinaryData", TCIMValue::Null(T::eString | T::eArrayFlag))});
  tavixtest::AddInstance(ns, "T_Events",
                         {{"RecordID", TCIMValue(1u)},
                          {"SourceName", TCIMValue(kScript)},
                          {"Message", TCIMValue("\"</script><script>alert(1)</script>\nline")},
                          {"BinaryData", Strings({"\");alert(2);(\"", "<img src=x onerror=alert(3)>"})}});
  TReportParameters parameters("Events <b>", "events", TReportParameters::eLogReport);
  TReportParameters::TReportClass events("T_Events");
  events.AddProperty(TProperty("SourceName", "30%", "", "", ""));
  events.AddProperty(TProperty("Message", "70%", "", "", ""));
  parameters.AddClass(events);
  TWriterRun run(ns);
  run.writer.WriteWindowsLogReport(parameters);
  const std::string list = run.Read("events_list.html");
  // The only script element is the page's own.
  EXPECT_EQ(list.find("<script"), list.rfind("<script"));
  EXPECT_EQ(list.find("</script>"), list.rfind("</script>"));
  // Quotes and angle brackets have become entities, and the line break the two characters \n, so
  // the literal stays on one line of the script.
  EXPECT_NE(std::string::npos,
            list.find("log_records[0] = new log_record(0, \"&quot;&lt;/script&gt;&lt;script&gt;alert(1)&lt;/"
                      "script&gt;\\nline\", new Array(\"&quot;);alert(2);(&quot;\",\"&lt;img src=x "
                      "onerror=alert(3)&gt;\"));\n"));
  EXPECT_NE(std::string::npos, list.find(">" + kEscaped + "</a></td>"));
  EXPECT_NE(std::string::npos, list.find("<div class=\"pageheader\">Events &lt;b&gt;<font"));
  EXPECT_EQ(std::string::npos, list.find("<img src=x"));
}

} // namespace
