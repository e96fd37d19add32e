// The CIM-XML reader (TNamespacePopulator, TCIMSaxReader) against what the
// writer produces, and against broken input.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>
#include <gtest/gtest.h>
#include <zlib.h>
#include <cimdoc/CimDoc.h>
#include <saxreader/CIMSaxReader.h>
#include <tavixcore/DisplayText.h>
#include <tavixcore/Logger.h>
#include <tavixcore/NamespacePopulator.h>
#include <tavixcore/RootObject.h>
#include <tavixcore/TAVIXException.h>
#include <testing/CimXmlNamespace.h>
#include <testing/AllocationCount.h>
#include <testing/CountingStream.h>
#include <testing/Sanitizer.h>
#include <testing/TempDir.h>
#include <testing/Text.h>

#include "Sample.h"
#include "gzstream.h"

using namespace NQORVTAVIX20;
using cimdoctest::MakeSampleNamespace;

namespace {

// A type code is an element type, with eArrayFlag or'ed in for an array of it: eString |
// eArrayFlag declares an array of strings. The schema table below stores these codes as plain int
// and compares them with what GetCode returns.
typedef TCIMValue::TCIMType TType;

// The text is how the tests compare whole namespaces: two of them count as equal when the writer
// gives the same bytes for both. A mistake in the reader shows up here as a difference between the
// text read and the text written again.
std::string Write(boost::shared_ptr<ICIMNamespace> ns) {
  std::ostringstream out;
  TCimDoc doc(out);
  doc.WriteNamespace(ns);
  return out.str();
}

// Returns true when the bytes were taken and the file was closed without an error. The tests
// assert on it, so a full or unwritable disk is not mistaken for a fault of the reader.
bool WriteGzip(const std::string& path, const std::string& bytes) {
  gzFile file = gzopen(path.c_str(), "wb");
  if (!file)
    return false;
  // gzwrite returns the number of bytes it took and 0 on an error, but it also returns 0 when
  // asked to write nothing. Empty input therefore skips the call and counts as written.
  const bool written = bytes.empty() || gzwrite(file, bytes.data(), static_cast<unsigned>(bytes.size())) > 0;
  // gzclose stands on the left of the && so that it runs even after a failed write; otherwise the
  // handle would leak. Its result matters too: closing flushes what zlib still holds and writes
  // the trailer, so a late disk error first appears here.
  return gzclose(file) == Z_OK && written;
}

// An exception from the reader passes straight through and fails the calling test. Tests that
// expect a refusal go through Capture or LoadText instead.
boost::shared_ptr<ICIMNamespace> Load(const std::string& path) {
  boost::shared_ptr<ICIMNamespace> ns = TCIMRepository::AllocateNamespace();
  TNamespacePopulator::PopulateFromXMLFile(ns, path);
  return ns;
}

// Status of the exception `f` throws (0 when none), and the Error entries
// the core log got meanwhile.
struct TOutcome {
  int status = 0;
  std::string errors;
};

// Runs f between two clearings of the core logger, so the entries gathered are those logged while
// f ran. A TTAVIXException becomes its code in the outcome; an exception of another type passes
// through and fails the test. Since the logger is shared by the whole process, calls must not be
// nested: the inner one would drop the entries of the outer.
TOutcome Capture(const std::function<void()>& f) {
  ILogger* log = TRootObject::GetCoreLogger();
  // Entries left by earlier tests would otherwise be added to this outcome, and a search for an
  // expected message could succeed on a stale one.
  log->ReleaseLogEntries();
  TOutcome outcome;
  try {
    f();
  } catch (const TTAVIXException& e) {
    outcome.status = e.GetCode();
  }
  for (const ILogger::TLogEntry& entry : log->GetLogEntries())
    if (entry.severity == ILogger::eError)
      outcome.errors += entry.message + "\n";
  // Leaves the logger empty for whoever comes next; the texts needed have been copied into the
  // outcome by now.
  log->ReleaseLogEntries();
  return outcome;
}

// Takes a text through a real file, so that opening, reading and the file name in the messages are
// covered as well. A caller who wants to look at the model afterwards passes its own namespace;
// without one the result is dropped and just the outcome counts. The file name doc.xml is what the
// refusal tests look for in the log.
TOutcome LoadText(const std::string& text, boost::shared_ptr<ICIMNamespace> ns = boost::shared_ptr<ICIMNamespace>()) {
  tavixtest::TempDir dir;
  const std::string path = dir.file("doc.xml");
  EXPECT_TRUE(tavixtest::WriteFile(path, text));
  if (!ns)
    ns = TCIMRepository::AllocateNamespace();
  // The lambda refers to locals by reference, which holds because Capture calls it before
  // returning. The directory is removed when dir goes out of scope, after the outcome has been
  // built.
  return Capture([&] { TNamespacePopulator::PopulateFromXMLFile(ns, path); });
}

// Expects exactly one instance of the class and says which class failed when there are none or
// several. With none it returns a null pointer, with several the first one found. The check is an
// EXPECT because gtest's ASSERT macros need a function returning void; a caller for which a
// missing instance would be a crash asserts on the pointer itself.
boost::shared_ptr<ICIMInstance> OnlyInstance(boost::shared_ptr<ICIMNamespace> ns, const std::string& cls) {
  std::vector<boost::shared_ptr<ICIMInstance>> found;
  ns->GetClass(cls)->EnumerateInstances(TAddToVectorCallback<ICIMInstance>(found), false);
  EXPECT_EQ(1u, found.size()) << cls;
  return found.empty() ? boost::shared_ptr<ICIMInstance>() : found.front();
}

const char kHead[] = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<CIM CIMVERSION=\"2.8\" DTDVERSION=\"2.1\">\n"
                     "<DECLARATION>\n<DECLGROUP>\n";
const char kTail[] = "</DECLGROUP>\n</DECLARATION>\n</CIM>\n";

// The body is pasted in as it is, unescaped and unchecked; the malformed cases depend on that. It
// should end with a newline to keep the layout the writer produces.
std::string Document(const std::string& body) { return kHead + body + kTail; }

// So many in the normal tree, a quarter in the sanitizer tree, many times
// slower.
int Many(int count) { return tavixtest::kAddressSanitizer ? count / 4 : count; }

// Declares Key with the default false, which is why the classes below spell out the value true.
// Loading another declaration of Key with a different default into the same namespace is refused,
// so tests that load several documents into one namespace share this text.
const char kKeyDecl[] = "<QUALIFIER.DECLARATION NAME=\"Key\" TYPE=\"boolean\" OVERRIDABLE=\"false\">\n"
                        "<SCOPE PROPERTY=\"true\" REFERENCE=\"true\"/>\n<VALUE>false</VALUE>\n"
                        "</QUALIFIER.DECLARATION>\n";

// The type of Count can be varied to get a second class A that differs from the first, as the test
// for conflicting definitions does with uint16. Id is the key, so two instances with the same Id
// collide.
std::string ClassA(const std::string& countType = "uint32") {
  return "<VALUE.OBJECT>\n<CLASS NAME=\"A\">\n<PROPERTY NAME=\"Id\" TYPE=\"string\">\n"
         "<QUALIFIER NAME=\"Key\" TYPE=\"boolean\" OVERRIDABLE=\"false\">\n<VALUE>true</VALUE>\n</QUALIFIER>\n"
         "</PROPERTY>\n<PROPERTY NAME=\"Count\" TYPE=\"" +
         countType + "\">\n</PROPERTY>\n</CLASS>\n</VALUE.OBJECT>\n";
}

// The id goes into the XML without escaping. Callers must pass text that is valid as element
// content, and can use this to pass character references such as &#xc3; through to the parser.
// More properties go after Id; without them Count is left unset.
std::string InstanceA(const std::string& id, const std::string& more = "") {
  return "<VALUE.OBJECT>\n<INSTANCE CLASSNAME=\"A\">\n<PROPERTY NAME=\"Id\" TYPE=\"string\">\n<VALUE>" + id +
         "</VALUE>\n</PROPERTY>\n" + more + "</INSTANCE>\n</VALUE.OBJECT>\n";
}

// A class H whose array Links refers to R, and one instance of it with the
// path texts (as the file writes them) in that array.
std::string LinksDocument(const std::vector<std::string>& paths) {
  // The path texts must come already escaped for XML, their quotes as &quot; for example, because
  // they are placed between the VALUE tags unchanged.
  std::string values;
  for (const std::string& path : paths)
    values += "<VALUE>" + path + "</VALUE>\n";
  // The class names R as what Links refers to but does not define it. The tests load this into a
  // namespace that already holds R from NestedReferencesDocument, and R's declarations give the
  // keys in the path texts their types.
  return Document("<VALUE.OBJECT>\n<CLASS NAME=\"H\">\n<PROPERTY NAME=\"Id\" TYPE=\"string\">\n"
                  "<QUALIFIER NAME=\"Key\" TYPE=\"boolean\" OVERRIDABLE=\"false\">\n<VALUE>true</VALUE>\n"
                  "</QUALIFIER>\n</PROPERTY>\n<PROPERTY.ARRAY NAME=\"Links\" REFERENCECLASS=\"R\">\n"
                  "</PROPERTY.ARRAY>\n</CLASS>\n</VALUE.OBJECT>\n</DECLGROUP>\n<DECLGROUP>\n"
                  "<VALUE.OBJECT>\n<INSTANCE CLASSNAME=\"H\">\n<PROPERTY NAME=\"Id\" TYPE=\"string\">\n"
                  "<VALUE>h</VALUE>\n</PROPERTY>\n<PROPERTY.ARRAY NAME=\"Links\">\n<VALUE.ARRAY>\n" +
                  values + "</VALUE.ARRAY>\n</PROPERTY.ARRAY>\n</INSTANCE>\n</VALUE.OBJECT>\n");
}

} // namespace

// Writes, reads and writes again, and compares the two texts. The plain form goes through a file
// made from the finished string; the compressed form is written by the document writer straight
// into a gzip stream, so the writer is also shown to work on a stream other than a string's.
TEST(NamespacePopulator, RoundTripIsByteIdenticalPlainAndGzip) {
  const std::string first = Write(MakeSampleNamespace());
  tavixtest::TempDir dir;
  ASSERT_TRUE(tavixtest::WriteFile(dir.file("plain.xml"), first));
  EXPECT_EQ(first, Write(Load(dir.file("plain.xml"))));

  {
    gzofstream out(dir.file("sample.xml.gz").c_str(), std::ios::out | std::ios::binary);
    ASSERT_FALSE(out.fail());
    TCimDoc doc(out);
    doc.WriteNamespace(MakeSampleNamespace());
    // Closed by hand rather than by the destructor, because the last data is flushed on closing
    // and a failure there could no longer be asked for once the stream is gone. The block also
    // ends the writer and the stream before the file is read.
    out.close();
    ASSERT_FALSE(out.fail());
  }
  EXPECT_EQ(first, Write(Load(dir.file("sample.xml.gz"))));
}

// A round trip alone would pass if reader and writer changed in the same way. Comparing with a
// stored document pins the format itself: a deliberate change of the layout has to be made in
// sample.xml as well.
TEST(NamespacePopulator, GoldenFileReadsBackToTheSameDocument) {
  const std::string golden = tavixtest::ReadFile(std::string(TAVIX_TEST_DATA_DIR) + "/sample.xml");
  ASSERT_FALSE(golden.empty());
  EXPECT_EQ(golden, Write(Load(std::string(TAVIX_TEST_DATA_DIR) + "/sample.xml")));
}

