// Event-log pages: the Windows log views and the merged log.
#include <gtest/gtest.h>

#include <cstdint>
#include <tavixcore/TAVIXException.h>
#include "HtmlTestSupport.h"
#include "testing/AllocationCount.h"
#include "testing/Sanitizer.h"

namespace {

using namespace htmltest;
typedef TReportParameters::TReportProperty TProperty;
typedef TReportParameters::TReportClass TClass;

const char* const kEventClass = "T_NTEventLog";

// The types named by the declaration's qualifiers, or, as in the system's
// schema, numbers alone.
boost::shared_ptr<ICIMNamespace> MakeEventNamespace(bool recordIdIsText = false, bool namedTypes = true) {
  // recordIdIsText declares the key as a string, which lets a test store record numbers that are
  // not numbers. Without namedTypes the Type property carries no value names, and the writer has
  // to find the type texts by itself.
  boost::shared_ptr<ICIMNamespace> ns = TCIMRepository::AllocateNamespace();
  tavixtest::DeclareStandardQualifiers(ns);
  boost::shared_ptr<ICIMClass> cls = tavixtest::AddClass(
      ns, kEventClass, "",
      {tavixtest::KeyProp("RecordID", recordIdIsText ? TCIMValue::Null(T::eString) : TCIMValue::Null(T::eUint32)),
       tavixtest::Prop("Type", TCIMValue::Null(T::eUint16)), tavixtest::Prop("SourceName", TCIMValue::Null(T::eString)),
       tavixtest::Prop("Message", TCIMValue::Null(T::eString)),
       tavixtest::Prop("BinaryData", TCIMValue::Null(T::eUint8 | T::eArrayFlag))});
  if (!namedTypes)
    return ns;
  boost::shared_ptr<ICIMPropertyDecl> type = tavixtest::MutableDecl(cls, "Type");
  // The two lists are matched by position, so they must keep the same length and order: "4" is
  // third in the first list and "Information" third in the second.
  tavixtest::AddQualifier(*type, ns, "ValueMap", Strings({"1", "2", "4", "8", "16"}));
  tavixtest::AddQualifier(*type, ns, "Values",
                          Strings({"Error", "Warning", "Information", "Audit Success", "Audit Failure"}));
  return ns;
}

// The last entry, 0, is not in the ValueMap, so generated logs also hold events without a type
// name.
const unsigned short kTypes[] = {1, 2, 4, 8, 16, 0};

// Events with record numbers 1..count, added out of order.
void AddEvents(const boost::shared_ptr<ICIMNamespace>& ns, unsigned count) {
  for (unsigned k = 0; k < count; ++k) {
    // Steps through the numbers by 7: for 600 events the ids start 1, 8, 15, and at k = 86 the
    // sequence wraps to 602 % 600 + 1 = 3. Each id comes up exactly once as long as count is not a
    // multiple of 7; with such a count, ids would repeat and others would be missing.
    const unsigned id = (k * 7) % count + 1;
    std::vector<std::pair<std::string, TCIMValue>> values = {
        {"RecordID", TCIMValue(id)},
        {"Type", TCIMValue(kTypes[id % 6])},
        {"SourceName", TCIMValue("svc" + std::to_string(id % 3))},
        {"Message", TCIMValue("Event " + std::to_string(id) + (id % 50 == 0 ? " said \"done\"\nnext line" : ""))}};
    // Every hundredth event carries six bytes that start at the low byte of its id; for id 300
    // that is 300 & 0xFF = 44, shown as 2c.
    if (id % 100 == 0)
      values.push_back({"BinaryData", Bytes(6, id)});
    tavixtest::AddInstance(ns, kEventClass, values);
  }
}

// The second argument of the report, "winlog", is the stem of the page names: winlog.html and
// winlog_list.html for all events, winlog.512.html and winlog.512_list.html for the limited view.
// Without the class the report has a title but nothing to list.
TReportParameters WindowsLog(bool withClass = true) {
  TReportParameters parameters("Windows Event Log", "winlog", TReportParameters::eLogReport);
  if (withClass) {
    TClass cls(kEventClass);
    cls.SetTableWidth("100%");
    cls.AddProperty(TProperty("RecordID", "10%", "", "", ""));
    cls.AddProperty(TProperty("Type", "10%", "", "", ""));
    cls.AddProperty(TProperty("SourceName", "20%", "", "", ""));
    cls.AddProperty(TProperty("Message", "60%", "", "", ""));
    parameters.AddClass(cls);
  }
  return parameters;
}

// Counts occurrences by searching again one character after each hit.
size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    ++n;
  return n;
}

