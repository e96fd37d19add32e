// Every reader of a file from outside, given what a hostile neighbour or a
// careless administrator puts at its name: a FIFO, a device (/dev/zero, or
// a node of that device made at the name), a symbolic link to a device, a
// file one byte past the reader's cap, and for the readers of result files
// a gzip bomb. Each is refused with one console line and the run ends with
// its documented status, in bounded time and memory, and nothing a link
// points at is touched. The demo machine the runs collect is synthetic
// (data/profiles/demo).
#include <algorithm>
#include <map>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>
#include <saxreader/SaxReader.h>
#include <tavixcore/NamespacePopulator.h>
#include <tavixcore/OSSpecific.h>

#include "HarvesterRuns.h"
#include "testing/ChildProcess.h"
#include "testing/ResultFile.h"
#include "testing/TempDir.h"
#include "testing/Text.h"

namespace {

using harvestertest::kDist;
using tavixtest::ChildOptions;
using tavixtest::ChildResult;
using tavixtest::Fill;
using tavixtest::TempDir;

enum EPlanted { eFifo, eDevice, eLinkToDevice, ePastCap, eGzipBomb };
const char* const kPlantedNames[] = {"Fifo", "Device", "LinkToDevice", "PastCap", "GzipBomb"};

// What the refusals say of each planted thing but a file past the cap.
const char* const kWhat[] = {"a FIFO, not a regular file", "a character device, not a regular file",
                             "a symbolic link, not a regular file"};

// One reader. {run} is the run directory (a copy of build/dist), {profile}
// the demo machine's profile in it (TAVIX_MACHINE_PROFILE of every run),
// {tmp} the test's own directory, {file} where the planted thing is.
struct TReader {
  const char* name;
  const char* file;
  // A reader of result files: told the file's path on the command line
  // (so /dev/zero itself is named; for the others a node of its device is
  // made at the name), it says the status code on a line before the
  // reason, and it is given a gzip bomb too.
  bool resultFile;
  std::vector<std::string> args; // after "-b -d {tmp}/out"
  std::map<std::string, std::string> env;
  unsigned long long cap; // the reader's cap
  int status;             // the run's exit status
  const char* line;       // the console line; {what} what is there
  const char* pastCap;    // the console line for a file past the cap
  // The detail in the core log of what is no file; without one, a warning
  // on the console is in the log as it is, once.
  const char* logged;
};

const char kProfile[] = "{run}/data/profiles/demo";
const char kInputCode[] = "ERROR: PopulateContainerFromFile returned exception code File error\n";

const TReader kReaders[] = {
    {"Input",
     "{tmp}/input.xml.gz",
     true,
     {"-x", "-text", "-i", "{file}"},
     {},
     NQORVTAVIX20::TNamespacePopulator::kMaxDocumentBytes,
     1,
     "       {file}: {what}\n",
     "       {file}: larger than 256 MiB, the most a document may hold\n",
     "CIM-XML: file '{file}': {what}"},
    {"Comparison",
     "{tmp}/earlier.xml.gz",
     true,
     {"-v", "-r", "{file}"},
     {},
     NQORVTAVIX20::TNamespacePopulator::kMaxDocumentBytes,
     1,
     "       {file}: {what}\n",
     "       {file}: larger than 256 MiB, the most a document may hold\n",
     "CIM-XML: file '{file}': {what}"},
    {"Licence",
     "{run}/data/license.txt",
     false,
     {"-l"},
     {},
     16ull << 20,
     1,
     "ERROR: Couldn't read the license file '{file}': {what}\n",
     "ERROR: Couldn't read the license file '{file}': larger than 16777216 bytes\n",
     ""},
    {"MachineProfile",
     "{profile}/sp.profile",
     false,
     {"-x", "-text"},
     {},
     64ull << 20,
     0,
     "WARNING: profile {file} cannot be read ({what}): the machine has no service processor.\n",
     "WARNING: profile {file} line 1: file larger than 64 MiB\n",
     ""},
    {"SMBiosDump",
     "{profile}/smbios.bin",
     false,
     {"-x", "-text"},
     {},
     16ull << 20,
     0,
     "WARNING: No SMBIOS data: the dump file {file} cannot be read ({what}).\n",
     "WARNING: No SMBIOS data: the dump file {file} cannot be read (larger than 16777216 bytes).\n",
     ""},
    {"PhysicalMemoryImage",
     "{profile}/physmem.image",
     false,
     {"-x", "-text"},
     {},
     256ull << 20,
     0,
     "WARNING: physical-memory image {file} line 0: cannot be opened ({what})\n",
     "WARNING: physical-memory image {file} line 0: image too large\n",
     ""},
    {"UpdateIndex",
     "{tmp}/index.xml",
     false,
     {"-x", "-text", "-u", "{tmp}"},
     {},
     NQORVTAVIX20::TOSSpecific::kMaxDownloadBytes,
     0,
     "ERROR: KQ index not found at specified location.\n       {file}: {what}\n",
     "ERROR: KQ index cannot be used.\n       {file}: larger than 33554432 bytes\n",
     "Error loading KQ index file..."},
    {"DeviceFixture",
     "{profile}/devices/sg0/inquiry.hex",
     false,
     {"-x", "-text"},
     {{"TAVIX_DEVICES", "{profile}/devices"}},
     1ull << 20,
     0,
     "WARNING: device /dev/sg0 is left out: {file} is wrong (see the log)\n",
     "WARNING: device /dev/sg0 is left out: {file} is wrong (see the log)\n",
     "Device set: {file}: cannot be read: {what}"},
};

struct TCase {
  const TReader* reader;
  EPlanted planted;
};

void PrintTo(const TCase& c, std::ostream* os) { *os << c.reader->name << kPlantedNames[c.planted]; }

std::vector<TCase> Cases() {
  std::vector<TCase> cases;
  for (const TReader& reader : kReaders) {
    for (EPlanted planted : {eFifo, eDevice, eLinkToDevice, ePastCap})
      cases.push_back({&reader, planted});
    if (reader.resultFile)
      cases.push_back({&reader, eGzipBomb});
  }
  return cases;
}

// A run still going this long after it starts waits on something: the
// demo machine itself takes a few seconds, and a dense document refused in
// the sanitizer tree on a loaded machine two minutes. How fast a run is
// belongs to the benchmarks, not here.
const double kTimeoutSeconds = 150;
// What a refused run may hold at once: the program, its libraries and the
// demo machine's model; a run whose memory followed what it was given
// would hold the cap of a document or more.
const long kMaxPeakKiB = (tavixtest::kAddressSanitizer ? 512 : 128) << 10;
// The address space of a normal build's run: far more than it needs, far
// less than what a document past the cap would take.
const unsigned long long kAddressSpace = 2ull << 30;
// What reading a document may take besides three times its size: the
// program and its libraries, the model a document builds before its share
// of what it holds limits it, and one value's text as the reports cut it.
const long kDenseBaseKiB = 64 << 10;

// A run in the address space a normal build's run may take, killed when
// it waits.
ChildResult RunBounded(ChildOptions options) {
  if (!tavixtest::kAddressSanitizer)
    options.addressSpaceBytes = kAddressSpace;
  options.timeoutSeconds = kTimeoutSeconds;
  return tavixtest::RunChild(options);
}

size_t CountOf(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
    ++n;
  return n;
}

// What a link and its target look like, to see that neither was touched.
std::string Look(const std::string& path, bool follow) {
  struct stat st;
  if ((follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0)
    return "missing";
  return std::to_string(st.st_mode) + " " + std::to_string(st.st_rdev) + " " + std::to_string(st.st_size) + " " +
         std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + " " +
         std::to_string(st.st_ctim.tv_sec) + "." + std::to_string(st.st_ctim.tv_nsec);
}

class RefusedInputFile : public ::testing::TestWithParam<TCase> {
protected:
  void SetUp() override {
    if (::geteuid() != 0)
      GTEST_SKIP() << "collecting a snapshot and making device nodes need administrator rights";
  }
  TempDir fTmp;
};

TEST_P(RefusedInputFile, IsOneConsoleLineInBoundedTimeAndMemory) {
  const TReader& reader = *GetParam().reader;
  const EPlanted planted = GetParam().planted;
  const std::string run = fTmp.file("run");
  auto fill = [&](const std::string& text) {
    return Fill(Fill(Fill(text, "{profile}", kProfile), "{run}", run), "{tmp}", fTmp.path());
  };
  std::string file = fill(reader.file);
  tavixtest::MirrorTree(kDist, run, [&](const std::string& rel) { return run + "/" + rel != file; });
  ASSERT_EQ(0, ::mkdir(fTmp.file("out").c_str(), 0700));

  // A node of /dev/zero's own device: a reader that opened it would read
  // zeros for ever.
  const dev_t zero = ::makedev(1, 5);
  const std::string device = fTmp.file("zero");
  if (::mknod(device.c_str(), S_IFCHR | 0600, zero) != 0)
    GTEST_SKIP() << "no device node can be made here";
  switch (planted) {
  case eFifo:
    ASSERT_EQ(0, ::mkfifo(file.c_str(), 0600)) << file;
    break;
  case eDevice:
    if (reader.resultFile)
      file = "/dev/zero";
    else
      ASSERT_EQ(0, ::mknod(file.c_str(), S_IFCHR | 0600, zero)) << file;
    break;
  case eLinkToDevice:
    ASSERT_EQ(0, ::symlink(device.c_str(), file.c_str())) << file;
    break;
  case ePastCap:
    // Sparse: no disk is spent on it, and no reader may read it anyway.
    ASSERT_TRUE(tavixtest::WriteFile(file, ""));
    ASSERT_EQ(0, ::truncate(file.c_str(), static_cast<off_t>(reader.cap + 1))) << file;
    break;
  case eGzipBomb:
    ASSERT_TRUE(tavixtest::WriteGzipBomb(file, static_cast<size_t>(reader.cap)));
    break;
  }
  const std::string linkLook = Look(file, false), targetLook = Look(device, true);

  std::vector<std::string> args = {"-b", "-d", fTmp.file("out")};
  for (const std::string& a : reader.args)
    args.push_back(fill(Fill(a, "{file}", file)));
  ChildOptions options = harvestertest::DemoCopyOptions(run, args, fTmp.path(), fTmp.file("core.log"));
  for (const auto& e : reader.env)
    options.env[e.first] = fill(e.second);
  const ChildResult r = RunBounded(options);
  ASSERT_FALSE(r.timedOut) << "waited on the " << kPlantedNames[planted] << "\n" << tavixtest::Describe(r);
  ASSERT_TRUE(r.exited) << tavixtest::Describe(r);
  EXPECT_EQ(reader.status, r.exitStatus) << tavixtest::Describe(r);
  EXPECT_LT(r.peakKiB, kMaxPeakKiB);

  std::string line = planted == ePastCap ? reader.pastCap : reader.line;
  if (planted == eGzipBomb)
    line = "       {file}: expands to more than 256 MiB, the most a document may hold\n";
  if (planted < ePastCap)
    line = Fill(line, "{what}", kWhat[planted]);
  line = Fill(line, "{file}", file);
  if (reader.resultFile)
    line = kInputCode + line;
  EXPECT_EQ(1u, CountOf(r.out, line)) << "expected once:\n" << line << "in\n" << r.out;
  const std::string log = tavixtest::ReadFile(fTmp.file("core.log"));
  const std::string warning = "WARNING: ";
  if (!*reader.logged && line.compare(0, warning.size(), warning) == 0) {
    EXPECT_EQ(1u, CountOf(log, line.substr(warning.size(), line.size() - warning.size() - 1))) << log;
  }
  if (*reader.logged && planted < ePastCap) {
    const std::string logged = Fill(Fill(reader.logged, "{what}", kWhat[planted]), "{file}", file);
    EXPECT_EQ(1u, CountOf(log, logged)) << logged << " in\n" << log;
  }
  EXPECT_EQ(linkLook, Look(file, false));
  EXPECT_EQ(targetLook, Look(device, true));
}

INSTANTIATE_TEST_SUITE_P(Readers, RefusedInputFile, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<TCase>& info) {
                           return std::string(info.param.reader->name) + kPlantedNames[info.param.planted];
                         });

// A result file far under the document cap whose model would cost far more
// than it holds: each is read, written again and reported (-i with -v and
// -text) in at most three times its size and a fixed base besides, or
// refused with one console line once what it builds passes what it holds
// so many times; one piece of markup or one text of outside size is
// refused before it is held. The documents are this machine's own result
// file with the dense part before its end. The sanitizer tree, which does
// not weigh a run's memory, reads a fiftieth of what there are many of in
// the documents that are read: what it looks for does not need more.
struct TDenseDocument {
  const char* name;
  std::string (*part)();
  int status;       // 0: read; 1: refused with `line`
  const char* line; // {line}: the line where `at` begins
  const char* at;
};

void PrintTo(const TDenseDocument& c, std::ostream* os) { *os << c.name; }

// So many in the normal tree, a fiftieth in the sanitizer tree.
int Many(int count) { return tavixtest::kAddressSanitizer ? count / 50 : count; }

// Of the document's classes, one with a key and `body` besides; below
// `superclass` when one is given.
std::string DenseClass(const std::string& name, const std::string& body, const std::string& superclass = "") {
  return "<VALUE.OBJECT>\n<CLASS NAME=\"" + name + "\"" +
         (superclass.empty() ? std::string() : " SUPERCLASS=\"" + superclass + "\"") +
         ">\n<PROPERTY NAME=\"Id\" TYPE=\"string\">\n<QUALIFIER NAME=\"Key\" TYPE=\"boolean\" "
         "OVERRIDABLE=\"false\">\n<VALUE>true</VALUE>\n</QUALIFIER>\n</PROPERTY>\n" +
         body + "</CLASS>\n</VALUE.OBJECT>\n";
}

std::string DenseInstance(const std::string& cls, const std::string& id, const std::string& body) {
  return "<VALUE.OBJECT>\n<INSTANCE CLASSNAME=\"" + cls + "\">\n<PROPERTY NAME=\"Id\" TYPE=\"string\"><VALUE>" + id +
         "</VALUE></PROPERTY>\n" + body + "</INSTANCE>\n</VALUE.OBJECT>\n";
}

// An association class of two key references, From and To, to
// `referenced`, with `body` besides.
std::string LinkClass(const std::string& referenced, const std::string& superclass, const std::string& body) {
  std::string part = "<VALUE.OBJECT>\n<CLASS NAME=\"X_Link\"" +
                     (superclass.empty() ? std::string() : " SUPERCLASS=\"" + superclass + "\"") +
                     ">\n<QUALIFIER NAME=\"Association\" TYPE=\"boolean\"><VALUE>true</VALUE></QUALIFIER>\n";
  for (const char* end : {"From", "To"})
    part += std::string("<PROPERTY.REFERENCE NAME=\"") + end + "\" REFERENCECLASS=\"" + referenced +
            "\"><QUALIFIER NAME=\"Key\" TYPE=\"boolean\" "
            "OVERRIDABLE=\"false\"><VALUE>true</VALUE></QUALIFIER></PROPERTY.REFERENCE>\n";
  return part + body + "</CLASS>\n</VALUE.OBJECT>\n";
}

std::string LinkReference(const std::string& referenced, const std::string& id) {
  return "<VALUE.REFERENCE><INSTANCENAME CLASSNAME=\"" + referenced + "\"><KEYBINDING NAME=\"Id\"><KEYVALUE>" + id +
         "</KEYVALUE></KEYBINDING></INSTANCENAME></VALUE.REFERENCE>";
}

std::string Repeated(const std::string& text, size_t times) {
  std::string out;
  out.reserve(text.size() * times);
  for (size_t i = 0; i < times; ++i)
    out += text;
  return out;
}

std::string ArrayOf(const char* type, const std::string& elements) {
  return DenseClass("X_Array", std::string("<PROPERTY.ARRAY NAME=\"Items\" TYPE=\"") + type + "\"/>\n") +
         DenseInstance("X_Array", "a",
                       std::string("<PROPERTY.ARRAY NAME=\"Items\" TYPE=\"") + type + "\"><VALUE.ARRAY>\n" + elements +
                           "</VALUE.ARRAY></PROPERTY.ARRAY>\n");
}

std::string Declarations(const std::string& prefix, size_t count) {
  std::string decls;
  for (size_t i = 0; i < count; ++i)
    decls += "<PROPERTY NAME=\"" + prefix + std::to_string(i) + "\" TYPE=\"string\"/>\n";
  return decls;
}

std::string Subclass(const std::string& name, const std::string& superclass, const std::string& body) {
  return "<VALUE.OBJECT>\n<CLASS NAME=\"" + name + "\" SUPERCLASS=\"" + superclass + "\">\n" + body +
         "</CLASS>\n</VALUE.OBJECT>\n";
}

// `count` classes, each below the one before (the first below
// `superclass`, when one is given), each of `declared` declarations of its
// own.
std::string Chain(size_t count, size_t declared, const std::string& superclass = "") {
  std::string part = DenseClass("X_C0", Declarations("C0_", declared), superclass);
  for (size_t i = 1; i < count; ++i)
    part += Subclass("X_C" + std::to_string(i), "X_C" + std::to_string(i - 1),
                     Declarations("C" + std::to_string(i) + "_", declared));
  return part;
}

std::string ManyProperties(size_t count, bool set) {
  std::string decls, values;
  for (size_t i = 0; i < count; ++i) {
    const std::string name = "P" + std::to_string(i);
    decls += "<PROPERTY NAME=\"" + name + "\" TYPE=\"string\"/>\n";
    if (set)
      values += "<PROPERTY NAME=\"" + name + "\" TYPE=\"string\"><VALUE>v</VALUE></PROPERTY>\n";
  }
  return DenseClass("X_Wide", decls) + DenseInstance("X_Wide", "w", values);
}

const TDenseDocument kDenseDocuments[] = {
    {"OneLetterStrings", [] { return ArrayOf("string", Repeated("<VALUE>a</VALUE>\n", Many(1200000))); }, 0, "", ""},
    {"EmptyStrings", [] { return ArrayOf("string", Repeated("<VALUE/>", Many(2500000))); }, 0, "", ""},
    {"Bytes", [] { return ArrayOf("uint8", Repeated("<VALUE>7</VALUE>", Many(1200000))); }, 0, "", ""},
    // A declaration, its property and its column cost more than three
    // times the two lines they take.
    {"PropertiesOfOneInstance", [] { return ManyProperties(150000, true); }, 1,
     "{file}: holds more than a snapshot may: what it builds passes 2.5 times the ", ""},
    {"SmallInstances",
     [] {
       std::string part = DenseClass("X_Small", "<PROPERTY NAME=\"Count\" TYPE=\"uint32\"/>\n");
       for (int i = 0; i < Many(100000); ++i)
         part += DenseInstance("X_Small", std::to_string(i),
                               "<PROPERTY NAME=\"Count\" TYPE=\"uint32\"><VALUE>7</VALUE></PROPERTY>\n");
       return part;
     },
     0, "", ""},
    // Every instance holds a property for each of its class's
    // declarations, set or not.
    {"InstancesOfAWideClassSettingOnlyTheirKey",
     [] {
       std::string part = ManyProperties(1000, false);
       for (int i = 0; i < 20000; ++i)
         part += DenseInstance("X_Wide", std::to_string(i), "");
       return part;
     },
     1, "{file}: holds more than a snapshot may: what it builds passes 2.5 times the ", ""},
    // An association holds two references, each an object, its keys and
    // paths in the namespace's index and the reports' order.
    {"Associations",
     [] {
       auto reference = [](int i) { return LinkReference("X_Small", std::to_string(i)); };
       std::string part = DenseClass("X_Small", "") + LinkClass("X_Small", "", "");
       for (int i = 0; i < 60000; ++i)
         part += "<VALUE.OBJECT><INSTANCE CLASSNAME=\"X_Link\"><PROPERTY.REFERENCE NAME=\"From\">" + reference(i) +
                 "</PROPERTY.REFERENCE><PROPERTY.REFERENCE NAME=\"To\">" + reference(i + 1) +
                 "</PROPERTY.REFERENCE></INSTANCE></VALUE.OBJECT>\n";
       return part;
     },
     1, "{file}: holds more than a snapshot may: what it builds passes 2.5 times the ", ""},
    {"Blanks", [] { return std::string(size_t(100) << 20, ' ') + "\n"; }, 0, "", ""},
    {"OneLongValue",
     [] {
       return DenseClass("X_Text", "<PROPERTY NAME=\"Text\" TYPE=\"string\"/>\n") +
              DenseInstance("X_Text", "t",
                            "<PROPERTY NAME=\"Text\" TYPE=\"string\"><VALUE>" + std::string(size_t(24) << 20, 'x') +
                                "</VALUE></PROPERTY>\n");
     },
     1, "line {line}: text longer than 16 MiB between two tags", "xxxx"},
    // Processing instructions part it into runs of which none is long.
    {"OneLongValueInParts",
     [] {
       return DenseClass("X_Text", "<PROPERTY NAME=\"Text\" TYPE=\"string\"/>\n") +
              DenseInstance("X_Text", "t",
                            "<PROPERTY NAME=\"Text\" TYPE=\"string\"><VALUE>" +
                                Repeated(std::string(size_t(4) << 20, 'x') + "<?part?>", 6) + "</VALUE></PROPERTY>\n");
     },
     1, "line {line}: text longer than 16 MiB between two tags", "xxxx"},
    {"OneLongTag", [] { return "<VALUE.OBJECT Hidden=\"" + std::string(size_t(24) << 20, 'x') + "\"/>\n"; }, 1,
     "line {line}: markup (a tag, comment or declaration) longer than 1 MiB", "<VALUE.OBJECT Hidden"},
    // Each class says only what it declares itself, however much it
    // inherits, in the file written and in the reports.
    {"WideClassWithManySubclasses",
     [] {
       std::string part = DenseClass("X_Wide", Declarations("P", 5000));
       for (int i = 0; i < 20000; ++i)
         part += Subclass("X_Sub" + std::to_string(i), "X_Wide", "");
       return part;
     },
     0, "", ""},
    {"DeepChainOfClasses", [] { return Chain(3000, 20); }, 0, "", ""},
    {"ChainPastTheDeepest", [] { return Chain(4098, 0); }, 1,
     "line {line}: class 'X_C4097' nested too deeply (more than 4096 superclasses)", "<CLASS NAME=\"X_C4097\""},
};

// A table of documents made of this machine's own result file with a
// dense part before its end.
template <typename Row> class DenseTable : public ::testing::TestWithParam<Row> {
protected:
  // This machine's own result file, collected once for every row.
  static void SetUpTestSuite() {
    TempDir tmp;
    ASSERT_EQ(0, ::mkdir(tmp.file("out").c_str(), 0700));
    const ChildResult own = tavixtest::RunChild(
        harvestertest::HarvesterOptions(kDist + "/harvester", {"-b", "-d", tmp.file("out")}, tmp.path()));
    ASSERT_EQ(0, own.exitStatus) << tavixtest::Describe(own);
    fOwn = new std::string(tavixtest::UnpackResultFile(tavixtest::ResultFileOf(own)));
  }
  static void TearDownTestSuite() {
    delete fOwn;
    fOwn = nullptr;
  }
  // The result file with `part` before its end; empty when the result
  // file does not end as a result file does.
  static std::string WithPart(const std::string& part) {
    const std::string end = "</DECLGROUP>\n</DECLARATION>\n</CIM>\n";
    if (!fOwn || fOwn->size() < end.size() || fOwn->rfind(end) != fOwn->size() - end.size())
      return std::string();
    std::string text = *fOwn;
    text.insert(text.size() - end.size(), part);
    return text;
  }
  static std::string* fOwn;
  TempDir fTmp;
};

template <typename Row> std::string* DenseTable<Row>::fOwn = nullptr;

class DenseDocument : public DenseTable<TDenseDocument> {};

TEST_P(DenseDocument, IsReadWrittenAndReportedInAFewTimesItsSizeOrRefusedWithOneLine) {
  const TDenseDocument& c = GetParam();
  ASSERT_TRUE(fOwn) << "no result file of this machine";
  ASSERT_EQ(0, ::mkdir(fTmp.file("out").c_str(), 0700));
  const std::string text = WithPart(c.part());
  ASSERT_FALSE(text.empty()) << fOwn->substr(fOwn->size() - std::min<size_t>(fOwn->size(), 200));
  const size_t at = *c.at ? text.find(c.at) : 0;
  const size_t line = 1 + static_cast<size_t>(std::count(text.begin(), text.begin() + at, '\n'));
  ASSERT_LT(text.size(), NQORVTAVIX20::TNamespacePopulator::kMaxDocumentBytes);
  const std::string file = fTmp.file("dense.xml");
  ASSERT_TRUE(tavixtest::WriteFile(file, text));

  const ChildResult r = RunBounded(harvestertest::HarvesterOptions(
      kDist + "/harvester", {"-b", "-v", "-text", "-d", fTmp.file("out"), "-i", file}, fTmp.path()));
  ASSERT_TRUE(r.exited) << tavixtest::Describe(r);
  EXPECT_EQ(c.status, r.exitStatus) << tavixtest::Describe(r);
  if (!tavixtest::kAddressSanitizer) {
    const long sizeKiB = static_cast<long>(text.size() >> 10);
    EXPECT_LT(r.peakKiB, 3 * sizeKiB + kDenseBaseKiB) << "a document of " << sizeKiB << " KiB";
  }
  if (c.status != 0) {
    const std::string said = "\n       " + Fill(Fill(c.line, "{file}", file), "{line}", std::to_string(line));
    EXPECT_EQ(1u, CountOf(r.out, said)) << said << "\nin\n" << r.out;
  } else {
    EXPECT_TRUE(harvestertest::Contains(r.out, harvestertest::kSuccess)) << r.out;
    // Written again as it was read (an empty value as an element with its
    // end tag): a class's inherited declarations are in its superclass's
    // block alone.
    const std::string written = tavixtest::UnpackResultFile(tavixtest::ResultFileOf(r));
    EXPECT_FALSE(written.empty()) << r.out;
    EXPECT_LT(written.size(), 2 * text.size() + (size_t(1) << 20));
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, DenseDocument, ::testing::ValuesIn(kDenseDocuments),
                         [](const ::testing::TestParamInfo<TDenseDocument>& info) { return info.param.name; });

// Each shape through every mode: compared (-r, with -v) with itself and
// with a copy that differs in every value it sets (some shapes with three
// earlier files, each that copy), and written as a
// website (and read, -i with -v and -text, where the table above does not
// read it), each run in at most three times the documents it reads and the
// same base besides, or refused with one line once what it builds passes
// the reader's share of them. The comparison page (the class's, with several
// earlier files) says each changed value once for each earlier file, and so
// each instance's path once. The classes are below one the
// rules compare; the chain is as deep as the reader accepts, and its runs
// get a small stack: 1 MiB, or the 8 MiB a program gets by default in the
// sanitizer tree, whose frames are larger. The sanitizer tree, slower many
// times over, takes a fiftieth of what there are many of: what it looks
// for does not need more.
struct TComparedShape {
  const char* name;
  std::string (*part)(bool differing);
  bool read; // read here as well
  bool smallStack;
  int differingStatus; // 0: compared; 1: refused with kHoldsMore
  const char* changed; // on `page` of the differing copy, once for each earlier file
  int earlier = 1;     // files compared with the current one, each the same copy
  // The comparison page, or the class's page where several earlier files
  // give each value its column there.
  const char* page = "changes.html";
};

void PrintTo(const TComparedShape& c, std::ostream* os) { *os << c.name; }

enum EMode { eRead, eItself, eDiffering, eWebsite };
const char* const kModeNames[] = {"read", "compared with itself", "compared with a differing copy",
                                  "written as a website"};

const char kComparedClass[] = "CIM_ManagedElement";
const char kHoldsMore[] = "ERROR: DiffEngine returned exception code Out of memory\n"
                          "       the comparison holds more than a snapshot may: with the snapshots it compares it "
                          "passes 2.5 times the ";

std::string Value(bool differing, const std::string& text) { return (differing ? "w" : "v") + text; }

// Associations of `pairs` instances, each pair tied by one whose two
// references carry 1.5 KB keys; the instances and the associations each set
// a value besides.
std::string AssociationsOfLongKeys(int pairs, bool differing) {
  auto key = [](int i) { return std::to_string(i) + "-" + std::string(1500 - std::to_string(i).size() - 1, 'k'); };
  auto reference = [&](int i) { return LinkReference("X_Big", key(i)); };
  std::string part = DenseClass("X_Big", "<PROPERTY NAME=\"Value\" TYPE=\"string\"/>\n", kComparedClass) +
                     LinkClass("X_Big", kComparedClass, "<PROPERTY NAME=\"Weight\" TYPE=\"string\"/>\n");
  for (int i = 0; i <= pairs; ++i)
    part += DenseInstance("X_Big", key(i),
                          "<PROPERTY NAME=\"Value\" TYPE=\"string\"><VALUE>" + Value(differing, std::to_string(i)) +
                              "</VALUE></PROPERTY>\n");
  for (int i = 0; i < pairs; ++i)
    part += "<VALUE.OBJECT><INSTANCE CLASSNAME=\"X_Link\"><PROPERTY.REFERENCE NAME=\"From\">" + reference(i) +
            "</PROPERTY.REFERENCE><PROPERTY.REFERENCE NAME=\"To\">" + reference(i + 1) +
            "</PROPERTY.REFERENCE><PROPERTY NAME=\"Weight\" TYPE=\"string\"><VALUE>" +
            Value(differing, "L" + std::to_string(i)) + "</VALUE></PROPERTY></INSTANCE></VALUE.OBJECT>\n";
  return part;
}

const TComparedShape kComparedShapes[] = {
    {"WideInstanceWithALongKey",
     [](bool differing) {
       std::string values;
       for (int i = 0; i < 2000; ++i)
         values += "<PROPERTY NAME=\"P" + std::to_string(i) + "\" TYPE=\"string\"><VALUE>" +
                   Value(differing, std::to_string(i)) + "</VALUE></PROPERTY>\n";
       return DenseClass("X_Wide", Declarations("P", 2000), kComparedClass) +
              DenseInstance("X_Wide", std::string(100000, 'k'), values);
     },
     true, false, 0, ">w1999</td>"},
    {"ChainAtTheDeepest",
     [](bool differing) {
       // Below the compared class, 4,096 superclasses for the last; its
       // instance sets what each class declares (each of so many of them).
       const int count = 4096, every = count / Many(count);
       std::string values;
       for (int i = 0; i < count; ++i)
         if (i % every == 0 || i == count - 1)
           values += "<PROPERTY NAME=\"C" + std::to_string(i) + "_0\" TYPE=\"string\"><VALUE>" + Value(differing, "") +
                     "</VALUE></PROPERTY>\n";
       return Chain(count, 1, kComparedClass) + DenseInstance("X_C" + std::to_string(count - 1), "c", values);
     },
     true, true, 0, ">C4095_0</td>"},
    {"WideClassWithManySubclasses",
     [](bool differing) {
       std::string part = DenseClass("X_Wide", Declarations("P", 5000), kComparedClass);
       for (int i = 0; i < Many(20000); ++i)
         part += Subclass("X_Sub" + std::to_string(i), "X_Wide", "");
       return part + DenseInstance("X_Sub0", "s",
                                   "<PROPERTY NAME=\"P0\" TYPE=\"string\"><VALUE>" + Value(differing, "") +
                                       "</VALUE></PROPERTY>\n");
     },
     false, false, 0, ">P0</td>"},
    // A record of each difference costs ten times the instance it is of:
    // the differing copy is refused, but for the sanitizer tree's share.
    {"SmallInstances",
     [](bool differing) {
       std::string part = DenseClass("X_Small", "<PROPERTY NAME=\"Count\" TYPE=\"uint32\"/>\n", kComparedClass);
       for (int i = 0; i < Many(100000); ++i)
         part += DenseInstance("X_Small", std::to_string(i),
                               "<PROPERTY NAME=\"Count\" TYPE=\"uint32\"><VALUE>" + std::to_string(7 + differing) +
                                   "</VALUE></PROPERTY>\n");
       return part;
     },
     false, false, tavixtest::kAddressSanitizer ? 0 : 1, ">X_Small.Id=\"1999\"</td>"},
    {"OneLetterStrings",
     [](bool differing) {
       return DenseClass("X_Array", "<PROPERTY.ARRAY NAME=\"Items\" TYPE=\"string\"/>\n", kComparedClass) +
              DenseInstance("X_Array", "a",
                            "<PROPERTY.ARRAY NAME=\"Items\" TYPE=\"string\"><VALUE.ARRAY>\n" +
                                Repeated("<VALUE>" + std::string(differing ? "b" : "a") + "</VALUE>\n", Many(1200000)) +
                                "</VALUE.ARRAY></PROPERTY.ARRAY>\n");
     },
     false, false, 0, ">Items</td>"},
    // Several earlier files, the documents 24 and 94 MiB in all: each
    // instance's path text, as long as its keys, is held once for all its
    // records and their associations.
    {"AssociationsOfLongKeys", [](bool differing) { return AssociationsOfLongKeys(Many(1180), differing); }, false,
     false, 0, ">wL7</b>", 3, "delta_X_Link.html"},
    {"ManyAssociationsOfLongKeys", [](bool differing) { return AssociationsOfLongKeys(Many(4780), differing); }, false,
     false, 0, ">wL7</b>", 3, "delta_X_Link.html"},
};

// The directory the run says it wrote its HTML files to; empty when none.
std::string HtmlDirectoryOf(const std::string& out) {
  const std::string writing = "\nWriting HTML files to directory ";
  const size_t at = out.find(writing);
  if (at == std::string::npos)
    return std::string();
  const size_t from = at + writing.size();
  return out.substr(from, out.find('\n', from) - from);
}

class DenseComparison : public DenseTable<TComparedShape> {};

// Each mode of a shape in one test: they share the machine's result file,
// which takes longer to collect than most of them take to run.
TEST_P(DenseComparison, RunsInAFewTimesItsDocumentsInEveryModeOrIsRefusedWithOneLine) {
  const TComparedShape& shape = GetParam();
  ASSERT_TRUE(fOwn) << "no result file of this machine";
  const std::string text = WithPart(shape.part(false));
  ASSERT_FALSE(text.empty()) << fOwn->substr(fOwn->size() - std::min<size_t>(fOwn->size(), 200));
  const std::string file = fTmp.file("dense.xml");
  ASSERT_TRUE(tavixtest::WriteFile(file, text));
  const std::string copy = WithPart(shape.part(true));
  const std::string differing = fTmp.file("differing.xml");
  ASSERT_TRUE(tavixtest::WriteFile(differing, copy));

  for (EMode mode : {eRead, eItself, eDiffering, eWebsite}) {
    if (mode == eRead && !shape.read)
      continue;
    SCOPED_TRACE(kModeNames[mode]);
    const std::string out = fTmp.file(std::string("out-") + std::to_string(mode));
    ASSERT_EQ(0, ::mkdir(out.c_str(), 0700));
    std::vector<std::string> args = {"-b", "-v", "-d", out, "-i", file};
    size_t read = text.size();
    if (mode == eRead || mode == eWebsite)
      args.push_back("-text");
    if (mode == eWebsite)
      args.push_back("-website");
    if (mode == eItself || mode == eDiffering) {
      args.push_back("-r");
      for (int k = 0; k < shape.earlier; ++k) {
        args.push_back(mode == eItself ? file : differing);
        read += mode == eItself ? text.size() : copy.size();
      }
    }
    ChildOptions options = harvestertest::HarvesterOptions(kDist + "/harvester", args, fTmp.path());
    if (shape.smallStack)
      options.stackBytes = (tavixtest::kAddressSanitizer ? 8 : 1) << 20;
    const ChildResult r = RunBounded(options);
    ASSERT_TRUE(r.exited) << tavixtest::Describe(r);
    if (!tavixtest::kAddressSanitizer) {
      const long readKiB = static_cast<long>(read >> 10);
      EXPECT_LT(r.peakKiB, 3 * readKiB + kDenseBaseKiB) << "documents of " << readKiB << " KiB";
    }
    if (mode == eDiffering && shape.differingStatus != 0) {
      EXPECT_EQ(shape.differingStatus, r.exitStatus) << tavixtest::Describe(r);
      EXPECT_EQ(1u, CountOf(r.out, kHoldsMore)) << r.out;
      continue;
    }
    EXPECT_EQ(0, r.exitStatus) << tavixtest::Describe(r);
    EXPECT_TRUE(harvestertest::Contains(r.out, harvestertest::kSuccess)) << r.out;
    if (mode == eDiffering) {
      const std::string dir = HtmlDirectoryOf(r.out);
      ASSERT_FALSE(dir.empty()) << r.out;
      const std::string changes = tavixtest::ReadFile(dir + "/" + shape.page);
      EXPECT_EQ(static_cast<size_t>(shape.earlier), CountOf(changes, shape.changed)) << dir;
      EXPECT_LT(changes.size(), read) << dir;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, DenseComparison, ::testing::ValuesIn(kComparedShapes),
                         [](const ::testing::TestParamInfo<TComparedShape>& info) { return info.param.name; });

// A data file of the program cut short, cut by a NUL, nested far deeper
// than any real one, or holding one piece of markup past the bound: one
// console line names the file and the line of the fault, the detail is in
// the core log once, and the run goes on without what the file would have
// given.
struct TDataFile {
  const char* name;
  const char* file;   // in the run directory
  const char* detail; // the parser's line in the core log, before "<line>:<message>"
};

const TDataFile kDataFiles[] = {{"LedMessages", "pnlmsgs.xml", "PNL Analysis PNL Parser line "},
                                {"BasicAnalysisMessages", "messages.xml", "SP Data SPDD Parser line "},
                                {"LedDescription", "glowboard.pnldd.xml", "GlowBoard PNLDD Parser line "}};

enum EDamage { eCutShort, eWithANul, eNestedTooDeeply, eLongComment };
const char* const kDamageNames[] = {"CutShort", "WithANul", "NestedTooDeeply", "WithALongComment"};
// What the parser says of each.
const char* const kDamageMessages[] = {"no element found", "not well-formed (invalid token)",
                                       "elements nested too deeply (more than 256 levels)",
                                       "markup (a tag, comment or declaration) longer than 1 MiB"};

struct TDamage {
  const TDataFile* file;
  EDamage damage;
};

void PrintTo(const TDamage& c, std::ostream* os) { *os << c.file->name << kDamageNames[c.damage]; }

std::vector<TDamage> Damages() {
  std::vector<TDamage> damages;
  for (const TDataFile& file : kDataFiles)
    for (EDamage damage : {eCutShort, eWithANul, eNestedTooDeeply, eLongComment})
      damages.push_back({&file, damage});
  return damages;
}

// The whole file with `damage` done to it: the first third alone, up to its
// last tag; a NUL two thirds in; elements 300 deep, or a comment of 1 MiB
// and one byte, right inside its root element.
std::string Damaged(const std::string& whole, EDamage damage) {
  if (damage == eCutShort)
    return whole.substr(0, whole.rfind('>', whole.size() / 3) + 1);
  if (damage == eWithANul)
    return whole.substr(0, whole.size() * 2 / 3) + '\0' + whole.substr(whole.size() * 2 / 3);
  size_t root = 0;
  while ((root = whole.find('<', root)) != std::string::npos && (whole[root + 1] == '?' || whole[root + 1] == '!'))
    root = whole.find('>', root);
  const size_t inside = whole.find('>', root) + 1;
  std::string inserted;
  if (damage == eNestedTooDeeply)
    inserted = Repeated("<deep>\n", 300) + Repeated("</deep>", 300);
  else
    inserted = "<!--" + std::string(NQORVTAVIX20::TSaxReader::kMaxMarkupBytes - 6, 'x') + "-->";
  return whole.substr(0, inside) + inserted + whole.substr(inside);
}

class DamagedDataFile : public ::testing::TestWithParam<TDamage> {
protected:
  void SetUp() override {
    if (::geteuid() != 0)
      GTEST_SKIP() << "collecting a snapshot needs administrator rights";
  }
  TempDir fTmp;
};

TEST_P(DamagedDataFile, IsOneConsoleLineNamingItsLine) {
  const TDataFile& data = *GetParam().file;
  const std::string run = fTmp.file("run");
  const std::string file = run + "/" + data.file;
  tavixtest::MirrorTree(kDist, run, [&](const std::string& rel) { return run + "/" + rel != file; });
  ASSERT_EQ(0, ::mkdir(fTmp.file("out").c_str(), 0700));
  const std::string whole = tavixtest::ReadFile(kDist + "/" + data.file);
  ASSERT_GT(whole.size(), 300u);
  ASSERT_TRUE(tavixtest::WriteFile(file, Damaged(whole, GetParam().damage)));

  ChildOptions options = harvestertest::DemoCopyOptions(run, {"-b", "-x", "-text", "-d", fTmp.file("out")}, fTmp.path(),
                                                        fTmp.file("core.log"));
  const ChildResult r = tavixtest::RunChild(options);
  ASSERT_TRUE(r.exited) << tavixtest::Describe(r);
  EXPECT_EQ(0, r.exitStatus) << tavixtest::Describe(r);
  const std::regex said("\nWARNING: " + file + " line ([0-9]+): ([^\n]+)\n");
  std::smatch match;
  ASSERT_TRUE(std::regex_search(r.out, match, said)) << r.out;
  EXPECT_EQ(1u, CountOf(r.out, "WARNING: " + file + " line ")) << r.out;
  EXPECT_EQ(kDamageMessages[GetParam().damage], match[2].str());
  const std::string log = tavixtest::ReadFile(fTmp.file("core.log"));
  EXPECT_EQ(1u, CountOf(log, data.detail + match[1].str() + ":" + match[2].str())) << log;
}

INSTANTIATE_TEST_SUITE_P(Files, DamagedDataFile, ::testing::ValuesIn(Damages()),
                         [](const ::testing::TestParamInfo<TDamage>& info) {
                           return std::string(info.param.file->name) + kDamageNames[info.param.damage];
                         });

// A directory the program walks itself, or an entry of one, replaced by a
// link to one elsewhere: one console line names the link, and nothing is
// read through it (a device directory it points at holds a setting that
// would be said wrong if it were read).
struct TLinkedDirectory {
  const char* name;
  const char* directory; // what is replaced by the link
  std::map<std::string, std::string> env;
  const char* node;                   // the node of the target directory whose device.conf is wrong; nullptr: none
  const char* line;                   // the console line
  const char* logged;                 // the detail in the core log
  std::vector<std::string> args = {}; // after "-b -x -text -d {tmp}/out"
};

const TLinkedDirectory kLinkedDirectories[] = {
    {"DevicesDirectory",
     "{profile}/devices",
     {},
     "/sg0",
     "WARNING: device set {profile}/devices is a symbolic link: the machine has no devices\n",
     "Device set: {profile}/devices: a symbolic link, not a directory"},
    {"NodeDirectory",
     "{profile}/devices/sg0",
     {{"TAVIX_DEVICES", "{profile}/devices"}},
     "",
     "WARNING: device /dev/sg0 is left out: {profile}/devices/sg0 is wrong (see the log)\n",
     "Device set: {profile}/devices/sg0: a symbolic link, not a directory"},
};

const TLinkedDirectory kLinkedEntries[] = {
    {"PluginLibrary",
     "{run}/libledreview.pi.so",
     {},
     nullptr,
     "WARNING: plug-in library {run}/libledreview.pi.so is a symbolic link: it is not loaded.\n",
     "plug-in library {run}/libledreview.pi.so is a symbolic link: it is not loaded."},
    {"UpdateIndex",
     "{run}/data/demo-index/index.xml",
     {},
     nullptr,
     "ERROR: KQ index not found at specified location.\n"
     "       {run}/data/demo-index/index.xml: a symbolic link, not a regular file\n",
     "Error loading KQ index file...",
     {"-u", "{run}/data/demo-index"}},
};

class LinkedDirectory : public ::testing::TestWithParam<TLinkedDirectory> {
protected:
  void SetUp() override {
    if (::geteuid() != 0)
      GTEST_SKIP() << "collecting a snapshot needs administrator rights";
  }
  TempDir fTmp;
};

TEST_P(LinkedDirectory, IsRefusedWithOneLineAndNotWalked) {
  const TLinkedDirectory& c = GetParam();
  const std::string run = fTmp.file("run");
  auto fill = [&](const std::string& text) { return Fill(Fill(text, "{profile}", kProfile), "{run}", run); };
  tavixtest::MirrorTree(kDist, run);
  ASSERT_EQ(0, ::mkdir(fTmp.file("out").c_str(), 0700));
  const std::string linked = fill(c.directory), elsewhere = fTmp.file("elsewhere");
  ASSERT_EQ(0, ::rename(linked.c_str(), elsewhere.c_str())) << linked;
  ASSERT_EQ(0, ::symlink(elsewhere.c_str(), linked.c_str())) << linked;
  if (c.node) {
    // The mirror's files are hard links into the build: the wrong setting
    // takes a file of its own.
    const std::string conf = elsewhere + c.node + "/device.conf";
    ::unlink(conf.c_str());
    ASSERT_TRUE(tavixtest::WriteFile(conf, "no such setting\n"));
  }

  std::vector<std::string> args = {"-b", "-x", "-text", "-d", fTmp.file("out")};
  for (const std::string& a : c.args)
    args.push_back(fill(a));
  ChildOptions options = harvestertest::DemoCopyOptions(run, args, fTmp.path(), fTmp.file("core.log"));
  options.env.erase("TAVIX_DEVICES");
  for (const auto& e : c.env)
    options.env[e.first] = fill(e.second);
  const ChildResult r = tavixtest::RunChild(options);
  ASSERT_TRUE(r.exited) << tavixtest::Describe(r);
  EXPECT_EQ(0, r.exitStatus) << tavixtest::Describe(r);
  EXPECT_EQ(1u, CountOf(r.out, fill(c.line))) << fill(c.line) << "in\n" << r.out;
  const std::string log = tavixtest::ReadFile(fTmp.file("core.log"));
  EXPECT_EQ(1u, CountOf(log, fill(c.logged))) << log;
  EXPECT_EQ(0u, CountOf(r.out + log, elsewhere)) << r.out << log;
}

INSTANTIATE_TEST_SUITE_P(Devices, LinkedDirectory, ::testing::ValuesIn(kLinkedDirectories),
                         [](const ::testing::TestParamInfo<TLinkedDirectory>& info) { return info.param.name; });
INSTANTIATE_TEST_SUITE_P(Walks, LinkedDirectory, ::testing::ValuesIn(kLinkedEntries),
                         [](const ::testing::TestParamInfo<TLinkedDirectory>& info) { return info.param.name; });

} // namespace