TEST(NamespacePopulator, ValuesComeBackAsTheyWere) {
  tavixtest::TempDir dir;
  ASSERT_TRUE(tavixtest::WriteFile(dir.file("s.xml"), Write(MakeSampleNamespace())));
  boost::shared_ptr<ICIMNamespace> ns = Load(dir.file("s.xml"));

  // Bytes as the model keeps them (a control's picture, a byte's 1252
  // character), and nulls versus unset.
  boost::shared_ptr<ICIMInstance> s1 = OnlyInstance(ns, "T_Sub");
  // The literal is split before the 1 because a hex escape takes every hex digit that follows, and
  // \xbf1 would be one oversized character. The bytes e2 90 81 are U+2401, the picture of control
  // 0x01, and c3 bf is U+00FF, the character of byte 0xff in code page 1252.
  EXPECT_EQ("s\xe2\x90\x81\xc3\xbf"
            "1",
            static_cast<std::string>(s1->GetProperty("Name")->GetValue()));
  // Count was set to null by the instance itself, while Stamp was not set at all and so still
  // comes from the declaration. Both lack a value, and IsPropagated is what tells them apart;
  // losing it would make the writer drop or invent properties.
  EXPECT_FALSE(s1->GetProperty("Count")->IsPropagated());
  EXPECT_TRUE(s1->GetProperty("Count")->GetValue().IsNull());
  EXPECT_TRUE(s1->GetProperty("Stamp")->IsPropagated());
  // The declared bound of the array and the number of elements it holds are separate: the bound of
  // 3 has to survive even though there are no elements.
  EXPECT_EQ(3u, s1->GetProperty("Tags")->GetValue().GetMaxArraySize());
  EXPECT_EQ(0u, s1->GetProperty("Tags")->GetValue().GetArraySize());
  boost::shared_ptr<ICIMInstance> l1 = OnlyInstance(ns, "T_Leaf");
  EXPECT_FALSE(l1->GetProperty("Name")->GetValue().IsNull());
  EXPECT_EQ("", static_cast<std::string>(l1->GetProperty("Name")->GetValue()));
  EXPECT_EQ(TType::eDateTime, OnlyInstance(ns, "T_Base")->GetProperty("Stamp")->GetValue().GetType().GetCode());

  // Qualifiers a class does not repeat are its superclass's.
  boost::shared_ptr<const ICIMQualifier> provider = ns->GetClass("T_Leaf")->GetQualifier("Provider");
  // Propagated means that T_Leaf shows the qualifier without stating it. If the reader copied it
  // into the class as its own, the value check below would still pass, but the writer would repeat
  // it in every subclass.
  EXPECT_TRUE(provider->IsPropagated());
  EXPECT_EQ("libsample", static_cast<std::string>(provider->GetValue()));
  EXPECT_TRUE(ns->GetClass("T_Link")->IsAssociation());
  EXPECT_TRUE(ns->GetClass("T_Base")->GetPropertyDecl("Name")->IsKey());

  // Key values take the types of the referenced class's keys.
  const TCIMReference right = static_cast<TCIMReference>(OnlyInstance(ns, "T_Link")->GetProperty("Right")->GetValue());
  // A key in CIM-XML is marked as string, boolean or numeric and no closer, so the file cannot say
  // uint16. The reader has to look at the key's declaration in the referenced class; a key kept as
  // text would not compare equal to the stored instance's key.
  EXPECT_EQ(TType::eUint16, right.GetKeyValue("Id").GetType().GetCode());
  EXPECT_EQ(TType::eBoolean, right.GetKeyValue("Flag").GetType().GetCode());
  const TCIMValue many = OnlyInstance(ns, "T_Link")->GetProperty("Many")->GetValue();
  // An ASSERT, since the next line takes the second element and would read past the end of a
  // shorter array.
  ASSERT_EQ(2u, many.GetArraySize());
  const TCIMReference element = static_cast<TCIMReference>(many.GetArrayElements()[1]);
  EXPECT_EQ(TType::eUint16, element.GetKeyValue("Id").GetType().GetCode());
  // The references name stored instances.
  EXPECT_NO_THROW(ns->GetClass("T_Other")->GetInstance(element));
}

// The parameter is the raw text given to a string property, possibly with bytes that are not valid
// UTF-8 or that XML cannot hold directly.
class NamespacePopulatorText : public ::testing::TestWithParam<std::string> {};

// Every text comes back as the model keeps it (a device's bytes and
// controls made UTF-8), whatever the escaping makes of it.
TEST_P(NamespacePopulatorText, StringSurvivesTheRoundTrip) {
  boost::shared_ptr<ICIMNamespace> ns = TCIMRepository::AllocateNamespace();
  boost::shared_ptr<ICIMClass> cls = ns->AllocateClass("C_Text", boost::shared_ptr<ICIMClass>());
  // One scalar and one array, so that the same text takes both ways through the reader: a VALUE
  // directly in a PROPERTY and a VALUE inside a VALUE.ARRAY.
  cls->AllocatePropertyDecl("T", TCIMValue::Null(TType::eString));
  cls->AllocatePropertyDecl("L", TCIMValue::Null(TType::eString | TType::eArrayFlag));
  cls->AddToNamespace();
  boost::shared_ptr<ICIMInstance> instance = cls->AllocateInstance();
  instance->SetPropertyValue("T", TCIMValue(GetParam()));
  instance->SetPropertyValue("L", TCIMValue(TType::eString, 0, {TCIMValue(GetParam()), TCIMValue(GetParam())}));
  instance->AddToNamespace();

  tavixtest::TempDir dir;
  ASSERT_TRUE(WriteGzip(dir.file("t.xml.gz"), Write(ns)));
  boost::shared_ptr<ICIMNamespace> back = Load(dir.file("t.xml.gz"));
  boost::shared_ptr<ICIMInstance> read = OnlyInstance(back, "C_Text");
  // The expectation is what Utf8Text makes of the parameter, not the parameter itself: for invalid
  // bytes or controls the two differ. The first check shows that the model converts when the value
  // is set, so the file and the model hold the same text and the remaining checks are a pure round
  // trip.
  const std::string kept = Utf8Text(GetParam());
  EXPECT_EQ(kept, static_cast<std::string>(instance->GetProperty("T")->GetValue()));
  EXPECT_EQ(kept, static_cast<std::string>(read->GetProperty("T")->GetValue()));
  EXPECT_EQ(kept, static_cast<std::string>(read->GetProperty("L")->GetValue().GetArrayElements()[1]));
}

// The text with the embedded zero gives its length, 8, because a string built from the literal
// alone would stop after nul. Other entries cover markup characters, text that already looks like
// an escape (a&b&amp;), leading and trailing blanks, which a trimming reader would lose, a
// four-byte character, a sequence cut off after two of its three bytes, and private-use
// characters.
INSTANTIATE_TEST_SUITE_P(
    Table, NamespacePopulatorText,
    ::testing::Values(std::string("tab\there"), std::string("line\nfeed\r\n"), std::string("nul\0byte", 8),
                      std::string("\xff\xfe"), std::string("caf\xc3\xa9 \xe2\x82\xac"), std::string("a<b"),
                      std::string("a&b&amp;"), std::string("say \"hi\" 'x'"), std::string("\x01\x1f\x7f"),
                      std::string("  blanks  "), std::string("\xee\x80\x80 private use"),
                      std::string("\xee\x84\x80\xee\x83\xbf escape"), std::string("clef \xf0\x9d\x84\x9e"),
                      std::string("cut \xe2\x98"), std::string("\x91quoted\x92 d\xe9mo"),
                      std::string("\xef\xbf\xbe\xed\xa0\x80\xc0\xaf")));

// Files written before UTF-8 was kept as characters hold one reference per
// byte: they read as the same bytes as the characters do now.
TEST(NamespacePopulator, AReferencePerByteReadsAsTheCharacter) {
  // In plain XML &#xc3;&#xa9; would mean the two characters U+00C3 and U+00A9. The reader takes
  // them as the two bytes c3 a9, which together are the one character U+00E9. The loop checks both
  // spellings against the same bytes, so a change that favours one form at the expense of the
  // other is noticed.
  const std::string expected = "caf\xc3\xa9 \xe2\x98\x83";
  for (const std::string& form : {std::string("caf&#xc3;&#xa9; &#xe2;&#x98;&#x83;"), expected}) {
    boost::shared_ptr<ICIMNamespace> ns = TCIMRepository::AllocateNamespace();
    const TOutcome outcome =
        LoadText(Document(kKeyDecl + ClassA() + "</DECLGROUP>\n<DECLGROUP>\n" + InstanceA(form)), ns);
    ASSERT_EQ(0, outcome.status) << outcome.errors;
    EXPECT_EQ(expected, static_cast<std::string>(OnlyInstance(ns, "A")->GetProperty("Id")->GetValue())) << form;
  }
}

// Three paths that cannot be read as documents. A name that does not exist gives
// eStatusFileNotFound, for a file and for a schema directory alike; a name that exists but is a
// directory where a file is wanted gives eStatusFileError.
TEST(NamespacePopulator, MissingFileIs26) {
  tavixtest::TempDir dir;
  boost::shared_ptr<ICIMNamespace> ns = TCIMRepository::AllocateNamespace();
  TOutcome outcome = Capture([&] { TNamespacePopulator::PopulateFromXMLFile(ns, dir.file("none.xml.gz")); });
  EXPECT_EQ(TTAVIXStatusCode::eStatusFileNotFound, outcome.status);
  outcome = Capture([&] { TNamespacePopulator::PopulateFromXMLFile(ns, dir.path()); });
  EXPECT_EQ(TTAVIXStatusCode::eStatusFileError, outcome.status);
  outcome = Capture([&] { TNamespacePopulator::PopulateFromDirectory(ns, dir.file("nodir")); });
  EXPECT_EQ(TTAVIXStatusCode::eStatusFileNotFound, outcome.status);
}

// The schema directory's files are opened from the directory listed: a link
// among them is refused at its name, not followed.
TEST(NamespacePopulator, ALinkInTheSchemaDirectoryIsRefused) {
  tavixtest::TempDir dir;
  ASSERT_EQ(0, ::mkdir(dir.file("schema").c_str(), 0700));
  // The target of the link is a complete and valid document outside the schema directory.
  // Following the link would therefore load without complaint, and the refusal can have no cause
  // other than the link.
  ASSERT_TRUE(tavixtest::WriteFile(dir.file("elsewhere.xml"), Write(MakeSampleNamespace())));
  ASSERT_EQ(0, ::symlink(dir.file("elsewhere.xml").c_str(), dir.file("schema/a.xml").c_str()));
  boost::shared_ptr<ICIMNamespace> ns = TCIMRepository::AllocateNamespace();
  const TOutcome outcome = Capture([&] { TNamespacePopulator::PopulateFromDirectory(ns, dir.file("schema")); });
  EXPECT_EQ(TTAVIXStatusCode::eStatusFileError, outcome.status);
  EXPECT_NE(std::string::npos,
            outcome.errors.find("'" + dir.file("schema/a.xml") + "': a symbolic link, not a regular file"))
      << outcome.errors;
}

// A cut file must not pass as a shorter but valid one. Compressed input that ends early is
// reported as a file error, with the file's name in the log; plain input that ends early is a
// parse error, since there it is the XML that is incomplete.
TEST(NamespacePopulator, TruncatedInputIsRefused) {
  const std::string document = Write(MakeSampleNamespace());
  tavixtest::TempDir dir;
  ASSERT_TRUE(WriteGzip(dir.file("whole.xml.gz"), document));
  const std::string gz = tavixtest::ReadFile(dir.file("whole.xml.gz"));
  // Cut inside the deflate data, and just before the trailer: in the second
  // case the whole document decompresses but its check sum is missing.
  for (size_t keep : {gz.size() / 2, gz.size() - 8, gz.size() - 1}) {
    // The gzip trailer is eight bytes, a check sum of four and a length of four. Keeping all but
    // eight removes it whole, keeping all but one leaves the length one byte short. In both cases
    // the XML itself arrives complete, so a reader that stopped at the closing CIM tag without
    // reading on to the end of the stream would miss the damage.
    ASSERT_TRUE(tavixtest::WriteFile(dir.file("cut.xml.gz"), gz.substr(0, keep)));
    boost::shared_ptr<ICIMNamespace> ns = TCIMRepository::AllocateNamespace();
    const TOutcome outcome = Capture([&] { TNamespacePopulator::PopulateFromXMLFile(ns, dir.file("cut.xml.gz")); });
    EXPECT_EQ(TTAVIXStatusCode::eStatusFileError, outcome.status) << keep;
    EXPECT_NE(std::string::npos, outcome.errors.find("cut.xml.gz")) << outcome.errors;
  }
  // The plain form cut short is not a complete document.
  const TOutcome plain = LoadText(document.substr(0, document.size() / 2));
  EXPECT_EQ(TTAVIXStatusCode::eStatusParseError, plain.status);
}

// One document to be refused. The name becomes part of the gtest test name, so it must be unique
// in the table and made of letters, digits and underscores.
struct TBadCase {
  const char* name;
  std::string document;
  std::string logged; // part of the Error entry
};

class NamespacePopulatorBad : public ::testing::TestWithParam<TBadCase> {};

// Each refusal has to say where it happened as well as why: the log entry must contain the file
// name and a line number besides the reason. Somebody with a faulty schema file has nothing else
// to find the place by.
TEST_P(NamespacePopulatorBad, RefusedWithParseErrorAndLogged) {
  const TOutcome outcome = LoadText(GetParam().document);
  EXPECT_EQ(TTAVIXStatusCode::eStatusParseError, outcome.status);
  EXPECT_NE(std::string::npos, outcome.errors.find("doc.xml")) << outcome.errors;
  EXPECT_NE(std::string::npos, outcome.errors.find("line ")) << outcome.errors;
  EXPECT_NE(std::string::npos, outcome.errors.find(GetParam().logged)) << outcome.errors;
}