// Rows run from the highest record number down, so with 600 events row n shows event 600 - n. The
// pages are compared with golden files, except the long full list, which is checked by its counts
// and its first and last records.
TEST(HtmlWindowsLog, TheLast512Of600EventsMatchTheGoldenFiles) {
  boost::shared_ptr<ICIMNamespace> ns = MakeEventNamespace();
  AddEvents(ns, 600);
  TWriterRun run(ns, "qel");
  run.writer.WriteWindowsLogReport(WindowsLog());
  run.writer.Finish();
  ExpectGolden(run.Read("winlog_detail.html"), "winlog_detail.html");
  ExpectGolden(run.Read("winlog.html"), "winlog.html");
  ExpectGolden(run.Read("winlog.512.html"), "winlog.512.html");
  ExpectGolden(run.Read("winlog.512_list.html"), "winlog.512_list.html");

  const std::string all = run.Read("winlog_list.html");
  EXPECT_EQ(600u, Count(all, "<TR id=\"row"));
  EXPECT_EQ(600u, Count(all, "] = new log_record("));
  EXPECT_NE(std::string::npos,
            all.find("log_records[0] = new log_record(0, \"Event 600 said &quot;done&quot;\\nnext line\""));
  EXPECT_NE(std::string::npos, all.find("log_records[599] = new log_record(599, \"Event 1\""));
  EXPECT_NE(std::string::npos,
            all.find("<a class=\"cyan\" href=winlog.512.html target=\"data_frame\">&nbsp;-&nbsp;[Show Last 512 "
                     "Events]</a>"));
  // The last of the 512 rows is row 511 with event 600 - 511 = 89, so event 88 is the first one
  // that has to be left out.
  const std::string limited = run.Read("winlog.512_list.html");
  EXPECT_EQ(512u, Count(limited, "<TR id=\"row"));
  EXPECT_NE(std::string::npos, limited.find("log_records[511] = new log_record(511, \"Event 89\""));
  EXPECT_EQ(std::string::npos, limited.find("\"Event 88\""));
  EXPECT_NE(std::string::npos, limited.find("&nbsp;-&nbsp;[Show All 600 Events]"));
  // The navigation bar holds this single row because the test never writes the index header or
  // footer. Its link leads to the limited view, not to the full one.
  EXPECT_EQ("<TR><TD><FONT face=Arial color=#ffffff size=-1>&nbsp;&nbsp;&nbsp;<a href=winlog.512.html "
            "target=\"data_frame\">Windows Event Log</a></FONT></TD></TR>\n",
            run.Read("navbar.html"));
}

// Below the limit of 512 both lists have the same 300 rows, and the limited page still offers the
// link to all events. The last row, 299, is event 300 - 299 = 1, whose type is kTypes[1 % 6] = 2,
// a warning, hence the w.gif icon.
TEST(HtmlWindowsLog, FewerEventsThanTheLimitAreAllInBothViews) {
  boost::shared_ptr<ICIMNamespace> ns = MakeEventNamespace();
  AddEvents(ns, 300);
  TWriterRun run(ns);
  run.writer.WriteWindowsLogReport(WindowsLog());
  for (const char* page : {"winlog_list.html", "winlog.512_list.html"}) {
    const std::string text = run.Read(page);
    EXPECT_EQ(300u, Count(text, "<TR id=\"row")) << page;
    EXPECT_NE(std::string::npos,
              text.find("<TR id=\"row299\" bgcolor=\"#CCCCCC\">\n<td><a href=\"JavaScript:SelectRow( "
                        "299)\"><img border=\"0\"src=\"w.gif\"></a></td>"))
        << page;
  }
  EXPECT_NE(std::string::npos, run.Read("winlog.512_list.html").find("[Show All 300 Events]"));
}

