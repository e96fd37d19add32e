// How TNamespacePopulator reads a file: in pieces it looks at for NUL bytes
// and character references, once when it is gzip or two bytes a character
// (the references marked piece by piece), twice otherwise; never more of it
// than the cap, whatever the file or its gzip trailer claims.
#include <functional>
#include <string>
#include <vector>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <gtest/gtest.h>
#include <zlib.h>
#include <tavixcore/CIMModel.h>
#include <tavixcore/Logger.h>
#include <tavixcore/NamespacePopulator.h>
#include <tavixcore/Repository.h>
#include <tavixcore/RootObject.h>
#include <tavixcore/TAVIXException.h>
#include <testing/ResultFile.h>
#include <testing/Sanitizer.h>
#include <testing/TempDir.h>
#include <testing/Text.h>

using namespace NQORVTAVIX20;

namespace {

// The populator reads in pieces of this size; the cases below put bytes
// that matter on either side of the first boundary.
const size_t kPiece = size_t(1) << 20;

const char kHead[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<CIM CIMVERSION=\"2.8\" DTDVERSION=\"2.1\">\n"
    "<DECLARATION>\n<DECLGROUP>\n<VALUE.OBJECT>\n<CLASS NAME=\"T\">\n<PROPERTY NAME=\"Text\" TYPE=\"string\">\n"
    "</PROPERTY>\n</CLASS>\n</VALUE.OBJECT>\n<VALUE.OBJECT>\n<INSTANCE CLASSNAME=\"T\">\n"
    "<PROPERTY NAME=\"Text\" TYPE=\"string\">\n<VALUE>";
const char kTail[] = "</VALUE>\n</PROPERTY>\n</INSTANCE>\n</VALUE.OBJECT>\n</DECLGROUP>\n</DECLARATION>\n</CIM>\n";

std::string Document(const std::string& value) { return kHead + value + kTail; }

// A value of about 1.5 MiB whose byte `reference` of the whole document is
// the '&' of "&#x1;"; the text it stands for in `text` (the byte's
// control picture).
std::string ValueWithReferenceAt(size_t reference, std::string& text) {
  const size_t before = reference - (sizeof(kHead) - 1);
  const size_t after = kPiece / 2;
  text = std::string(before, 'x') + "\xe2\x90\x81" + std::string(after, 'y');
  return std::string(before, 'x') + "&#x1;" + std::string(after, 'y');
}

bool WriteGzip(const std::string& path, const std::vector<std::string>& members) {
  for (size_t i = 0; i < members.size(); ++i) {
    gzFile file = gzopen(path.c_str(), i == 0 ? "wb" : "ab");
    if (!file)
      return false;
    const bool written = gzwrite(file, members[i].data(), static_cast<unsigned>(members[i].size())) > 0;
    if (gzclose(file) != Z_OK || !written)
      return false;
  }
  return true;
}

enum EForm { ePlain, eGzip, eTwoGzipMembers };

// Writes the document in the form and gives the file's path.
std::string WriteForm(const tavixtest::TempDir& dir, EForm form, const std::string& document) {
  switch (form) {
  case ePlain: {
    const std::string path = dir.file("doc.xml");
    EXPECT_TRUE(tavixtest::WriteFile(path, document));
    return path;
  }
  case eGzip: {
    const std::string path = dir.file("doc.xml.gz");
    EXPECT_TRUE(WriteGzip(path, {document}));
    return path;
  }
  case eTwoGzipMembers:
    break;
  }
  const std::string path = dir.file("doc.xml.gz");
  EXPECT_TRUE(WriteGzip(path, {document.substr(0, document.size() - 100), document.substr(document.size() - 100)}));
  return path;
}

struct TOutcome {
  int status = 0;
  std::string errors; // the Error entries of the core log
  std::string text;   // the value read, when the file was read
};

TOutcome Load(const std::string& path) {
  ILogger* log = TRootObject::GetCoreLogger();
  log->ReleaseLogEntries();
  TOutcome outcome;
  boost::shared_ptr<ICIMNamespace> ns = TCIMRepository::AllocateNamespace();
  try {
    TNamespacePopulator::PopulateFromXMLFile(ns, path);
    std::vector<boost::shared_ptr<ICIMInstance>> instances;
    ns->GetClass("T")->EnumerateInstances(TAddToVectorCallback<ICIMInstance>(instances), false);
    EXPECT_EQ(instances.size(), 1u);
    if (!instances.empty())
      outcome.text = static_cast<std::string>(instances[0]->GetProperty("Text")->GetValue());
  } catch (const TTAVIXException& e) {
    outcome.status = e.GetCode();
  }
  for (const ILogger::TLogEntry& entry : log->GetLogEntries())
    if (entry.severity == ILogger::eError)
      outcome.errors += entry.message + "\n";
  log->ReleaseLogEntries();
  return outcome;
}

const char* FormName(EForm form) {
  static const char* const kNames[] = {"Plain", "Gzip", "TwoGzipMembers"};
  return kNames[form];
}

// --- A character reference on a piece boundary ---------------------------------

class PopulatorReferenceTest : public ::testing::TestWithParam<std::tuple<size_t, EForm>> {};

TEST_P(PopulatorReferenceTest, TheReferenceIsSeenWhereverItFalls) {
  std::string expected;
  const std::string document = Document(ValueWithReferenceAt(std::get<0>(GetParam()), expected));
  ASSERT_EQ(document.compare(std::get<0>(GetParam()), 2, "&#"), 0);
  tavixtest::TempDir dir;
  const TOutcome outcome = Load(WriteForm(dir, std::get<1>(GetParam()), document));
  EXPECT_EQ(outcome.status, 0) << outcome.errors;
  EXPECT_EQ(outcome.text == expected, true) << "value of " << outcome.text.size() << " bytes";
}

std::string ReferenceCaseName(const ::testing::TestParamInfo<PopulatorReferenceTest::ParamType>& info) {
  return "At" + std::to_string(std::get<0>(info.param)) + FormName(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(Boundaries, PopulatorReferenceTest,
                         ::testing::Combine(::testing::Values(kPiece - 2, kPiece - 1, kPiece, kPiece + 1),
                                            ::testing::Values(ePlain, eGzip, eTwoGzipMembers)),
                         ReferenceCaseName);

// --- NUL bytes -------------------------------------------------------------------

class PopulatorNulTest : public ::testing::TestWithParam<std::tuple<size_t, EForm>> {};

TEST_P(PopulatorNulTest, ANulByteAnywhereIsRefused) {
  std::string unused;
  std::string document = Document(ValueWithReferenceAt(kPiece + kPiece / 4, unused));
  const size_t at = std::min(std::get<0>(GetParam()), document.size() - 1);
  document[at] = '\0';
  tavixtest::TempDir dir;
  const TOutcome outcome = Load(WriteForm(dir, std::get<1>(GetParam()), document));
  EXPECT_EQ(outcome.status, TTAVIXStatusCode::eStatusParseError);
  EXPECT_NE(outcome.errors.find("holds a NUL byte"), std::string::npos) << outcome.errors;
}

std::string NulCaseName(const ::testing::TestParamInfo<PopulatorNulTest::ParamType>& info) {
  const size_t at = std::get<0>(info.param);
  return (at == size_t(-1) ? std::string("AtTheEnd") : "At" + std::to_string(at)) + FormName(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(Positions, PopulatorNulTest,
                         ::testing::Combine(::testing::Values(size_t(0), size_t(200), kPiece - 1, kPiece, size_t(-1)),
                                            ::testing::Values(ePlain, eGzip, eTwoGzipMembers)),
                         NulCaseName);

// --- Large plain documents --------------------------------------------------------

// Past 8 MiB a plain document is looked at piece by piece and then parsed
// piece by piece; its gzip form is still read whole. Both read alike: a
// reference on a piece boundary (the whole text is then read), none, and a
// NUL byte on a boundary or at the end.
TEST(PopulatorRead, ALargePlainDocumentReadsAsItsGzipFormDoes) {
  const size_t kValue = size_t(9) << 20;
  const size_t boundary = 5 * kPiece - (sizeof(kHead) - 1); // in the value
  struct TCase {
    const char* name;
    std::string value, expected;
    int status;
  };
  std::vector<TCase> cases;
  cases.push_back({"plain", std::string(kValue, 'x'), std::string(kValue, 'x'), 0});
  std::string withReference(kValue, 'x'), referenced(kValue, 'x');
  withReference.replace(boundary - 1, 1, "&#x1;");
  referenced.replace(boundary - 1, 1, "\xe2\x90\x81");
  cases.push_back({"reference on a boundary", withReference, referenced, 0});
  for (size_t at : {boundary - 1, boundary, kValue - 1}) {
    std::string withNul(kValue, 'x');
    withNul[at] = '\0';
    cases.push_back({"NUL byte", withNul, "", TTAVIXStatusCode::eStatusParseError});
  }
  for (const TCase& c : cases) {
    for (EForm form : {ePlain, eGzip}) {
      tavixtest::TempDir dir;
      const TOutcome outcome = Load(WriteForm(dir, form, Document(c.value)));
      EXPECT_EQ(outcome.status, c.status) << c.name << " " << FormName(form) << ": " << outcome.errors;
      if (c.status == 0) {
        EXPECT_EQ(outcome.text == c.expected, true) << c.name << " " << FormName(form);
      } else {
        EXPECT_NE(outcome.errors.find("holds a NUL byte"), std::string::npos) << c.name << ": " << outcome.errors;
      }
    }
  }
}

// --- Small and empty files -------------------------------------------------------

class PopulatorFormTest : public ::testing::TestWithParam<EForm> {};

TEST_P(PopulatorFormTest, ASmallDocumentReadsBack) {
  tavixtest::TempDir dir;
  const TOutcome outcome = Load(WriteForm(dir, GetParam(), Document("caf\xC3\xA9 &amp; &#x7f;")));
  EXPECT_EQ(outcome.status, 0) << outcome.errors;
  EXPECT_EQ(outcome.text, "caf\xC3\xA9 & \xe2\x90\xa1");
}

INSTANTIATE_TEST_SUITE_P(Forms, PopulatorFormTest, ::testing::Values(ePlain, eGzip, eTwoGzipMembers),
                         [](const ::testing::TestParamInfo<EForm>& info) { return std::string(FormName(info.param)); });

TEST(PopulatorRead, AnEmptyFileIsNoDocument) {
  tavixtest::TempDir dir;
  const std::string path = dir.file("empty.xml");
  ASSERT_TRUE(tavixtest::WriteFile(path, ""));
  const TOutcome outcome = Load(path);
  EXPECT_EQ(outcome.status, TTAVIXStatusCode::eStatusParseError);
  EXPECT_NE(outcome.errors.find("empty.xml' line 1: no element found"), std::string::npos) << outcome.errors;
}

// Loads `path` with the address space limited to what the process has now
// and `more` bytes, and ends the process with the status.
[[noreturn]] void LoadWithin(const std::string& path, rlim_t more) {
  long pages = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld", &pages) != 1)
      pages = 0;
    std::fclose(statm);
  }
  const rlim_t limit = static_cast<rlim_t>(pages) * 4096 + more;
  struct rlimit rl = {limit, limit};
  setrlimit(RLIMIT_AS, &rl);
  std::exit(Load(path).status);
}

// Found by fuzzing (synthetic bytes): a small gzip file whose trailer claims
// almost 4 GiB had that much allocated up front. Under an address-space limit
// far below the claim it is still read, and refused only for its bad trailer.
TEST(PopulatorRead, AGzipTrailerClaimingGigabytesIsNotBelieved) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's shadow memory needs more address space than the limit allows";
#else
  tavixtest::TempDir dir;
  const std::string path = WriteForm(dir, eGzip, Document("small"));
  std::string bytes;
  {
    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof(buffer), f)) > 0;)
      bytes.append(buffer, n);
    std::fclose(f);
  }
  ASSERT_GT(bytes.size(), 4u);
  bytes.replace(bytes.size() - 4, 4, "\xf0\xff\xff\xef");
  ASSERT_TRUE(tavixtest::WriteFile(path, bytes));
  EXPECT_EXIT(LoadWithin(path, rlim_t(1) << 30), ::testing::ExitedWithCode(TTAVIXStatusCode::eStatusFileError), "");
#endif
}

// --- What is no document for the reader -----------------------------------------

// Refused before a byte is read: what is not a regular file, and a file past
// the cap (sparse: no disk is spent on it). Each names the path.
TEST(PopulatorRead, WhatIsNoRegularFileWithinTheCapIsRefusedUnread) {
  tavixtest::TempDir dir;
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
  ASSERT_TRUE(WriteGzip(dir.file("doc.xml.gz"), {Document("x")}));
  ASSERT_EQ(::symlink(dir.file("doc.xml.gz").c_str(), dir.file("link").c_str()), 0);
  ASSERT_TRUE(tavixtest::WriteFile(dir.file("large.xml"), ""));
  ASSERT_EQ(::truncate(dir.file("large.xml").c_str(), off_t(TNamespacePopulator::kMaxDocumentBytes) + 1), 0);
  const struct {
    std::string path, reason;
  } cases[] = {{dir.file("fifo"), dir.file("fifo") + ": a FIFO, not a regular file"},
               {dir.file("link"), dir.file("link") + ": a symbolic link, not a regular file"},
               {"/dev/zero", "/dev/zero: a character device, not a regular file"},
               {dir.path(), dir.path() + ": a directory, not a regular file"},
               {dir.file("large.xml"), dir.file("large.xml") + ": larger than 256 MiB, the most a document may hold"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    std::string reason;
    boost::shared_ptr<ICIMNamespace> ns = TCIMRepository::AllocateNamespace();
    int status = 0;
    try {
      TNamespacePopulator::PopulateFromXMLFile(ns, c.path, reason);
    } catch (const TTAVIXException& e) {
      status = e.GetCode();
    }
    EXPECT_EQ(status, TTAVIXStatusCode::eStatusFileError);
    EXPECT_EQ(reason, c.reason);
  }
}

// A small file that expands past the cap is refused once the cap is passed,
// its expansion never held: under an address-space limit far below the cap.
TEST(PopulatorRead, AGzipBombIsRefusedAtTheCap) {
  tavixtest::TempDir dir;
  const std::string path = dir.file("bomb.xml.gz");
  ASSERT_TRUE(tavixtest::WriteGzipBomb(path, TNamespacePopulator::kMaxDocumentBytes));
  const TOutcome outcome = Load(path);
  EXPECT_EQ(outcome.status, TTAVIXStatusCode::eStatusFileError);
  EXPECT_NE(outcome.errors.find("'" + path + "': expands to more than 256 MiB, the most a document may hold"),
            std::string::npos)
      << outcome.errors;
  if (!tavixtest::kAddressSanitizer) {
    EXPECT_EXIT(LoadWithin(path, rlim_t(64) << 20), ::testing::ExitedWithCode(TTAVIXStatusCode::eStatusFileError), "");
  }
}

// A document in another encoding is read in it, gzip or plain, with byte
// references or without; one of two bytes a character has NUL bytes in
// most characters, and a NUL character is refused all the same.
TEST(PopulatorRead, AGzipDocumentInAnotherEncodingReadsAsItsPlainForm) {
  auto declaring = [](const char* encoding) {
    std::string head = kHead;
    return head.replace(head.find("utf-8"), 5, encoding);
  };
  const std::string tail = kTail;
  auto utf16 = [&](const std::string& value) {
    return "\xFF\xFE" + tavixtest::Utf16(declaring("UTF-16") + value + tail, true);
  };
  const struct {
    const char* name;
    std::string document;
    int status;
    std::string text;
  } cases[] = {{"no reference", declaring("ISO-8859-1") + "caf\xE9" + tail, 0, "caf\xC3\xA9"},
               {"a reference", declaring("ISO-8859-1") + "caf\xE9&#x1;" + tail, 0, "caf\xC3\xA9\xe2\x90\x81"},
               {"UTF-8 declared", Document("caf\xC3\xA9&#x1;"), 0, "caf\xC3\xA9\xe2\x90\x81"},
               {"windows-1252", declaring("windows-1252") + "caf\xE9 \x80&#x1;" + tail, 0,
                "caf\xC3\xA9 \xE2\x82\xAC\xe2\x90\x81"},
               {"UTF-16", utf16("caf\xC3\xA9 \xE2\x82\xAC&#x1;"), 0, "caf\xC3\xA9 \xE2\x82\xAC\xe2\x90\x81"},
               {"UTF-16 without a reference", utf16("caf\xC3\xA9"), 0, "caf\xC3\xA9"},
               {"UTF-16, a NUL character", utf16(std::string("a\0b", 3)), TTAVIXStatusCode::eStatusParseError, ""}};
  for (const auto& c : cases) {
    for (EForm form : {ePlain, eGzip}) {
      SCOPED_TRACE(std::string(c.name) + " " + FormName(form));
      tavixtest::TempDir dir;
      const TOutcome outcome = Load(WriteForm(dir, form, c.document));
      EXPECT_EQ(outcome.status, c.status) << outcome.errors;
      EXPECT_EQ(outcome.text, c.text);
    }
  }
}

} // namespace