// Most entries are valid documents with one thing wrong, built from ClassA and InstanceA, so that
// the reason expected is the first one the reader meets. For example,
// class_defined_twice_differently repeats A with Count as uint16 instead of uint32, and
// property_twice gives id after Id, which shows that property names are compared without regard to
// case. Instances stand in a second DECLGROUP, after the classes they need.
INSTANTIATE_TEST_SUITE_P(
    Table, NamespacePopulatorBad,
    ::testing::Values(
        TBadCase{"malformed_xml", Document("<VALUE.OBJECT>\n<CLASS NAME=\"A\">\n</VALUE.OBJECT>\n"), "mismatched tag"},
        TBadCase{"not_cim", "<?xml version=\"1.0\"?>\n<html/>\n", "unexpected element html"},
        TBadCase{"unknown_class_in_instance", Document("</DECLGROUP>\n<DECLGROUP>\n" + InstanceA("x")),
                 "unknown class 'A'"},
        TBadCase{"undefined_superclass",
                 Document("<VALUE.OBJECT>\n<CLASS NAME=\"B\" SUPERCLASS=\"Nowhere\">\n</CLASS>\n</VALUE.OBJECT>\n"),
                 "class 'B': superclass 'Nowhere' is not defined"},
        TBadCase{"class_defined_twice_differently", Document(kKeyDecl + ClassA() + ClassA("uint16")),
                 "class 'A' is defined twice"},
        TBadCase{"undeclared_property",
                 Document(kKeyDecl + ClassA() + "</DECLGROUP>\n<DECLGROUP>\n" +
                          InstanceA("x", "<PROPERTY NAME=\"Nope\" TYPE=\"string\">\n</PROPERTY>\n")),
                 "class 'A' has no property 'Nope'"},
        TBadCase{
            "value_of_wrong_type",
            Document(kKeyDecl + ClassA() + "</DECLGROUP>\n<DECLGROUP>\n" +
                     InstanceA("x", "<PROPERTY NAME=\"Count\" TYPE=\"uint32\">\n<VALUE>-5</VALUE>\n</PROPERTY>\n")),
            "'-5' is not a valid uint32"},
        TBadCase{"same_instance_twice",
                 Document(kKeyDecl + ClassA() + "</DECLGROUP>\n<DECLGROUP>\n" + InstanceA("x") + InstanceA("x")),
                 "is there already"},
        TBadCase{"key_name_no_path_can_hold",
                 Document(kKeyDecl + tavixtest::Fill(ClassA(), "\"Id\"", "\"I d\"") + "</DECLGROUP>\n<DECLGROUP>\n" +
                          tavixtest::Fill(InstanceA("x"), "\"Id\"", "\"I d\"")),
                 "no object path can hold the names of the class 'A' and its keys"},
        TBadCase{"referenced_class_name_no_path_can_hold",
                 Document(kKeyDecl + ClassA() +
                          "<VALUE.OBJECT>\n<CLASS NAME=\"L\">\n"
                          "<PROPERTY.REFERENCE NAME=\"To\" REFERENCECLASS=\"A\">\n</PROPERTY.REFERENCE>\n"
                          "</CLASS>\n</VALUE.OBJECT>\n</DECLGROUP>\n<DECLGROUP>\n<VALUE.OBJECT>\n"
                          "<INSTANCE CLASSNAME=\"L\">\n<PROPERTY.REFERENCE NAME=\"To\">\n<VALUE.REFERENCE>\n"
                          "<INSTANCENAME CLASSNAME=\"A.B\">\n</INSTANCENAME>\n</VALUE.REFERENCE>\n"
                          "</PROPERTY.REFERENCE>\n</INSTANCE>\n</VALUE.OBJECT>\n"),
                 "no object path can hold the class name 'A.B'"},
        TBadCase{"property_twice",
                 Document(kKeyDecl + ClassA() + "</DECLGROUP>\n<DECLGROUP>\n" +
                          InstanceA("x", "<PROPERTY NAME=\"id\" TYPE=\"string\">\n<VALUE>y</VALUE>\n</PROPERTY>\n")),
                 "given twice"},
        TBadCase{"unknown_type",
                 Document("<QUALIFIER.DECLARATION NAME=\"Q\" TYPE=\"uint7\">\n<SCOPE/>\n</QUALIFIER.DECLARATION>\n"),
                 "unknown type 'uint7'"},
        TBadCase{"text_out_of_place", Document("stray text\n"), "unexpected text"},
        TBadCase{"second_document", Document("") + Document(""), "junk after document element"},
        TBadCase{"entity_declaration",
                 "<?xml version=\"1.0\"?>\n<!DOCTYPE CIM [<!ENTITY a \"aaaaaaaaaa\">]>\n<CIM>&a;</CIM>\n", ""}),
    [](const ::testing::TestParamInfo<TBadCase>& info) { return std::string(info.param.name); });

// A chain of references nested depth levels deep, stored plain or compressed. The name again
// becomes part of the test name.
struct TDepthCase {
  const char* name;
  unsigned depth;
  bool gzip;
};

class NamespacePopulatorDepth : public ::testing::TestWithParam<TDepthCase> {};

// Up to and including kMaxReferenceDepth the document must load and keep every level; one level
// more must be refused with a parse error. References hold references as keys, so without a limit
// a small compressed file could drive the nesting as deep as it liked.
TEST_P(NamespacePopulatorDepth, ReferencesNestUpToTheLimit) {
  const TDepthCase& c = GetParam();
  const std::string document = tavixtest::NestedReferencesDocument(c.depth);
  tavixtest::TempDir dir;
  const std::string path = dir.file(c.gzip ? "deep.xml.gz" : "deep.xml");
  ASSERT_TRUE(c.gzip ? WriteGzip(path, document) : tavixtest::WriteFile(path, document));
  boost::shared_ptr<ICIMNamespace> ns = TCIMRepository::AllocateNamespace();
  const TOutcome outcome = Capture([&] { TNamespacePopulator::PopulateFromXMLFile(ns, path); });
  if (c.depth <= TCIMSaxReader::kMaxReferenceDepth) {
    EXPECT_EQ(0, outcome.status) << outcome.errors;
    boost::shared_ptr<ICIMInstance> instance = OnlyInstance(ns, "R");
    ASSERT_TRUE(instance);
    // Walks the chain down: each level names the next.
    TCIMReference ref = static_cast<TCIMReference>(instance->GetProperty("Next")->GetValue());
    // With a depth of 3 the loop checks the Ids 1 and 2, stepping down after each, and leaves ref
    // at the innermost reference. The check after the loop finds Id 3 there and no further Next,
    // so a chain that is too short or too long fails as well.
    for (unsigned level = 1; level < c.depth; ++level) {
      EXPECT_EQ(std::to_string(level), static_cast<std::string>(ref.GetKeyValue("Id")));
      ref = static_cast<TCIMReference>(ref.GetKeyValue("Next"));
    }
    EXPECT_EQ(std::to_string(c.depth), static_cast<std::string>(ref.GetKeyValue("Id")));
    EXPECT_FALSE(ref.HasKey("Next"));
    // And the writer gives the same document back.
    EXPECT_EQ(Write(ns), Write(Load(path)));
    return;
  }
  EXPECT_EQ(TTAVIXStatusCode::eStatusParseError, outcome.status);
  // The refusal comes at the opening tag of the first level too many.
  const size_t line = 23 + 7 * (TCIMSaxReader::kMaxReferenceDepth - 1) + 7;
  // The line expected is 23 plus 7 times the limit, so it would be 93 if the limit were 10. The
  // depth of the document does not enter into it: one level too many and a hundred thousand levels
  // are both refused at the same line, which shows that the reader stops at the first excess level
  // instead of reading the rest.
  const std::string why = "reference nested too deeply at line " + std::to_string(line) + " (more than " +
                          std::to_string(TCIMSaxReader::kMaxReferenceDepth) + " levels)";
  EXPECT_NE(std::string::npos, outcome.errors.find(path + "': " + why)) << outcome.errors;
}

// The table is tied to the reader's own constant, so raising or lowering the limit moves the cases
// at the boundary along with it.
const unsigned kLimit = TCIMSaxReader::kMaxReferenceDepth;

// The cases sit on both sides of the boundary, each plain and compressed. The deepest document is
// tried in compressed form, where a very repetitive text takes little room on disk.
INSTANTIATE_TEST_SUITE_P(Table, NamespacePopulatorDepth,
                         ::testing::Values(TDepthCase{"one", 1, false}, TDepthCase{"one_gzip", 1, true},
                                           TDepthCase{"limit", kLimit, false}, TDepthCase{"limit_gzip", kLimit, true},
                                           TDepthCase{"beyond", kLimit + 1, false},
                                           TDepthCase{"beyond_gzip", kLimit + 1, true},
                                           TDepthCase{"far_beyond_gzip", 100000, true}),
                         [](const ::testing::TestParamInfo<TDepthCase>& info) { return std::string(info.param.name); });

// Each depth up to the limit, in both forms the reader takes: the reference
// elements of a PROPERTY.REFERENCE, and path text in an array of references
// (the class types the keys back). Written and read back, the references
// and the documents are equal, and the instance is found by its own path.
TEST(NamespacePopulator, NestedReferenceKeysRoundTripAtEveryDepth) {
  // Every depth is tried, not just the ends of the range, with namespaces of its own so that the
  // classes and instances of one round cannot clash with those of the next.
  for (unsigned depth = 1; depth <= TCIMSaxReader::kMaxReferenceDepth; ++depth) {
    SCOPED_TRACE(depth);
    const std::string document = tavixtest::NestedReferencesDocument(depth);
    // Goes through the file reader into a namespace that is dropped, just for its status. The
    // namespace examined below is filled by the helper from the same text.
    ASSERT_EQ(0, LoadText(document).status);
    boost::shared_ptr<ICIMNamespace> ns = TCIMRepository::AllocateNamespace();
    tavixtest::AddCimXml(ns, document);
    boost::shared_ptr<ICIMInstance> instance = OnlyInstance(ns, "R");
    ASSERT_TRUE(instance);
    const TCIMValue next = instance->GetProperty("Next")->GetValue();
    // The bound checked next grows by 30 bytes a level: at depth 3 the path must be shorter than
    // 130 bytes. A notation that quoted each nested path inside the one around it would have to
    // escape the escapes again at each level and would soon outgrow it.
    const std::string path = instance->GetReference().GetPath();
    // Each level adds its few bytes.
    EXPECT_LT(path.size(), 40u + 30u * depth) << path;

    boost::shared_ptr<ICIMClass> cls = ns->GetClass("R");
    // Parsing the path yields keys without the class at hand. That the instance is found
    // nevertheless shows that the lookup gives them the declared types before comparing; nested
    // references and numbers would otherwise differ from the stored keys.
    boost::shared_ptr<ICIMInstance> found = cls->GetInstance(TCIMReference::ParsePath(path), TContextMap());
    ASSERT_TRUE(found);
    EXPECT_EQ(path, found->GetReference().GetPath());

    // The same reference as path text in an array.
    std::string escaped;
    // Escapes the characters that matter in element content and the quote, which the writer also
    // escapes. The & must be handled character by character like this: replacing in several passes
    // over the whole text could escape the ampersands of entities just inserted.
    for (char c : next.ToString(10)) {
      if (c == '"')
        escaped += "&quot;";
      else if (c == '&' || c == '<')
        escaped += c == '&' ? "&amp;" : "&lt;";
      else
        escaped += c;
    }
    // Adds the class H and its one instance to the namespace that already holds the chain, so the
    // path text can be resolved against the same class R.
    tavixtest::AddCimXml(ns, LinksDocument({escaped}));
    const std::vector<TCIMValue> links =
        static_cast<std::vector<TCIMValue>>(OnlyInstance(ns, "H")->GetProperty("Links")->GetValue());
    ASSERT_EQ(1u, links.size());
    EXPECT_EQ(next.ToString(10), links[0].ToString(10));
    // Equal text does not prove equal references, because a number and a string may print alike.
    // Comparing the references themselves covers the keys as the model holds them.
    EXPECT_EQ(static_cast<TCIMReference>(next), static_cast<TCIMReference>(links[0]));

    // Written and read back: the same document.
    tavixtest::TempDir dir;
    ASSERT_TRUE(tavixtest::WriteFile(dir.file("again.xml"), Write(ns)));
    EXPECT_EQ(Write(ns), Write(Load(dir.file("again.xml"))));
  }
}