// The description of an event of some MiB (markup, quotes, backslashes and
// a character that ends a script line) reaches the script literal escaped
// for markup and for the literal, held once more than the model holds it
// (not measured on a sanitizer's heap, which pads blocks).
TEST(HtmlWindowsLog, ALongDescriptionIsHeldOnceMoreWhileItIsWritten) {
  boost::shared_ptr<ICIMNamespace> ns = MakeEventNamespace();
  AddEvents(ns, 3);
  std::string message;
  // Repeats the sample until the text reaches 2 MiB, so that one extra copy stands out clearly
  // from the writer's other memory.
  while (message.size() < (2u << 20))
    message += "a \"q\" </x> \\ \xe2\x80\xa8 & ";
  // Record 4 is higher than the three events added before, so the long message becomes row 0 of
  // the list.
  tavixtest::AddInstance(
      ns, kEventClass, {{"RecordID", TCIMValue(4u)}, {"Type", TCIMValue(kTypes[0])}, {"Message", TCIMValue(message)}});
  TWriterRun run(ns);
  // Measured after the namespace and the writer are set up, so that the model's own copy of the
  // message and the local string count as already in use.
  const std::uint64_t before = tavixtest::HeapBytesInUse();
  tavixtest::ResetHeapPeak();
  run.writer.WriteWindowsLogReport(WindowsLog());
  run.writer.Finish();
  // Taken before the page is read back, because that read allocates a text of at least the same
  // size and would raise the peak.
  const std::uint64_t held = tavixtest::HeapPeakBytes() - before;
  if (!tavixtest::kAddressSanitizer) {
    // The allowance is one copy of the message plus 512 KiB. With a message of 2 MiB, a second
    // full copy held at the same time would go far beyond it.
    EXPECT_LE(held, message.size() + (512 << 10)) << "held " << held << " bytes for " << message.size();
  }
  // The order of the two escapes counts: markup first, then the script literal. Quotes are already
  // entities when the literal is escaped, so only the remaining special characters are left for
  // that step.
  EXPECT_NE(std::string::npos,
            run.Read("winlog_list.html")
                .find("log_records[0] = new log_record(0, \"" +
                      TWriter::EscapeString(THtmlWriter::EscapeHtml(message)) + "\", new Array());"));
}

// One way of having no events. The name serves both for printing and as the suffix of the test's
// name.
struct EmptyCase {
  const char* name;
  bool defineClass;
  bool withClassDescription;
};

void PrintTo(const EmptyCase& c, std::ostream* os) { *os << c.name; }

class HtmlWindowsLogEmpty : public ::testing::TestWithParam<EmptyCase> {};

// The frame sets and the detail page are written before it is known whether there are events, so
// they exist in all three cases. The list pages and the link in the navigation bar depend on there
// being events, and the title then stands as plain text.
TEST_P(HtmlWindowsLogEmpty, WritesTheFrameSetsButNoListAndNoLink) {
  boost::shared_ptr<ICIMNamespace> ns =
      GetParam().defineClass ? MakeEventNamespace() : TCIMRepository::AllocateNamespace();
  TWriterRun run(ns);
  run.writer.WriteWindowsLogReport(WindowsLog(GetParam().withClassDescription));
  run.writer.Finish();
  EXPECT_TRUE(FileExists(run.File("winlog_detail.html")));
  EXPECT_TRUE(FileExists(run.File("winlog.html")));
  EXPECT_TRUE(FileExists(run.File("winlog.512.html")));
  EXPECT_FALSE(FileExists(run.File("winlog_list.html")));
  EXPECT_FALSE(FileExists(run.File("winlog.512_list.html")));
  EXPECT_EQ("<TR><TD><FONT face=Arial color=#ffffff size=-1>&nbsp;&nbsp;&nbsp;Windows Event Log</FONT></TD></TR>\n",
            run.Read("navbar.html"));
}

// The last argument names each test after its case. googletest accepts only letters, digits and
// underscores in such names, and they must be unique.
INSTANTIATE_TEST_SUITE_P(Cases, HtmlWindowsLogEmpty,
                         ::testing::Values(EmptyCase{"NoInstances", true, true}, EmptyCase{"NoClass", false, true},
                                           EmptyCase{"NoClassDescription", true, false}),
                         [](const ::testing::TestParamInfo<EmptyCase>& info) { return info.param.name; });

// Each byte becomes a quoted pair of lower-case hex digits, so the six bytes from 10 on give "0a"
// to "0f". The event without data still passes an empty Array, which keeps the number of arguments
// the same for every record. Record 2 comes first because the higher number leads.
TEST(HtmlWindowsLog, BinaryDataBecomesTheRecordsArray) {
  boost::shared_ptr<ICIMNamespace> ns = MakeEventNamespace();
  tavixtest::AddInstance(
      ns, kEventClass,
      {{"RecordID", TCIMValue(2u)}, {"Message", TCIMValue("with data")}, {"BinaryData", Bytes(6, 10)}});
  tavixtest::AddInstance(ns, kEventClass, {{"RecordID", TCIMValue(1u)}, {"Message", TCIMValue("without")}});
  TWriterRun run(ns);
  run.writer.WriteWindowsLogReport(WindowsLog());
  const std::string list = run.Read("winlog_list.html");
  EXPECT_NE(std::string::npos,
            list.find("log_records[0] = new log_record(0, \"with data\", new Array(\"0a\",\"0b\",\"0c\",\"0d\",\"0e\","
                      "\"0f\"));\n"));
  EXPECT_NE(std::string::npos, list.find("log_records[1] = new log_record(1, \"without\", new Array());\n"));
  // The page selects row 0 as soon as it has loaded, so the first record has to exist whenever a
  // list is written.
  EXPECT_NE(std::string::npos,
            list.find("//--></script></head>\n<body bgcolor=\"#444444\" onLoad=\"SelectRow( 0 )\">\n"));
}

// Text keys mix numbers, a word and an empty string, and the sort has to put up with all of them
// without losing a row. Compared as text, "9" would come before "100"; the checks below require
// order by value. Where "abc" and the empty key end up is left open.
TEST(HtmlWindowsLog, RecordNumbersOfAnyKindSortWithoutHarm) {
  boost::shared_ptr<ICIMNamespace> ns = MakeEventNamespace(true);
  const char* ids[] = {"10", "9", "abc", "100", "", "7"};
  for (const char* id : ids)
    tavixtest::AddInstance(ns, kEventClass,
                           {{"RecordID", TCIMValue(id)}, {"Message", TCIMValue(std::string("m") + id)}});
  // Adds the numbers 1000 to 1039, each once, since 13 and 40 have no common factor. Their message
  // "n" cannot be confused with the "m" texts searched for below. Together with the six ids above
  // this makes 46 rows.
  for (int i = 0; i < 40; ++i)
    tavixtest::AddInstance(
        ns, kEventClass, {{"RecordID", TCIMValue(std::to_string(1000 + (i * 13) % 40))}, {"Message", TCIMValue("n")}});
  TWriterRun run(ns);
  run.writer.WriteWindowsLogReport(WindowsLog());
  const std::string list = run.Read("winlog_list.html");
  EXPECT_EQ(46u, Count(list, "<TR id=\"row"));
  // Highest first; the numbers among themselves by value.
  EXPECT_LT(list.find("\"m100\""), list.find("\"m10\""));
  EXPECT_LT(list.find("\"m10\""), list.find("\"m9\""));
  EXPECT_LT(list.find("\"m9\""), list.find("\"m7\""));
}

// One event type with the markup of its icon and the text of its link, both compared exactly. An
// empty icon means that the type has none.
struct TypeCase {
  unsigned short type;
  const char* icon;
  const char* shortType;
};

void PrintTo(const TypeCase& c, std::ostream* os) { *os << "type" << c.type; }

class HtmlEventType : public ::testing::TestWithParam<TypeCase> {};