// Arrays of references hold path texts; files written by earlier versions
// quoted the reference keys of the outermost level. Both forms read as the
// same reference.
TEST(NamespacePopulator, PathTextsOfFilesWrittenBeforeReadAsTheSameReference) {
  boost::shared_ptr<ICIMNamespace> ns = TCIMRepository::AllocateNamespace();
  tavixtest::AddCimXml(ns, tavixtest::NestedReferencesDocument(3));
  const TCIMValue next = OnlyInstance(ns, "R")->GetProperty("Next")->GetValue();
  // Three levels in the present notation: each nested reference stands in parentheses and its
  // quotes need no backslash. The &quot; entities are XML escaping and are gone once the parser
  // has read the text.
  const std::string now = "R.Id=&quot;1&quot;,Next=(R.Id=&quot;2&quot;,Next=(R.Id=&quot;3&quot;))";
  // The same chain in the older notation. The value of the outermost Next is a quoted string, so
  // the quotes within it carry a backslash, while the third level is in parentheses already. A
  // reader has to undo one level of quoting and then parse what is left as a path.
  const std::string before = "R.Id=&quot;1&quot;,Next=&quot;R.Id=\\&quot;2\\&quot;,Next=(R.Id=\\&quot;3\\&quot;)&quot;";
  tavixtest::AddCimXml(ns, LinksDocument({now, before}));
  const std::vector<TCIMValue> links =
      static_cast<std::vector<TCIMValue>>(OnlyInstance(ns, "H")->GetProperty("Links")->GetValue());
  ASSERT_EQ(2u, links.size());
  for (const TCIMValue& link : links) {
    // Printed again, both links have the present notation, so writing a namespace read from an old
    // file brings its paths to the new form.
    EXPECT_EQ("R.Id=\"1\",Next=(R.Id=\"2\",Next=(R.Id=\"3\"))", link.ToString(10));
    EXPECT_EQ(static_cast<TCIMReference>(next), static_cast<TCIMReference>(link));
    // Steps down to the reference with Id 2 and asks for the type of its own Next. Were the inner
    // path kept as a string, the outer comparison could not be relied on for deeper levels; the
    // type must be a reference there too.
    const TCIMReference second = static_cast<TCIMReference>(static_cast<TCIMReference>(link).GetKeyValue("Next"));
    EXPECT_EQ(TType::eReference, second.GetKeyValue("Next").GetType().GetCode());
  }
}

TEST(NamespacePopulator, RepeatedDefinitionsThatAreIdenticalAreSkipped) {
  boost::shared_ptr<ICIMNamespace> ns = TCIMRepository::AllocateNamespace();
  const std::string schema = Document(kKeyDecl + ClassA());
  // Both loads go into one namespace, as happens when the same definitions arrive in two files.
  // The second has to succeed without adding anything, which the count of root classes confirms.
  EXPECT_EQ(0, LoadText(schema, ns).status);
  EXPECT_EQ(0, LoadText(schema, ns).status);
  std::vector<boost::shared_ptr<ICIMClass>> roots;
  ns->EnumerateRootClasses(TAddToVectorCallback<ICIMClass>(roots));
  EXPECT_EQ(1u, roots.size());
  // A qualifier declaration with another default is not the same.
  const TOutcome changed =
      LoadText(Document("<QUALIFIER.DECLARATION NAME=\"Key\" TYPE=\"boolean\" OVERRIDABLE=\"false\">\n"
                        "<SCOPE PROPERTY=\"true\" REFERENCE=\"true\"/>\n<VALUE>true</VALUE>\n"
                        "</QUALIFIER.DECLARATION>\n"),
               ns);
  // The second declaration differs from the first in its default alone, true instead of false.
  // That is enough to refuse it, since skipping it silently would leave classes with a default
  // their file did not ask for.
  EXPECT_EQ(TTAVIXStatusCode::eStatusParseError, changed.status);
  EXPECT_NE(std::string::npos, changed.errors.find("qualifier 'Key' is declared twice")) << changed.errors;
}

TEST(NamespacePopulator, UndeclaredQualifierKeepsItsTypeAndFlavors) {
  boost::shared_ptr<ICIMNamespace> ns = TCIMRepository::AllocateNamespace();
  // The document leaves out kKeyDecl on purpose: no qualifier used here is declared anywhere. The
  // reader must then take type and flavors from each use.
  const TOutcome outcome = LoadText(
      Document("<VALUE.OBJECT>\n<CLASS NAME=\"A\">\n"
               "<QUALIFIER NAME=\"Version\" TYPE=\"string\" TOSUBCLASS=\"false\">\n<VALUE>2.1</VALUE>\n</QUALIFIER>\n"
               "<QUALIFIER NAME=\"Provider\" TYPE=\"string\">\n<VALUE>libsystem</VALUE>\n</QUALIFIER>\n"
               "<PROPERTY NAME=\"Id\" TYPE=\"string\">\n"
               "<QUALIFIER NAME=\"Key\" TYPE=\"boolean\">\n<VALUE>true</VALUE>\n</QUALIFIER>\n"
               "<QUALIFIER NAME=\"Values\" TYPE=\"string\">\n<VALUE.ARRAY>\n<VALUE>x</VALUE>\n</VALUE.ARRAY>\n"
               "</QUALIFIER>\n</PROPERTY>\n</CLASS>\n</VALUE.OBJECT>\n"),
      ns);
  ASSERT_EQ(0, outcome.status) << outcome.errors;
  boost::shared_ptr<ICIMClass> cls = ns->GetClass("A");
  boost::shared_ptr<const ICIMQualifier> version = cls->GetQualifier("Version");
  EXPECT_EQ(TType::eString, version->GetType().GetCode());
  // TOSUBCLASS="false" takes away the passing on to subclasses and leaves the qualifier
  // overridable. Provider says nothing about flavors and gets the default ones.
  EXPECT_EQ(ICIMQualifierDecl::eFlavorOverridable, version->GetFlavor());
  EXPECT_EQ(ICIMQualifierDecl::eFlavorDefault, cls->GetQualifier("Provider")->GetFlavor());
  EXPECT_TRUE(cls->GetPropertyDecl("Id")->IsKey());
  // The TYPE attribute says string and nothing more; that the qualifier is an array follows from
  // its value being a VALUE.ARRAY.
  EXPECT_TRUE(cls->GetPropertyDecl("Id")->GetQualifier("Values")->IsArray());
  // Nothing was declared on the way.
  int declarations = 0;
  // The lambda counts and then returns true by way of the comma operator. A count of zero shows
  // that using an undeclared qualifier does not add a declaration, which would otherwise appear in
  // the next file written.
  ns->EnumerateQualifierDecls([&](boost::shared_ptr<ICIMQualifierDecl>) { return ++declarations, true; });
  EXPECT_EQ(0, declarations);
}

// Root classes are written in the order they were added: an association
// may come before a class it refers to.
TEST(NamespacePopulator, ReferenceToAClassDefinedLater) {
  // The text is laid out exactly as the writer would do it, down to the attribute order and line
  // breaks, because it is compared with the output byte for byte further down. The association L
  // comes first and refers to A, and its instance also precedes the instance of A that it names,
  // so neither reference can be resolved at the moment it is read.
  const std::string text =
      Document(std::string(kKeyDecl) +
               "<VALUE.OBJECT>\n<CLASS NAME=\"L\">\n<PROPERTY.REFERENCE REFERENCECLASS=\"A\" NAME=\"To\">\n"
               "<QUALIFIER NAME=\"Key\" TYPE=\"boolean\" OVERRIDABLE=\"false\">\n<VALUE>true</VALUE>\n</QUALIFIER>\n"
               "</PROPERTY.REFERENCE>\n</CLASS>\n</VALUE.OBJECT>\n" +
               ClassA() + "</DECLGROUP>\n<DECLGROUP>\n" +
               "<VALUE.OBJECT>\n<INSTANCE CLASSNAME=\"L\">\n<PROPERTY.REFERENCE REFERENCECLASS=\"A\" NAME=\"To\">\n"
               "<VALUE.REFERENCE>\n<INSTANCENAME CLASSNAME=\"A\">\n<KEYBINDING NAME=\"Id\">\n"
               "<KEYVALUE VALUETYPE=\"string\">x</KEYVALUE>\n</KEYBINDING>\n</INSTANCENAME>\n</VALUE.REFERENCE>\n"
               "</PROPERTY.REFERENCE>\n</INSTANCE>\n</VALUE.OBJECT>\n" +
               InstanceA("x"));
  boost::shared_ptr<ICIMNamespace> ns = TCIMRepository::AllocateNamespace();
  const TOutcome outcome = LoadText(text, ns);
  ASSERT_EQ(0, outcome.status) << outcome.errors;
  // Equality of the whole text shows that the order of the classes was kept too: a reader that
  // moved A to the front to resolve the reference would fail here.
  EXPECT_EQ(text, Write(ns));
  EXPECT_EQ("A", ns->GetClass("L")->GetPropertyDecl("To")->GetReferencedClass()->GetName());
}

TEST(NamespacePopulator, DirectoryLoadsInFileNameOrder) {
  tavixtest::TempDir dir;
  // 20_ builds on 10_; readdir order is not name order on every file system.
  ASSERT_TRUE(tavixtest::WriteFile(
      dir.file("20_sub.xml"),
      Document("<VALUE.OBJECT>\n<CLASS NAME=\"B\" SUPERCLASS=\"A\">\n</CLASS>\n</VALUE.OBJECT>\n")));
  // Created after 20_sub.xml, so neither the order of creation nor a directory listing in that
  // order gives the right result by accident. Loading B first would fail, as its superclass A
  // would be undefined.
  ASSERT_TRUE(tavixtest::WriteFile(dir.file("10_base.xml"), Document(kKeyDecl + ClassA())));
  // Its contents are not XML, so reading it would end in a parse error; the load succeeding shows
  // that the .txt file is passed over.
  ASSERT_TRUE(tavixtest::WriteFile(dir.file("05_notes.txt"), "not a schema file"));
  boost::shared_ptr<ICIMNamespace> ns = TCIMRepository::AllocateNamespace();
  // The classes are returned in the order they were defined, base before derived, which is what
  // the two name checks rely on.
  std::vector<boost::shared_ptr<ICIMClass>> classes = TNamespacePopulator::PopulateFromDirectory(ns, dir.path());
  ASSERT_EQ(2u, classes.size());
  EXPECT_EQ("A", classes[0]->GetName());
  EXPECT_EQ("B", classes[1]->GetName());
}