// The list shows the same type text whether the declaration names the
// values or not.
TEST_P(HtmlEventType, IconAndAbbreviation) {
  for (bool named : {true, false}) {
    SCOPED_TRACE(named ? "named by the declaration" : "numbers alone");
    boost::shared_ptr<ICIMNamespace> ns = MakeEventNamespace(false, named);
    boost::shared_ptr<ICIMInstance> event =
        tavixtest::AddInstance(ns, kEventClass, {{"RecordID", TCIMValue(1u)}, {"Type", TCIMValue(GetParam().type)}});
    // A writer that was never initialized is enough here, since the icon and the type text come
    // from the event alone.
    THtmlWriter writer;
    EXPECT_EQ(GetParam().icon, writer.GetEventLogIcon(event));
    EXPECT_EQ(GetParam().shortType, writer.GetShortEventType(THtmlWriter::EventTypeText(event)));
    // The same abbreviation has to reach the written list, in the link that selects the row. Each
    // pass of the loop has its own output directory, so the page of the first pass cannot answer
    // for the second.
    TWriterRun run(ns);
    run.writer.WriteWindowsLogReport(WindowsLog());
    EXPECT_NE(std::string::npos,
              run.Read("winlog_list.html")
                  .find("<td><a href=\"JavaScript:SelectRow( 0)\">" + std::string(GetParam().shortType) + "</a></td>"));
  }
}

// Types 0 and 3 are not among the declared values, so they keep their number as text and get no
// icon. Of the named types only Warning and Information are shortened; the others appear in full.
INSTANTIATE_TEST_SUITE_P(Types, HtmlEventType,
                         ::testing::Values(TypeCase{1, "<img border=\"0\" src=\"e.gif\">", "Error"},
                                           TypeCase{16, "<img border=\"0\" src=\"e.gif\">", "Audit Failure"},
                                           TypeCase{2, "<img border=\"0\"src=\"w.gif\">", "Warn"},
                                           TypeCase{4, "<img border=\"0\"src=\"i.gif\">", "Info"},
                                           TypeCase{8, "<img border=\"0\"src=\"i.gif\">", "Audit Success"},
                                           TypeCase{0, "", "0"}, TypeCase{3, "", "3"}));

// The match covers the whole text and its case: a lower-case first letter or a trailing space
// leaves the text as it was.
TEST(HtmlEventType, OnlyTheExactTextsAreShortened) {
  THtmlWriter writer;
  EXPECT_EQ("Info", writer.GetShortEventType("Information"));
  EXPECT_EQ("Warn", writer.GetShortEventType("Warning"));
  EXPECT_EQ("information", writer.GetShortEventType("information"));
  EXPECT_EQ("Error", writer.GetShortEventType("Error"));
  EXPECT_EQ("Warning ", writer.GetShortEventType("Warning "));
}

// A missing Type and a null event both give an empty icon and no exception, so callers need not
// check first.
TEST(HtmlEventType, AnEventWithoutTypeHasNoIcon) {
  boost::shared_ptr<ICIMNamespace> ns = MakeEventNamespace();
  boost::shared_ptr<ICIMInstance> event = tavixtest::AddInstance(ns, kEventClass, {{"RecordID", TCIMValue(1u)}});
  THtmlWriter writer;
  EXPECT_EQ("", writer.GetEventLogIcon(event));
  EXPECT_EQ("", writer.GetEventLogIcon(boost::shared_ptr<ICIMInstance>()));
}

// ---- Merged log ------------------------------------------------------------------

boost::shared_ptr<ICIMNamespace> MakeLogNamespace(int count) {
  boost::shared_ptr<ICIMNamespace> ns = TCIMRepository::AllocateNamespace();
  tavixtest::DeclareStandardQualifiers(ns);
  tavixtest::AddClass(ns, "QORVEX_LogRecord", "",
                      {tavixtest::KeyProp("RecordID", TCIMValue::Null(T::eString)),
                       tavixtest::Prop("LogName", TCIMValue::Null(T::eString)),
                       tavixtest::Prop("MessageTimestamp", TCIMValue::Null(T::eDateTime)),
                       tavixtest::Prop("Message", TCIMValue::Null(T::eString))});
  tavixtest::AddClass(ns, "QORVEX_TAVIXLogRecord", "QORVEX_LogRecord", {});
  for (int i = 0; i < count; ++i)
    tavixtest::AddInstance(
        ns, "QORVEX_TAVIXLogRecord",
        {{"RecordID", TCIMValue(std::to_string(i))},
         {"LogName", TCIMValue("Core")},
         {"MessageTimestamp", TCIMValue(TCIMDateTime(2024, 1, 1 + i / 1440, (i / 60) % 24, i % 60, 0, 0, 0))},
         {"Message", TCIMValue("record " + std::to_string(i))}});
  return ns;
}