namespace {

// The update-index dialect. Synthetic documents; the definitions are the
// plug-in's, plus a number ("Priority") that only these tests declare.
std::string KQProperty(const char* name, const char* type, bool key = false, bool array = false) {
  // The array flag selects the element name and must be applied to the opening and closing tag
  // alike. KQProperty("Priority", "uint16") gives a PROPERTY element with the NAME and TYPE
  // attributes and nothing inside; with key set, a Key qualifier goes in between.
  std::string text =
      std::string("<PROPERTY") + (array ? ".ARRAY" : "") + " NAME=\"" + name + "\" TYPE=\"" + type + "\">\n";
  if (key)
    text += "<QUALIFIER NAME=\"Key\" TYPE=\"boolean\" OVERRIDABLE=\"false\">\n<VALUE>true</VALUE>\n</QUALIFIER>\n";
  return text + "</PROPERTY" + (array ? ".ARRAY" : "") + ">\n";
}

// Builds a new namespace on each call, holding the class that index packages are read into and no
// instances. PackageID is its key and applicableMachineTypes its one array; Priority is there to
// test the conversion of numbers.
boost::shared_ptr<ICIMNamespace> KQTarget() {
  return tavixtest::NamespaceFromCimXml(
      "<DECLGROUP>\n" + std::string(kKeyDecl) + "<VALUE.OBJECT>\n<CLASS NAME=\"QORVUM_SystemUpdateElement\">\n" +
      KQProperty("PackageID", "string", true) + KQProperty("description", "string") + KQProperty("Version", "string") +
      KQProperty("applicableMachineTypes", "string", false, true) + KQProperty("Priority", "uint16") +
      "</CLASS>\n</VALUE.OBJECT>\n</DECLGROUP>\n");
}

// What a read of an index left behind: the status and log from Capture, the reader's own line and
// message, and the packages that reached the namespace, which may be some even when the read
// failed.
struct TKQOutcome {
  TOutcome outcome;
  unsigned int line = 0;
  std::string reason;
  std::vector<boost::shared_ptr<ICIMInstance>> packages;
};

// The default argument is evaluated on each call, so tests that pass no namespace do not see each
// other's packages. The reader is told the document's name and switched to the index dialect
// before Parse; the name is what the log entries are checked for.
TKQOutcome ReadKQ(std::string text, boost::shared_ptr<ICIMNamespace> ns = KQTarget()) {
  TCIMSaxReader reader(ns);
  reader.SetDocumentName("index.xml");
  reader.SetKQ402Mode();
  TKQOutcome result;
  result.outcome = Capture([&] { reader.Parse(text); });
  // Line and message are taken from the reader after Capture has swallowed the exception, so they
  // are available for refused documents as well. On success the message and line are simply copied
  // along.
  result.line = reader.GetErrorLine();
  result.reason = reader.GetErrorMessage();
  // An index holds packages and defines no classes, so the list of collected classes has to stay
  // empty whether or not the read succeeded.
  EXPECT_TRUE(reader.GetClassesCollected().empty());
  // GetClass throws when the namespace lacks the class, which is the situation one of the tests
  // sets up on purpose. The list of packages then stays empty and the outcome recorded above is
  // still returned.
  try {
    ns->GetClass("QORVUM_SystemUpdateElement")
        ->EnumerateInstances(TAddToVectorCallback<ICIMInstance>(result.packages), false);
  } catch (const TTAVIXException&) {
  }
  return result;
}

std::string KQIndex(const std::string& packages, const std::string& version = "4.02") {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<KQINDEX VERSION=\"" + version + "\">\n" + packages +
         "</KQINDEX>\n";
}

// Gives a property a form the tables can state as a plain string: a null reads "(null)", a scalar
// is printed as it is, and each array element is followed by a bar. An array of a and b therefore
// gives "a|b|", with a bar at the end too, so that the number of elements is visible.
std::string Text(const boost::shared_ptr<ICIMInstance>& instance, const char* name) {
  const TCIMValue value = instance->GetProperty(name)->GetValue();
  if (value.IsNull())
    return "(null)";
  if (!value.IsArray())
    return value.ToString(10);
  std::string text;
  for (const TCIMValue& element : value.GetArrayElements())
    text += element.ToString(10) + "|";
  return text;
}

// Every document in this table must hold exactly one package and give it the ID p1, since the test
// checks both before it looks at the property named here.
struct TKQReadCase {
  const char* name;
  std::string document;
  const char* property;
  const char* expected; // the property's text; arrays as "a|b|"
};

// gtest finds this overload by the type of its argument and uses it to print the parameter.
// Without it the test listing would show the raw bytes of the struct.
void PrintTo(const TKQReadCase& c, std::ostream* os) { *os << c.name; }

class KQ402Read : public ::testing::TestWithParam<TKQReadCase> {};

// The count is an ASSERT because the checks after it take the first package. The ID is checked in
// each case so that a mistake in one property's handling cannot hide one in the key's.
TEST_P(KQ402Read, ReadsThePackage) {
  const TKQReadCase& c = GetParam();
  const TKQOutcome result = ReadKQ(c.document);
  ASSERT_EQ(0, result.outcome.status) << result.outcome.errors;
  ASSERT_EQ(1u, result.packages.size());
  EXPECT_EQ("p1", Text(result.packages[0], "PackageID"));
  EXPECT_EQ(c.expected, Text(result.packages[0], c.property));
}

const std::string kBios = "<PACKAGE ID=\"p1\">\n<PROPERTY NAME=\"Version\">bios-[1.05]-</PROPERTY>\n</PACKAGE>\n";

// The version cases show that the parts are compared as numbers: 10.00 is accepted although as
// text it sorts before 4.02. The case with the character references expects &#233; as the UTF-8
// bytes c3 a9 and the blank from &#x20; to be kept. Text of a scalar is taken whole, including
// double blanks and the newline before the closing tag.
INSTANTIATE_TEST_SUITE_P(
    CIMSaxReader, KQ402Read,
    ::testing::Values(
        TKQReadCase{"Version402", KQIndex(kBios), "Version", "bios-[1.05]-"},
        TKQReadCase{"Version410", KQIndex(kBios, "4.10"), "Version", "bios-[1.05]-"},
        TKQReadCase{"Version1000", KQIndex(kBios, "10.00"), "Version", "bios-[1.05]-"},
        TKQReadCase{"ScalarKeepsItsBlanks",
                    KQIndex("<PACKAGE ID=\"p1\"><PROPERTY NAME=\"description\"> Flash  BIOS\n</PROPERTY></PACKAGE>"),
                    "description", " Flash  BIOS\n"},
        TKQReadCase{"Array",
                    KQIndex("<PACKAGE ID=\"p1\">\n<PROPERTY.ARRAY NAME=\"applicableMachineTypes\">\n"
                            "<VALUE>-[QI01]-</VALUE>\n<VALUE>-[QX01]-</VALUE>\n</PROPERTY.ARRAY>\n</PACKAGE>\n"),
                    "applicableMachineTypes", "-[QI01]-|-[QX01]-|"},
        TKQReadCase{"EmptyProperty", KQIndex("<PACKAGE ID=\"p1\"><PROPERTY NAME=\"description\"></PROPERTY></PACKAGE>"),
                    "description", ""},
        TKQReadCase{
            "CharacterReference",
            KQIndex("<PACKAGE ID=\"p1\"><PROPERTY NAME=\"description\">A&#x20;&#233;&amp;</PROPERTY></PACKAGE>"),
            "description", "A \xc3\xa9&"},
        TKQReadCase{"Number", KQIndex("<PACKAGE ID=\"p1\"><PROPERTY NAME=\"Priority\">36</PROPERTY></PACKAGE>"),
                    "Priority", "36"},
        TKQReadCase{"UnsetStaysNull", KQIndex(kBios), "description", "(null)"}),
    [](const ::testing::TestParamInfo<TKQReadCase>& info) { return std::string(info.param.name); });

// The reason is searched for within the message, while the line has to match exactly. Names become
// test names.
struct TKQRefusalCase {
  const char* name;
  std::string document;
  const char* reason; // part of the message
  unsigned int line;
};

void PrintTo(const TKQRefusalCase& c, std::ostream* os) { *os << c.name; }

class KQ402Refusal : public ::testing::TestWithParam<TKQRefusalCase> {};

// Checks the reader's own message and the log separately: the reason is looked for in the former,
// the document's name in the latter. The exact line guards against positions that drift when text
// is buffered before it is judged.
TEST_P(KQ402Refusal, FailsWithReasonAndLine) {
  const TKQRefusalCase& c = GetParam();
  const TKQOutcome result = ReadKQ(c.document);
  EXPECT_EQ(TTAVIXStatusCode::eStatusParseError, result.outcome.status);
  EXPECT_NE(std::string::npos, result.reason.find(c.reason)) << result.reason;
  EXPECT_NE(std::string::npos, result.outcome.errors.find("index.xml")) << result.outcome.errors;
  EXPECT_EQ(c.line, result.line);
}

// Must stay identical to the first line KQIndex writes. The case BareDoctype cuts that many
// characters off an index and puts this line and a DOCTYPE in front of the rest.
const std::string kXmlDecl = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";

INSTANTIATE_TEST_SUITE_P(
    CIMSaxReader, KQ402Refusal,
    ::testing::Values(
        // Documents of the CIM-XML layout are not update indexes.
        TKQRefusalCase{"KQ402ModeIsOnlyAHook", "<index><package/></index>", "root is index", 1},
        TKQRefusalCase{"NoVersion", kXmlDecl + "<KQINDEX>\n</KQINDEX>\n", "lacks the attribute VERSION", 2},
        TKQRefusalCase{"Version401", KQIndex(kBios, "4.01"), "index version 4.01 is older than 4.02", 2},
        TKQRefusalCase{"Version310", KQIndex(kBios, "3.10"), "index version 3.10 is older than 4.02", 2},
        TKQRefusalCase{"OneDigitMinor", KQIndex(kBios, "4.2"), "is not <major>.<minor>", 2},
        TKQRefusalCase{"FourDigitMajor", KQIndex(kBios, "1000.00"), "is not <major>.<minor>", 2},
        TKQRefusalCase{"BareDoctype", kXmlDecl + "<!DOCTYPE KQINDEX>\n" + KQIndex(kBios).substr(kXmlDecl.size()),
                       "DOCTYPE", 2},
        TKQRefusalCase{"EntityBomb",
                       kXmlDecl +
                           "<!DOCTYPE KQINDEX [\n<!ENTITY a \"aaaaaaaaaa\">\n<!ENTITY b \"&a;&a;&a;&a;&a;&a;\">\n"
                           "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;\">\n]>\n<KQINDEX VERSION=\"4.02\">&c;</KQINDEX>\n",
                       "DOCTYPE", 2},
        TKQRefusalCase{"SystemEntity",
                       kXmlDecl + "<!DOCTYPE KQINDEX [<!ENTITY s SYSTEM \"file:///etc/passwd\">]>\n"
                                  "<KQINDEX VERSION=\"4.02\">&s;</KQINDEX>\n",
                       "DOCTYPE", 2},
        TKQRefusalCase{"UnknownElement", KQIndex("<PACKAGE ID=\"p1\">\n<FILE/>\n</PACKAGE>\n"),
                       "unexpected element FILE", 4},
        TKQRefusalCase{"UnknownRootChild", KQIndex("<PROPERTY NAME=\"Version\">x</PROPERTY>\n"),
                       "unexpected element PROPERTY", 3},
        TKQRefusalCase{"UnknownAttribute", KQIndex("<PACKAGE ID=\"p1\" KIND=\"x\">\n</PACKAGE>\n"),
                       "takes no attribute KIND", 3},
        TKQRefusalCase{"UnknownRootAttribute", kXmlDecl + "<KQINDEX VERSION=\"4.02\" X=\"1\">\n</KQINDEX>\n",
                       "takes no attribute X", 2},
        TKQRefusalCase{"UndeclaredProperty",
                       KQIndex("<PACKAGE ID=\"p1\">\n<PROPERTY NAME=\"size\">1</PROPERTY>\n</PACKAGE>\n"),
                       "has no property 'size'", 4},
        TKQRefusalCase{"KeyAsProperty",
                       KQIndex("<PACKAGE ID=\"p1\">\n<PROPERTY NAME=\"PackageID\">p2</PROPERTY>\n</PACKAGE>\n"),
                       "PackageID", 4},
        TKQRefusalCase{
            "ArrayForScalar",
            KQIndex("<PACKAGE ID=\"p1\">\n<PROPERTY.ARRAY NAME=\"Version\"><VALUE>1</VALUE></PROPERTY.ARRAY>\n"
                    "</PACKAGE>\n"),
            "is not an array", 4},
        TKQRefusalCase{"ScalarForArray",
                       KQIndex("<PACKAGE ID=\"p1\">\n<PROPERTY NAME=\"applicableMachineTypes\">-[QI01]-</PROPERTY>\n"
                               "</PACKAGE>\n"),
                       "is an array", 4},
        TKQRefusalCase{"PropertyTwice",
                       KQIndex("<PACKAGE ID=\"p1\">\n<PROPERTY NAME=\"Version\">1</PROPERTY>\n"
                               "<PROPERTY NAME=\"version\">2</PROPERTY>\n</PACKAGE>\n"),
                       "given twice", 5},
        TKQRefusalCase{"DuplicateID", KQIndex(kBios + "\n<PACKAGE ID=\"p1\"/>\n"), "package ID 'p1' is given twice", 7},
        TKQRefusalCase{"MissingID", KQIndex("<PACKAGE>\n</PACKAGE>\n"), "lacks the attribute ID", 3},
        TKQRefusalCase{"EmptyID", KQIndex("<PACKAGE ID=\"\">\n</PACKAGE>\n"), "package ID of 0 bytes", 3},
        TKQRefusalCase{"LongID", KQIndex("<PACKAGE ID=\"" + std::string(257, 'x') + "\">\n</PACKAGE>\n"),
                       "package ID of 257 bytes", 3},
        TKQRefusalCase{"ControlInID", KQIndex("<PACKAGE ID=\"a&#x9;b\">\n</PACKAGE>\n"), "control character", 3},
        TKQRefusalCase{"StrayText", KQIndex("<PACKAGE ID=\"p1\">\nfree text\n</PACKAGE>\n"), "unexpected text", 5},
        TKQRefusalCase{"TextInArray",
                       KQIndex("<PACKAGE ID=\"p1\">\n<PROPERTY.ARRAY NAME=\"applicableMachineTypes\">x<VALUE>1</VALUE>"
                               "</PROPERTY.ARRAY>\n</PACKAGE>\n"),
                       "unexpected text", 4},
        TKQRefusalCase{
            "ElementInProperty",
            KQIndex("<PACKAGE ID=\"p1\">\n<PROPERTY NAME=\"Version\"><VALUE>1</VALUE></PROPERTY>\n</PACKAGE>\n"),
            "unexpected element VALUE", 4},
        TKQRefusalCase{"FailedConversion",
                       KQIndex("<PACKAGE ID=\"p1\">\n<PROPERTY NAME=\"Priority\">70000</PROPERTY>\n</PACKAGE>\n"),
                       "'70000' is not a valid uint16", 4},
        TKQRefusalCase{"SyntaxError", KQIndex("<PACKAGE ID=\"p1\">\n</PACKAGE\n"), "", 5}),
    [](const ::testing::TestParamInfo<TKQRefusalCase>& info) { return std::string(info.param.name); });

} // namespace