// Holds no class description, unlike WindowsLog; the columns and their widths come from the
// writer.
TReportParameters MergedLog() { return TReportParameters("Log Records", "logs", TReportParameters::eLogReport); }

// 1030 records are six more than the limit of 1024, so the two pages have to differ. The counts
// are one higher than the number of records because the header row is a "<tr class=" as well.
TEST(HtmlMergedLog, AllRecordsAndTheNewest1024) {
  TWriterRun run(MakeLogNamespace(1030), "qel");
  run.writer.WriteMergedLogReport(MergedLog());
  run.writer.Finish();
  const std::string all = run.Read("logs.html");
  const std::string limited = run.Read("logs.1024.html");
  EXPECT_EQ(1031u, Count(all, "<tr class="));
  EXPECT_EQ(1025u, Count(limited, "<tr class="));
  EXPECT_EQ(0u, all.find(kHtmlHeader + kHtmlSortScript +
                         "<div class=\"pageheader\">Log Records<font style=\"font-size:medium\"><a class=\"cyan\" "
                         "href=logs.1024.html target=\"data_frame\">&nbsp;-&nbsp;[Show Last 1024 Events]</a></font>"
                         "</div>\n<table class=\"coltable sortable\" width=\"100%\" id=\"QORVEX_LogRecord\" "
                         "border=\"0\" cellspacing=\"1\" cellpadding=\"1\">\n<tr class=\"bg0\">\n"
                         "<th class=\"tableheader\" width=\"15%\">MessageTimestamp</th>\n"));
  EXPECT_NE(std::string::npos,
            limited.find("href=logs.html target=\"data_frame\">&nbsp;-&nbsp;[Show All 1030 Events]"));
  // Newest first: the limited view ends with record 6, the full one with 0.
  EXPECT_NE(std::string::npos, limited.find("record 6</td>"));
  EXPECT_EQ(std::string::npos, limited.find("record 5</td>"));
  EXPECT_LT(all.find("record 1029</td>"), all.find("record 0</td>"));
  EXPECT_EQ("<TR><TD><FONT face=Arial color=#ffffff size=-1>&nbsp;&nbsp;&nbsp;<a href=logs.1024.html "
            "target=\"data_frame\">Log Records</a></FONT></TD></TR>\n",
            run.Read("navbar.html"));
}

// Without records the merged log writes no file at all, whereas the Windows log still writes its
// frame sets. In both cases the navigation row stays, without a link.
TEST(HtmlMergedLog, NoRecordsWriteNoPage) {
  TWriterRun run(MakeLogNamespace(0));
  run.writer.WriteMergedLogReport(MergedLog());
  run.writer.Finish();
  EXPECT_FALSE(FileExists(run.File("logs.html")));
  EXPECT_FALSE(FileExists(run.File("logs.1024.html")));
  EXPECT_EQ("<TR><TD><FONT face=Arial color=#ffffff size=-1>&nbsp;&nbsp;&nbsp;Log Records</FONT></TD></TR>\n",
            run.Read("navbar.html"));
}