// Each package goes into the namespace as soon as it is complete, and a later failure does not
// take it back. A caller that wants all or nothing must therefore drop the namespace when Parse
// throws.
TEST(CIMSaxReader, KQ402PackagesComeInOrderAndStayWhenALaterOneFails) {
  const TKQOutcome read = ReadKQ(KQIndex(kBios + "<PACKAGE ID=\"p2\"/>\n"));
  ASSERT_EQ(0, read.outcome.status) << read.outcome.errors;
  ASSERT_EQ(2u, read.packages.size());
  EXPECT_EQ("p1", Text(read.packages[0], "PackageID"));
  EXPECT_EQ("p2", Text(read.packages[1], "PackageID"));

  // The unknown element is inside the second package, so that package is already begun when the
  // read fails. One instance is expected: p1 is kept and the unfinished p2 is not added.
  const TKQOutcome refused = ReadKQ(KQIndex(kBios + "<PACKAGE ID=\"p2\"><BAD/></PACKAGE>\n"));
  EXPECT_EQ(TTAVIXStatusCode::eStatusParseError, refused.outcome.status);
  ASSERT_EQ(1u, refused.packages.size());
}

// An update index's packages, read into the class of the program's own
// definitions file, and the rows of the update-level check they give (one
// each, of a level of its own) keep no more of the heap than the packages
// are charged, and are charged near what they keep: an index at its cap
// then stays within the share of its size that any document is read in.
TEST(CIMSaxReader, KQ402PackagesAreChargedWhatTheyCost) {
  if (tavixtest::kAddressSanitizer)
    GTEST_SKIP() << "a sanitizer's heap stands in for the program's";
  std::string packages;
  // Every package has an ID and a version of its own. The version matters later, when it becomes
  // part of the key of a result row: equal versions would make the rows collide.
  for (int i = 0; i < 20000; ++i)
    packages += "<PACKAGE ID=\"p" + std::to_string(i) +
                "\"><PROPERTY NAME=\"description\">Flash BIOS Update</PROPERTY><PROPERTY NAME=\"category\">BIOS"
                "</PROPERTY><PROPERTY NAME=\"installDirectory\">/PKGS/BIOS/QI01</PROPERTY><PROPERTY "
                "NAME=\"Version\">bios-[1." +
                std::to_string(i) +
                "]-</PROPERTY><PROPERTY.ARRAY NAME=\"applicableMachineTypes\"><VALUE>-[QI01]-</VALUE>"
                "</PROPERTY.ARRAY></PACKAGE>\n";
  boost::shared_ptr<ICIMNamespace> ns = TCIMRepository::AllocateNamespace();
  TNamespacePopulator::PopulateFromXMLFile(ns, std::string(TAVIX_SOURCE_DIR) + "/plugins/kq/data/kq.definitions.xml");
  boost::shared_ptr<ICIMNamespace> out = TCIMRepository::AllocateNamespace();
  TNamespacePopulator::PopulateFromXMLFile(out, std::string(TAVIX_SOURCE_DIR) + "/data/schema/72_updatelevel.xml");
  // The text is built before the heap is measured, so that neither it nor the two loaded schemas
  // count towards what the packages cost.
  const std::string text = KQIndex(packages);
  const size_t before = tavixtest::HeapBytesInUse();
  size_t charged = 0;
  {
    TCIMSaxReader::TOptions options;
    // Lifts the limit that depends on the size of the document, so that the read cannot be refused
    // by it and the charge can be compared with the real cost.
    options.modelBase = SIZE_MAX;
    options.modelTenths = 10;
    TCIMSaxReader reader(ns, options);
    reader.SetKQ402Mode();
    ASSERT_NO_THROW(reader.Parse(text)) << reader.GetErrorText();
    // The charge has to be asked for while the reader exists. The reader and its options are then
    // destroyed with the block, so their own memory is not counted as kept by the model.
    charged = reader.GetModelCharged();
  }
  boost::shared_ptr<ICIMClass> rows = out->GetClass("QORVEX_KQResult");
  ns->GetClass("QORVUM_SystemUpdateElement")
      ->EnumerateInstances(
          [&](boost::shared_ptr<ICIMInstance> package) {
            const std::string version = Text(package, "Version");
            boost::shared_ptr<ICIMInstance> row = rows->AllocateInstance();
            row->SetPropertyValue("Type", TCIMValue(std::string("Firmware")));
            row->SetPropertyValue("Name", TCIMValue(std::string("System BIOS")));
            row->SetPropertyValue("InstalledVersion", TCIMValue(std::string()));
            // Cuts the version out of its wrapping: "bios-[" is six characters and "]-" two, hence
            // a length of the size less 8. From "bios-[1.7]-", eleven characters long, this takes
            // three from position 6 and gives "1.7".
            row->SetPropertyValue("KQVersion", TCIMValue(version.substr(6, version.size() - 8)));
            row->AddToNamespace();
            return true;
          },
          false);
  // The packages and the rows are both still alive here, so their cost is counted together, and it
  // is compared with what was charged for the packages alone. The charge must cover it up to 64
  // KiB, and may in turn not exceed twice the cost by more than 1 MiB.
  const size_t kept = tavixtest::HeapBytesInUse() - before;
  EXPECT_LE(kept, charged + (64 << 10)) << "an index of " << text.size() << " bytes";
  EXPECT_LE(charged, 2 * kept + (size_t(1) << 20)) << "an index of " << text.size() << " bytes";
}

// The index dialect does not bring its class along. An empty namespace gives a parse error whose
// message names the class that is needed, rather than an index read into nothing.
TEST(CIMSaxReader, KQ402NeedsTheUpdateClass) {
  const TKQOutcome result = ReadKQ(KQIndex(kBios), TCIMRepository::AllocateNamespace());
  EXPECT_EQ(TTAVIXStatusCode::eStatusParseError, result.outcome.status);
  EXPECT_NE(std::string::npos, result.reason.find("QORVUM_SystemUpdateElement")) << result.reason;
}

// Covers the helper other tests take their namespaces from. An instance whose class is undefined
// has to make it throw; a helper that returned a half-filled namespace would let those tests pass
// or fail for the wrong reason.
TEST(CIMSaxReader, InlineTextHelperForTests) {
  boost::shared_ptr<ICIMNamespace> ns =
      tavixtest::NamespaceFromCimXml("<DECLGROUP>\n" + std::string(kKeyDecl) + ClassA() +
                                     "</DECLGROUP>\n<DECLGROUP>\n" + InstanceA("x") + "</DECLGROUP>\n");
  EXPECT_EQ("x", static_cast<std::string>(OnlyInstance(ns, "A")->GetProperty("Id")->GetValue()));
  EXPECT_THROW(tavixtest::NamespaceFromCimXml("<DECLGROUP>\n" + InstanceA("y") + "</DECLGROUP>\n"), TTAVIXException);
}

// Dense documents of a few MiB, far under the document cap: what they
// build is charged as it is built, so at a budget below it they are refused
// with the one reason; blanks between elements build nothing and charge
// nothing. Within the budget each is read whole. That a class, an instance
// or a declaration of many properties or qualifiers is read no slower per
// item than one of ten is cimdoc_bench's to measure. The sanitizer tree
// reads a quarter of what there are many of, which still builds past the
// low budget.
TEST(CIMSaxReader, WhatADenseDocumentBuildsIsChargedToTheModelBudget) {
  // One MiB, and the message expected at the end of this test spells out "1 MiB". Changing the
  // value means changing that text.
  const size_t kLowBudget = 1 << 20;
  const int kWide = Many(30000);
  std::string wideDecls, narrowDecls, wideValues, qualifiers, sparseDecls, sparseInstances;
  // A thousand properties and a thousand instances, each giving a value to Id alone. Since an
  // instance holds a property for every declaration, this makes 1000 times 1001, about a million,
  // from a document of a few hundred KiB. The counts are not reduced for the sanitizer tree.
  for (int i = 0; i < 1000; ++i) {
    sparseDecls += "<PROPERTY NAME=\"S" + std::to_string(i) + "\" TYPE=\"string\"/>\n";
    sparseInstances += "<VALUE.OBJECT>\n<INSTANCE CLASSNAME=\"Sparse\">\n<PROPERTY NAME=\"Id\" TYPE=\"string\">"
                       "<VALUE>" +
                       std::to_string(i) + "</VALUE></PROPERTY>\n</INSTANCE>\n</VALUE.OBJECT>\n";
  }
  for (int i = 0; i < kWide; ++i) {
    const std::string n = std::to_string(i);
    wideDecls += "<PROPERTY NAME=\"W" + n + "\" TYPE=\"string\"/>\n";
    narrowDecls += "<PROPERTY NAME=\"N" + n + "\" TYPE=\"string\"/>\n";
    // Values of the superclass's W properties and the class's own N properties alternate, so the
    // order in the document is neither that of the declarations nor grouped by class. The order
    // checked after reading must then come from the classes.
    wideValues += "<PROPERTY NAME=\"W" + n + "\" TYPE=\"string\"><VALUE>w</VALUE></PROPERTY>\n" + "<PROPERTY NAME=\"N" +
                  n + "\" TYPE=\"string\"><VALUE>" + n + "</VALUE></PROPERTY>\n";
    qualifiers += "<QUALIFIER NAME=\"Q" + n + "\" TYPE=\"string\"><VALUE>q</VALUE></QUALIFIER>\n";
  }
  const std::string letters = "<VALUE.OBJECT>\n<CLASS NAME=\"L\">\n<PROPERTY NAME=\"Id\" TYPE=\"string\">\n"
                              "<QUALIFIER NAME=\"Key\" TYPE=\"boolean\" OVERRIDABLE=\"false\">\n<VALUE>true</VALUE>\n"
                              "</QUALIFIER>\n</PROPERTY>\n<PROPERTY.ARRAY NAME=\"Letters\" TYPE=\"string\">\n"
                              "</PROPERTY.ARRAY>\n</CLASS>\n</VALUE.OBJECT>\n";
  std::string array;
  for (int i = 0; i < Many(200000); ++i)
    array += "<VALUE>a</VALUE>\n";
  std::string instances;
  for (int i = 0; i < Many(20000); ++i)
    instances +=
        InstanceA(std::to_string(i), "<PROPERTY NAME=\"Count\" TYPE=\"uint32\">\n<VALUE>7</VALUE>\n</PROPERTY>\n");
  // Each body is put between the same head and tail. The flag says whether the low budget has to
  // stop it; without the low budget every one of them is to be read whole.
  const struct {
    const char* what;
    std::string body;
    bool refused; // at the low budget
  } cases[] = {
      {"one huge array",
       letters +
           "<VALUE.OBJECT>\n<INSTANCE CLASSNAME=\"L\">\n<PROPERTY NAME=\"Id\" TYPE=\"string\">\n"
           "<VALUE>l</VALUE>\n</PROPERTY>\n<PROPERTY.ARRAY NAME=\"Letters\" TYPE=\"string\">\n"
           "<VALUE.ARRAY>\n" +
           array + "</VALUE.ARRAY>\n</PROPERTY.ARRAY>\n</INSTANCE>\n</VALUE.OBJECT>\n",
       true},
      {"many instances and properties", ClassA() + instances, true},
      // A class below one of as many properties: each declaration is looked
      // for among its own and its superclass's.
      {"many properties in one instance",
       "<VALUE.OBJECT>\n<CLASS NAME=\"Wide\">\n" + wideDecls +
           "</CLASS>\n</VALUE.OBJECT>\n<VALUE.OBJECT>\n<CLASS NAME=\"Wider\" SUPERCLASS=\"Wide\">\n" + narrowDecls +
           "</CLASS>\n</VALUE.OBJECT>\n<VALUE.OBJECT>\n<INSTANCE CLASSNAME=\"Wider\">\n" + wideValues +
           "</INSTANCE>\n</VALUE.OBJECT>\n",
       true},
      // Small as a document, far larger as a model: every instance holds a
      // property for each declaration, set or not.
      {"instances of a wide class that set only their key",
       "<VALUE.OBJECT>\n<CLASS NAME=\"Sparse\">\n<PROPERTY NAME=\"Id\" TYPE=\"string\">\n"
       "<QUALIFIER NAME=\"Key\" TYPE=\"boolean\" OVERRIDABLE=\"false\">\n<VALUE>true</VALUE>\n</QUALIFIER>\n"
       "</PROPERTY>\n" +
           sparseDecls + "</CLASS>\n</VALUE.OBJECT>\n" + sparseInstances,
       true},
      {"many qualifiers on a class and a declaration",
       "<VALUE.OBJECT>\n<CLASS NAME=\"Q\">\n" + qualifiers + "<PROPERTY NAME=\"P\" TYPE=\"string\">\n" + qualifiers +
           "</PROPERTY>\n</CLASS>\n</VALUE.OBJECT>\n",
       true},
      {"blanks between elements",
       ClassA() + std::string(3 << 20, ' ') + "\n" + InstanceA("x") + std::string(3 << 20, '\n'), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text = Document(kKeyDecl + c.body);
    // Guards the test itself: a refusal is meant to come from what is built, not from the size of
    // the text. The largest body has twice 3 MiB of blanks and still fits under the 8 MiB.
    ASSERT_LT(text.size(), 8u << 20);
    // The same text is read twice into namespaces of their own, first with the low budget and then
    // without it. The second run proves that the document is valid and that the budget was the
    // reason for the first refusal.
    for (bool low : {true, false}) {
      boost::shared_ptr<ICIMNamespace> ns = TCIMRepository::AllocateNamespace();
      // The budget alone: the share of what was read is the next test's.
      TCIMSaxReader::TOptions options;
      options.modelBase = SIZE_MAX;
      options.modelTenths = 10;
      if (low)
        options.modelBudget = kLowBudget;
      TCIMSaxReader reader(ns, options);
      reader.SetDocumentName("dense.xml");
      const bool refused = low && c.refused;
      if (!refused) {
        EXPECT_TRUE(reader.Parse(text));
        // LookupClass is used as a question here, giving a null pointer for the cases that do not
        // define Wider. Just the one case with the two wide classes goes into the block.
        if (boost::shared_ptr<ICIMClass> wider = ns->LookupClass("Wider")) {
          boost::shared_ptr<ICIMInstance> wide = OnlyInstance(ns, "Wider");
          std::vector<boost::shared_ptr<ICIMProperty>> properties;
          wide->EnumerateProperties(TAddToVectorCallback<ICIMProperty>(properties));
          // Half of the properties come from Wide and half from Wider: 60000 in the normal tree,
          // 15000 in the sanitizer tree. The count is asserted because the first and last element
          // are used next.
          ASSERT_EQ(2u * kWide, properties.size());
          // The inherited ones first, each in its class's order.
          EXPECT_EQ("W0", properties.front()->GetName());
          EXPECT_EQ("N" + std::to_string(kWide - 1), properties.back()->GetName());
          EXPECT_EQ(std::to_string(kWide - 1), static_cast<std::string>(properties.back()->GetValue()));
        }
        continue;
      }
      EXPECT_THROW(reader.Parse(text), TTAVIXException);
      const std::string why = reader.GetErrorText();
      // A position of 0 means that the message starts with this text. The line number after it is
      // left open, as it depends on how much each item is charged.
      EXPECT_EQ(0u, why.find("dense.xml: holds more than a snapshot may: what it builds passes 1 MiB at line ")) << why;
    }
  }
}

// What a document builds is charged at no less than it costs: for each
// shape a document may take, the heap the model it built keeps is at most
// what it was charged, also once it has been written again as the run
// writes its result file, and no shape that costs more than a few times
// what it holds gets past a share of it. A shape charged below its cost
// would let a small document build far more than the share of its size
// allows; a cache the writer made would do so after reading.
TEST(CIMSaxReader, ChargesAtLeastWhatADocumentBuildsCosts) {
  // Where a sanitizer's heap stands in, only the share is seen, and a
  // quarter of what there are many of shows it as well (small instances
  // cost too little above their share to be fewer).
  const bool heap = !tavixtest::kAddressSanitizer;
  // Joins count texts, each made from its index, so that the table below can describe a large
  // document by one item and a number.
  auto repeated = [](const std::function<std::string(int)>& item, int count) {
    std::string text;
    for (int i = 0; i < count; ++i)
      text += item(i);
    return text;
  };
  // A class with the string key Id, an optional superclass and whatever further declarations are
  // passed. Every class that is given instances through the next helper needs this key, since that
  // helper sets Id.
  auto keyed = [](const std::string& name, const std::string& more, const std::string& superclass = "") {
    return "<VALUE.OBJECT>\n<CLASS NAME=\"" + name + "\"" +
           (superclass.empty() ? std::string() : " SUPERCLASS=\"" + superclass + "\"") +
           ">\n<PROPERTY NAME=\"Id\" TYPE=\"string\">\n<QUALIFIER NAME=\"Key\" TYPE=\"boolean\" "
           "OVERRIDABLE=\"false\">\n<VALUE>true</VALUE>\n</QUALIFIER>\n</PROPERTY>\n" +
           more + "</CLASS>\n</VALUE.OBJECT>\n";
  };
  auto instance = [](const std::string& cls, const std::string& id, const std::string& more) {
    return "<VALUE.OBJECT>\n<INSTANCE CLASSNAME=\"" + cls + "\">\n<PROPERTY NAME=\"Id\" TYPE=\"string\"><VALUE>" + id +
           "</VALUE></PROPERTY>\n" + more + "</INSTANCE>\n</VALUE.OBJECT>\n";
  };
  // A class L with one array of the given type and one instance that holds count copies of the
  // element. The document's cost is then nearly all in the elements, which isolates what a single
  // array element is charged.
  auto array = [&](const char* type, const std::string& element, int count) {
    return keyed("L", std::string("<PROPERTY.ARRAY NAME=\"Items\" TYPE=\"") + type + "\"/>\n") +
           instance("L", "l",
                    std::string("<PROPERTY.ARRAY NAME=\"Items\" TYPE=\"") + type + "\"><VALUE.ARRAY>\n" +
                        repeated([&](int) { return element; }, count) + "</VALUE.ARRAY></PROPERTY.ARRAY>\n");
  };
  auto decls = [&](int count) {
    return repeated([](int i) { return "<PROPERTY NAME=\"P" + std::to_string(i) + "\" TYPE=\"string\"/>\n"; }, count);
  };
  // A reference to an instance of A by its key. Such instances need not exist: the cases that use
  // this define the class A and add none, and are read without complaint.
  auto reference = [](const std::string& key) {
    return "<VALUE.REFERENCE><INSTANCENAME CLASSNAME=\"A\"><KEYBINDING NAME=\"Id\"><KEYVALUE>" + key +
           "</KEYVALUE></KEYBINDING></INSTANCENAME></VALUE.REFERENCE>";
  };
  const std::string association =
      "<VALUE.OBJECT>\n<CLASS NAME=\"Link\">\n<QUALIFIER NAME=\"Association\" TYPE=\"boolean\"><VALUE>true</VALUE>"
      "</QUALIFIER>\n<PROPERTY.REFERENCE NAME=\"From\" REFERENCECLASS=\"A\"><QUALIFIER NAME=\"Key\" TYPE=\"boolean\" "
      "OVERRIDABLE=\"false\"><VALUE>true</VALUE></QUALIFIER></PROPERTY.REFERENCE>\n<PROPERTY.REFERENCE NAME=\"To\" "
      "REFERENCECLASS=\"A\"><QUALIFIER NAME=\"Key\" TYPE=\"boolean\" OVERRIDABLE=\"false\"><VALUE>true</VALUE>"
      "</QUALIFIER></PROPERTY.REFERENCE>\n</CLASS>\n</VALUE.OBJECT>\n";
  // The flag separates shapes that cost little more than their text from those where a small text
  // builds a large model. The first must be accepted at the share set below, the second refused by
  // it. Changing what an object costs can move a shape from one side to the other, so the flags
  // are part of what is tested.
  const struct {
    const char* what;
    std::string body;
    bool withinShare; // read at a share of 2.5 times its size and 256 KiB
  } cases[] = {
      {"one-letter strings", array("string", "<VALUE>a</VALUE>\n", Many(200000)), true},
      {"empty strings", array("string", "<VALUE/>", Many(300000)), true},
      {"long strings", array("string", "<VALUE>" + std::string(100, 's') + "</VALUE>\n", Many(20000)), true},
      {"bytes", array("uint8", "<VALUE>7</VALUE>", Many(200000)), true},
      {"properties of one instance",
       keyed("W", decls(Many(30000))) + instance("W", "w",
                                                 repeated(
                                                     [](int i) {
                                                       return "<PROPERTY NAME=\"P" + std::to_string(i) +
                                                              "\" TYPE=\"string\"><VALUE>v</VALUE></PROPERTY>\n";
                                                     },
                                                     Many(30000))),
       false},
      {"small instances",
       ClassA() + repeated(
                      [&](int i) {
                        return InstanceA(std::to_string(i), "<PROPERTY NAME=\"Count\" "
                                                            "TYPE=\"uint32\"><VALUE>7</VALUE>"
                                                            "</PROPERTY>\n");
                      },
                      20000),
       false},
      {"instances of a wide class setting only their key",
       keyed("W", decls(1000)) + repeated([&](int i) { return instance("W", std::to_string(i), ""); }, Many(2000)),
       false},
      {"classes",
       repeated(
           [](int i) { return "<VALUE.OBJECT><CLASS NAME=\"C" + std::to_string(i) + "\"></CLASS></VALUE.OBJECT>\n"; },
           Many(30000)),
       false},
      {"subclasses of a wide class",
       keyed("W", decls(2000)) + repeated(
                                     [](int i) {
                                       return "<VALUE.OBJECT><CLASS NAME=\"S" + std::to_string(i) +
                                              "\" SUPERCLASS=\"W\"></CLASS></VALUE.OBJECT>\n";
                                     },
                                     Many(3000)),
       false},
      {"a deep chain of classes",
       keyed("C0", decls(20)) + repeated(
                                    [](int i) {
                                      // Class C(i+1) derives from C(i) and adds 20 properties with
                                      // names of its own. At the full count the last class, C1000,
                                      // thus has 20021: Id and 20 from C0, and 20 from each of the
                                      // thousand below it. A model that copied inherited
                                      // declarations into every class would cost the square of the
                                      // depth.
                                      std::string own;
                                      for (int d = 0; d < 20; ++d)
                                        own += "<PROPERTY NAME=\"C" + std::to_string(i + 1) + "_" + std::to_string(d) +
                                               "\" TYPE=\"string\"/>\n";
                                      return "<VALUE.OBJECT><CLASS NAME=\"C" + std::to_string(i + 1) +
                                             "\" SUPERCLASS=\"C" + std::to_string(i) + "\">" + own +
                                             "</CLASS></VALUE.OBJECT>\n";
                                    },
                                    Many(1000)),
       false},
      {"instances of subclasses of a wide class",
       keyed("W", decls(300)) + repeated(
                                    [&](int i) {
                                      const std::string name = "S" + std::to_string(i);
                                      // Each round adds a subclass without declarations of its own
                                      // and one instance of it. This charges for instances whose
                                      // 301 properties all come from the superclass, with nothing
                                      // shared between instances of one class.
                                      return "<VALUE.OBJECT><CLASS NAME=\"" + name +
                                             "\" SUPERCLASS=\"W\"></CLASS></VALUE.OBJECT>\n" + instance(name, "s", "");
                                    },
                                    Many(500)),
       false},
      {"qualifiers of a class",
       keyed("Q", repeated(
                      [](int i) {
                        return "<QUALIFIER NAME=\"Q" + std::to_string(i) +
                               "\" TYPE=\"string\"><VALUE>q</VALUE></QUALIFIER>\n";
                      },
                      Many(50000))),
       false},
      {"qualifier declarations",
       repeated(
           [](int i) {
             return "<QUALIFIER.DECLARATION NAME=\"Q" + std::to_string(i) +
                    "\" TYPE=\"string\"><SCOPE CLASS=\"true\"/></QUALIFIER.DECLARATION>\n";
           },
           Many(50000)),
       true},
      {"associations",
       ClassA() + association +
           repeated(
               [&](int i) {
                 // Link number i joins the keys i and i + 1, so each instance has a pair of keys
                 // of its own and none collides with another.
                 return "<VALUE.OBJECT><INSTANCE CLASSNAME=\"Link\"><PROPERTY.REFERENCE "
                        "NAME=\"From\">" +
                        reference(std::to_string(i)) + "</PROPERTY.REFERENCE><PROPERTY.REFERENCE NAME=\"To\">" +
                        reference(std::to_string(i + 1)) + "</PROPERTY.REFERENCE></INSTANCE></VALUE.OBJECT>\n";
               },
               Many(10000)),
       false},
      {"long keys",
       ClassA() + repeated([&](int i) { return InstanceA(std::to_string(i) + std::string(2000, 'k')); }, Many(1000)),
       true},
      {"a reference of many keys",
       ClassA() + association +
           "<VALUE.OBJECT><INSTANCE CLASSNAME=\"Link\"><PROPERTY.REFERENCE NAME=\"From\"><VALUE.REFERENCE>"
           "<INSTANCENAME CLASSNAME=\"A\">" +
           repeated(
               [](int i) {
                 // Gives one reference thousands of keys, K0, K1 and so on, that class A does not
                 // declare. The reader accepts them, so the cost of a reference has to be charged
                 // by the keys it is given and not by those of its class.
                 return "<KEYBINDING NAME=\"K" + std::to_string(i) + "\"><KEYVALUE>v</KEYVALUE></KEYBINDING>\n";
               },
               Many(20000)) +
           "</INSTANCENAME></VALUE.REFERENCE></PROPERTY.REFERENCE><PROPERTY.REFERENCE NAME=\"To\">" + reference("1") +
           "</PROPERTY.REFERENCE></INSTANCE></VALUE.OBJECT>\n",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string text = Document(kKeyDecl + c.body);
    {
      // First pass, run in both trees: a share of 25 tenths, which the message prints as 2.5
      // times, on top of a base of 256 KiB. The budget keeps its default, and the namespace is a
      // temporary one, as just the verdict matters.
      TCIMSaxReader::TOptions options;
      options.modelBase = 256 << 10;
      options.modelTenths = 25;
      TCIMSaxReader reader(TCIMRepository::AllocateNamespace(), options);
      reader.SetDocumentName("dense.xml");
      if (c.withinShare) {
        EXPECT_NO_THROW(reader.Parse(text)) << reader.GetErrorText();
      } else {
        EXPECT_THROW(reader.Parse(text), TTAVIXException);
        // The whole message has to match, not a part of it. The amount read and the line are left
        // open because they depend on how the shape is charged as it goes.
        EXPECT_TRUE(std::regex_match(reader.GetErrorText(),
                                     std::regex("dense\\.xml: holds more than a snapshot may: what it builds passes "
                                                "2\\.5 times the [0-9]+ [KM]iB read by line [0-9]+")))
            << reader.GetErrorText();
      }
    }
    if (!heap)
      continue;
    // Second pass, with every limit lifted, so that each shape is read to its end and its charge
    // can be held against the heap. The empty namespace is created before the first measurement
    // and so does not count.
    boost::shared_ptr<ICIMNamespace> ns = TCIMRepository::AllocateNamespace();
    const size_t before = tavixtest::HeapBytesInUse();
    size_t charged = 0;
    {
      TCIMSaxReader::TOptions options;
      options.modelBudget = SIZE_MAX;
      options.modelBase = SIZE_MAX;
      options.modelTenths = 10;
      TCIMSaxReader reader(ns, options);
      // The exception is caught here to report the reader's own message, with its line, as the
      // failure. Once the block is left the reader is gone and the reason with it.
      try {
        ASSERT_TRUE(reader.Parse(text));
      } catch (const TTAVIXException&) {
        FAIL() << reader.GetErrorText();
      }
      charged = reader.GetModelCharged();
    }
    // What the reader used while parsing has been released with the block above, so the difference
    // is what the model keeps. It is checked from both sides: undercharging would let a document
    // pass its share unnoticed, overcharging would have ordinary documents refused.
    const size_t kept = tavixtest::HeapBytesInUse() - before;
    // The heap rounds a large block up to whole pages.
    EXPECT_LE(kept, charged + (64 << 10)) << "a document of " << text.size() << " bytes";
    // Nor charged so far above it that a snapshot would pass its share.
    EXPECT_LE(charged, 3 * kept + (size_t(1) << 20)) << "a document of " << text.size() << " bytes";
    // Written again, it keeps nothing more, and holds no more at once
    // than a few times what it writes (a reference's keys are gathered in
    // their order before it is written).
    tavixtest::TCountingBuffer counted;
    // The stream counts the bytes and does not store them. An output string would itself sit on
    // the heap and hide what the writer needs.
    std::ostream out(&counted);
    // The peak is reset before the starting level is read, so that the highest level seen belongs
    // to the writing and not to the parse before it.
    tavixtest::ResetHeapPeak();
    const size_t beforeWriting = tavixtest::HeapBytesInUse();
    {
      TCimDoc doc(out);
      doc.WriteNamespace(ns);
    }
    const size_t writing = tavixtest::HeapPeakBytes() - beforeWriting;
    // Measured after the writer is gone and against the level from before the parse. Something the
    // writer left behind in the model, such as a cached path per instance, would show here as heap
    // that was not charged.
    EXPECT_LE(tavixtest::HeapBytesInUse() - before, charged + (64 << 10)) << "written again";
    // The peak may grow with the size of the output but not beyond three times it and 1 MiB, which
    // rules out a second copy of the whole model while writing.
    EXPECT_LE(writing, 3 * counted.fCount + (size_t(1) << 20)) << counted.fCount << " bytes written";
    EXPECT_LT(counted.fCount, 2 * text.size());
  }
}

// Reads a text without a file or a document name. The text is handed over as a pointer to its
// first character, which is why it is not const, while the other tests pass the string itself.
TEST(CIMSaxReader, ParsesATextAndReportsTheClasses) {
  boost::shared_ptr<ICIMNamespace> ns = TCIMRepository::AllocateNamespace();
  TCIMSaxReader reader(ns);
  std::string text = Document(kKeyDecl + ClassA() + "</DECLGROUP>\n<DECLGROUP>\n" + InstanceA("x") + InstanceA("y"));
  EXPECT_TRUE(reader.Parse(&text[0]));
  ASSERT_EQ(1u, reader.GetClassesCollected().size());
  EXPECT_EQ("A", reader.GetClassesCollected()[0]->GetName());
  // The counter covers instances, of which there are two; the class is reported in the list of
  // classes and not counted here.
  EXPECT_EQ(2u, reader.GetInstancesAdded());
  EXPECT_TRUE(reader.GetErrorMessage().empty());
}

namespace {

// The directory macro has to expand to a string literal, because it is joined with the rest at
// compile time.
const std::string kSchemaDir = TAVIX_SOURCE_DIR "/data/schema";

// What is expected of one class in the schema files. The lists name what must be there and are not
// complete: further properties in the files do not fail the test. A property may stand in both
// lists, as MessageTimestamp does, to check that it is a key and also which type it has.
struct TSchemaClass {
  const char* name;
  const char* superclass; // "" for a root class
  const char* provider;   // "" for classes the collector makes itself
  std::vector<const char*> keys;
  std::vector<std::pair<const char*, int>> properties; // beyond the keys
};

// An empty provider is an expectation too: the class must have no Provider qualifier. Qualifiers
// can be inherited, so putting one on QORVEX_LogRecord would also affect the record classes
// derived from it here.
const TSchemaClass kSchema[] = {
    {"QORVEX_ComputerSystem",
     "",
     "libsystem",
     {"CreationClassName", "Name"},
     {{"MachineTypeModel", TType::eString},
      {"SerialNumber", TType::eString},
      {"ProductName", TType::eString},
      {"CMCMTM", TType::eString}}},
    {"QORVEX_OperatingSystem",
     "",
     "libsystem",
     {"CSCreationClassName", "CSName", "CreationClassName", "Name"},
     {{"OSType", TType::eUint16}, {"Version", TType::eString}}},
    {"QORVEX_DataSource", "", "libsystem", {"Name"}, {{"MajorVersion", TType::eString}}},
    {"QORVEX_LogRecord",
     "",
     "",
     {"CreationClassName", "LogCreationClassName", "LogName", "RecordID", "MessageTimestamp"},
     {{"Message", TType::eString}, {"MessageTimestamp", TType::eDateTime}}},
    {"QORVEX_TAVIXLogRecord",
     "QORVEX_LogRecord",
     "",
     {"RecordID"},
     {{"Source", TType::eString}, {"Type", TType::eUint16}, {"Message", TType::eString}}},
    {"QORVEX_HeavyHittersLogRecord", "QORVEX_LogRecord", "", {"RecordID"}, {{"Message", TType::eString}}},
    {"QORVEX_TAVIXDiagnosticLogRecord", "QORVEX_LogRecord", "", {"RecordID"}, {{"Message", TType::eString}}},
    {"QORVEX_TAVIXMessageLog", "", "", {"CreationClassName", "Name"}, {}},
    {"QORVEX_HeavyHittersMessageLog", "", "", {"CreationClassName", "Name"}, {}},
    {"QORVEX_SP_NumericSensor",
     "",
     "libmgmtsetup",
     {"CreationClassName", "SystemCreationClassName", "SystemName", "DeviceID"},
     {{"SourceNode", TType::eUint8},
      {"SensorDescription", TType::eString},
      {"CurrentReading", TType::eSint32},
      {"BaseUnits", TType::eUint16},
      {"UnitModifier", TType::eSint32}}},
    {"QORVEX_KQResult", "", "libkq", {"Type", "Name", "KQVersion"}, {{"InstalledVersion", TType::eString}}},
    {"QORVEX_SystemBIOSElement", "", "", {"Name"}, {{"Version", TType::eString}}},
    {"QORVEX_DiagnosticVPD", "", "", {"Name"}, {{"BuildNumber", TType::eString}}},
    {"QORVEX_IPMIFirmwareElement", "QORVEX_SP_FirmwareElement", "", {"Name"}, {{"Version", TType::eString}}},
    {"QORVEX_SPROMFirmwareVPDMain", "QORVEX_SP_FirmwareElement", "", {"Name"}, {{"BuildNumber", TType::eString}}},
};

} // namespace

TEST(Schema, DefinesTheClassesTheSystemNeeds) {
  boost::shared_ptr<ICIMNamespace> ns = TCIMRepository::AllocateNamespace();
  // Loaded through Capture so that a broken schema file is reported with its name and line from
  // the log instead of a bare exception.
  const TOutcome outcome = Capture([&] { TNamespacePopulator::PopulateFromDirectory(ns, kSchemaDir); });
  ASSERT_EQ(0, outcome.status) << outcome.errors;
  for (const TSchemaClass& expected : kSchema) {
    SCOPED_TRACE(expected.name);
    boost::shared_ptr<ICIMClass> cls = ns->GetClass(expected.name);
    boost::shared_ptr<ICIMClass> superclass = cls->GetSuperClass();
    // A root class gives a null superclass, which is turned into an empty name so that it can be
    // compared with the table's entry in the same way.
    EXPECT_EQ(expected.superclass, superclass ? superclass->GetName() : std::string());
    if (*expected.provider) {
      EXPECT_EQ(expected.provider, static_cast<std::string>(cls->GetQualifier("Provider")->GetValue()));
    } else {
      // Asking for a qualifier that the class neither has nor inherits throws, so the exception is
      // the sign that no provider is named.
      EXPECT_THROW(cls->GetQualifier("Provider"), TTAVIXException);
    }
    for (const char* key : expected.keys)
      EXPECT_TRUE(cls->GetPropertyDecl(key)->IsKey()) << key;
    for (const auto& property : expected.properties)
      EXPECT_EQ(property.second, cls->GetPropertyDecl(property.first)->GetType().GetCode()) << property.first;
    EXPECT_FALSE(cls->IsAssociation());
  }
  // The two logs are siblings: finding one never finds the other.
  EXPECT_FALSE(ns->GetClass("QORVEX_HeavyHittersMessageLog")->IsSubclassOf(ns->GetClass("QORVEX_TAVIXMessageLog")));
}

// The round trip needs nothing but the program and is checked first. Conformance to the DTD
// depends on a file outside the source directory and on an installed tool; when either is missing
// the test is marked as skipped, though a mismatch found before that still counts as a failure.
TEST(Schema, FilesAreInTheWritersLayoutAndValid) {
  boost::shared_ptr<ICIMNamespace> ns = TCIMRepository::AllocateNamespace();
  TNamespacePopulator::PopulateFromDirectory(ns, kSchemaDir);
  // What the schema says survives a result file written with it.
  const std::string written = Write(ns);
  tavixtest::TempDir dir;
  ASSERT_TRUE(WriteGzip(dir.file("schema.xml.gz"), written));
  EXPECT_EQ(written, Write(Load(dir.file("schema.xml.gz"))));

  const std::string dtd = TAVIX_SOURCE_DIR "/../shared/dtd/DSP0203_2.2.0.dtd";
  struct stat info;
  if (::stat(dtd.c_str(), &info) != 0)
    GTEST_SKIP() << "no DTD at " << dtd << ": conformance not checked";
  // system hands the command to a shell, which returns a nonzero status when it cannot find the
  // program. The output is discarded because the status is all that is wanted.
  if (std::system("xmllint --version >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "xmllint is not installed";
  const std::string cmd = "xmllint --noout --dtdvalid '" + dtd + "' '" + kSchemaDir + "'/*.xml >/dev/null 2>&1";
  EXPECT_EQ(0, std::system(cmd.c_str()));
}