// Answers the first lookup of one class with a failure other than "not
// found", then serves as the namespace it wraps.
class TFailingOnceNamespace : public ICIMNamespace {
public:
  TFailingOnceNamespace(boost::shared_ptr<ICIMNamespace> inner, const std::string& cls, int status)
      : fInner(inner), fClass(cls), fStatus(status) {}
  boost::shared_ptr<INamespaceProvider> GetNamespaceProvider(TContextMap c) const override {
    return fInner->GetNamespaceProvider(c);
  }
  void SetUpcallNamespace(boost::shared_ptr<ICIMNamespace> ns) override { fInner->SetUpcallNamespace(ns); }
  void AddUnderlyingNamespace(boost::shared_ptr<ICIMNamespace> ns, TContextMap c) override {
    fInner->AddUnderlyingNamespace(ns, c);
  }
  boost::shared_ptr<ICIMClass> AllocateClass(const std::string& n, boost::shared_ptr<ICIMClass> s,
                                             TContextMap c) override {
    return fInner->AllocateClass(n, s, c);
  }
  boost::shared_ptr<ICIMClass> AllocateClass(boost::shared_ptr<ICIMClass> cls, TContextMap c) override {
    return fInner->AllocateClass(cls, c);
  }
  boost::shared_ptr<ICIMClass> GetClass(const std::string& name, TContextMap c) override {
    if (name == fClass && !fFailed) {
      // Set before the throw, so that the next lookup of the same class is passed through. Lookups
      // of other classes are not affected and do not use up the failure.
      fFailed = true;
      throw TTAVIXException(fStatus);
    }
    return fInner->GetClass(name, c);
  }
  boost::shared_ptr<ICIMClass> GetRootClass() override { return fInner->GetRootClass(); }
  void EnumerateRootClasses(const TEnumerateCallback<ICIMClass>& cb, TContextMap c) override {
    fInner->EnumerateRootClasses(cb, c);
  }
  void EnumerateProviders(const TEnumerateCallback<IProvider>& cb, TContextMap c) override {
    fInner->EnumerateProviders(cb, c);
  }
  boost::shared_ptr<ICIMQualifierDecl> AllocateQualifierDecl(const std::string& n, const TCIMValue& v,
                                                             ICIMQualifierDecl::EScope s, ICIMQualifierDecl::EFlavor f,
                                                             TContextMap c) override {
    return fInner->AllocateQualifierDecl(n, v, s, f, c);
  }
  boost::shared_ptr<ICIMQualifierDecl> AllocateQualifierDecl(boost::shared_ptr<ICIMQualifierDecl> d,
                                                             TContextMap c) override {
    return fInner->AllocateQualifierDecl(d, c);
  }
  boost::shared_ptr<ICIMQualifierDecl> GetQualifierDecl(const std::string& n, TContextMap c) const override {
    return fInner->GetQualifierDecl(n, c);
  }
  void EnumerateQualifierDecls(const TEnumerateCallback<ICIMQualifierDecl>& cb, TContextMap c) const override {
    fInner->EnumerateQualifierDecls(cb, c);
  }
  void Subscribe(boost::shared_ptr<ICIMIndicationFilter> f, const TEnumerateCallback<ICIMInstance>& cb) override {
    fInner->Subscribe(f, cb);
  }

private:
  boost::shared_ptr<ICIMNamespace> fInner;
  std::string fClass;
  int fStatus;
  // Shared by all users of this namespace: whoever asks first for the class gets the failure.
  bool fFailed = false;
};

// The class lookup only serves the headings here, so its failure must not cost the report: the
// column falls back to the property name and the records are still listed. The limit 0 gives the
// unlimited page logs.html, with one header row and three records.
TEST(HtmlMergedLog, AFailedClassLookupStillGivesLabelledColumns) {
  boost::shared_ptr<ICIMNamespace> ns(
      new TFailingOnceNamespace(MakeLogNamespace(3), "QORVEX_LogRecord", TTAVIXStatusCode::eStatusFailed));
  TWriterRun run(ns);
  EXPECT_TRUE(run.writer.WriteFilteredMergedLogReport(MergedLog(), 0));
  const std::string page = run.Read("logs.html");
  EXPECT_NE(std::string::npos, page.find("<th class=\"tableheader\" width=\"75%\">Message</th>\n"));
  EXPECT_EQ(4u, Count(page, "<tr class="));
}

TEST(HtmlWindowsLog, AFailedClassLookupOtherThanNotFoundPassesOn) {
  // The events are added to the inner namespace before it is wrapped, so that building the fixture
  // cannot use up the single failure meant for the writer.
  boost::shared_ptr<ICIMNamespace> inner = MakeEventNamespace();
  AddEvents(inner, 3);
  boost::shared_ptr<ICIMNamespace> ns(new TFailingOnceNamespace(inner, kEventClass, TTAVIXStatusCode::eStatusFailed));
  TWriterRun run(ns);
  try {
    run.writer.WriteWindowsLogReport(WindowsLog());
    FAIL() << "no exception";
  } catch (const TTAVIXException& e) {
    // Only "not found" counts as an empty log, as the NoClass case shows; another status reaches
    // the caller unchanged.
    EXPECT_EQ(3, e.GetCode());
  }
  // Shows how far the writer got: the frame set of the full view precedes the failing lookup, and
  // the limited view would have come after it.
  EXPECT_TRUE(FileExists(run.File("winlog.html")));
  EXPECT_FALSE(FileExists(run.File("winlog.512.html")));
}

} // namespace
