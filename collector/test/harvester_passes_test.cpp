// The plug-in passes of the real harvester, run from a copy of the run
// directory that holds the plug-in manager's test plug-ins and a schema
// mapping their classes to them.
#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>
#include <tavixcore/CIMModel.h>

#include "HarvesterRuns.h"
#include "SnapshotHelpers.h"
#include "testing/ChildProcess.h"
#include "testing/TempDir.h"
#include "testing/Text.h"

using namespace NQORVTAVIX20;
using namespace harvestertest;
using tavixtest::ChildOptions;
using tavixtest::ChildResult;
using tavixtest::TempDir;

namespace {

// ---- The run directory -------------------------------------------------------

struct TProp {
  const char* name;
  const char* type;
  // True makes SchemaClass give the property a Key qualifier. Every class in TestSchema has one
  // such property, Name.
  bool key;
  // Chooses the PROPERTY.ARRAY element instead of PROPERTY; the type stays that of a single item,
  // so Codes is an array declared as "uint8".
  bool array;
};

// Builds the declaration of one class by plain concatenation. Nothing is escaped for XML, so
// names, types and provider must not hold characters such as & or <.
std::string SchemaClass(const std::string& name, const std::string& provider, bool association,
                        const std::vector<TProp>& props) {
  std::string x = "<VALUE.OBJECT>\n<CLASS NAME=\"" + name + "\">\n";
  if (association)
    x += "<QUALIFIER NAME=\"Association\" TYPE=\"boolean\" OVERRIDABLE=\"false\">\n"
         "<VALUE>true</VALUE>\n</QUALIFIER>\n";
  // A class with an empty provider is still declared, but no Provider qualifier ties it to a
  // plug-in. TestSchema uses this to switch the throwing classes on and off.
  if (!provider.empty())
    x += "<QUALIFIER NAME=\"Provider\" TYPE=\"string\">\n<VALUE>" + provider + "</VALUE>\n</QUALIFIER>\n";
  for (const TProp& p : props) {
    // The same name opens and closes the element, so both tags must come from this one variable
    // for the XML to stay well formed.
    const std::string element = p.array ? "PROPERTY.ARRAY" : "PROPERTY";
    x += "<" + element + " NAME=\"" + p.name + "\" TYPE=\"" + p.type + "\">\n";
    if (p.key)
      x += "<QUALIFIER NAME=\"Key\" TYPE=\"boolean\" OVERRIDABLE=\"false\">\n"
           "<VALUE>true</VALUE>\n</QUALIFIER>\n";
    x += "</" + element + ">\n";
  }
  return x + "</CLASS>\n</VALUE.OBJECT>\n";
}

// How a case lays out its run directory.
struct TSetup {
  // The one class of the three throwing ones that the schema gives the
  // collector (the first that throws ends its pass).
  std::string throwing = "TEST_ThrowTavix";
  // The analyzer is also installed as the update-level check plug-in
  // "libkq", which then serves TEST_Context instead of it.
  bool analyzerAsKq = false;
};

// Declares every test class in each setup; the setup changes only which plug-in a class names as
// its provider. The provider strings have to agree with the file names MakeRunDirectory installs,
// so a change to one side needs the same change on the other.
std::string TestSchema(const TSetup& s) {
  const TProp name = {"Name", "string", true, false};
  // Makes a string property that is neither key nor array. It keeps only the pointer it is given,
  // which is fine for the literals passed below.
  auto text = [](const char* n) { return TProp{n, "string", false, false}; };
  std::string x = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n"
                  "<CIM CIMVERSION=\"2.8\" DTDVERSION=\"2.1\">\n<DECLARATION>\n<DECLGROUP>\n";
  x += SchemaClass("TEST_Widget", "libtestcollector", false, {name, TProp{"Value", "uint32", false, false}});
  x += SchemaClass("TEST_WidgetDetail", "", false, {name});
  // The comparison is between a std::string and a C string, so it goes by content. With the
  // default setup TEST_ThrowTavix names libtestcollector, while TEST_ThrowStd and TEST_ThrowOther
  // are declared without a provider.
  for (const char* cls : {"TEST_ThrowTavix", "TEST_ThrowStd", "TEST_ThrowOther"})
    x += SchemaClass(cls, s.throwing == cls ? "libtestcollector" : "", false, {name});
  // The Association qualifier is what puts this class in the second collector pass, after the
  // widgets it reports in Seen have been delivered.
  x += SchemaClass("TEST_Link", "libtestcollector", true, {name, text("Seen")});
  // The provider follows the name under which the analyzer is installed: libkq when analyzerAsKq
  // is set, libtestanalyzer otherwise. Naming the other one would leave the class pointing at a
  // plug-in that MakeRunDirectory did not copy.
  x += SchemaClass("TEST_Context", s.analyzerAsKq ? "libkq" : "libtestanalyzer", false,
                   {name, text("KqPath"), text("Widgets"), text("Providers"), text("Upcall"), text("System")});
  // One property for each kind of type that the plain-function plug-in has to deliver from text:
  // integer, boolean, real, string, datetime and an array.
  x += SchemaClass("TEST_Plain", "libtestqpx", false,
                   {name, TProp{"Count", "uint16", false, false}, TProp{"Flag", "boolean", false, false},
                    TProp{"Ratio", "real64", false, false}, text("Text"), TProp{"Stamp", "datetime", false, false},
                    TProp{"Codes", "uint8", false, true}});
  return x + "</DECLGROUP>\n</DECLARATION>\n</CIM>\n";
}

// A copy of build/dist with the system plug-in as its only real plug-in,
// the test plug-ins beside it and the test classes in its schema.
std::string MakeRunDirectory(const std::string& dir, const TSetup& s) {
  // The filter gets each path relative to the copied tree and answers whether to keep it. Whatever
  // is not a plug-in stays, and of the plug-ins only libsystem.pi.so at the top level, so the
  // expected pass listings don't depend on which real plug-ins were built.
  tavixtest::MirrorTree(kDist, dir, [](const std::string& rel) {
    const std::string suffix = ".pi.so";
    // The size test comes first because the subtraction after it is unsigned and would wrap for a
    // path shorter than the suffix. For "libsystem.pi.so" the last six characters, ".pi.so", are
    // compared.
    bool plugin = rel.size() > suffix.size() && rel.compare(rel.size() - suffix.size(), suffix.size(), suffix) == 0;
    return !plugin || rel == "libsystem.pi.so";
  });
  namespace fs = std::filesystem;
  // The two failing plug-ins are installed in every run, so each expected listing also checks that
  // they are left out. Adding a plug-in here changes those listings and the names in the
  // unknown-name warning.
  for (const char* name : {"testcollector", "testanalyzer", "testqpx", "testctorfail", "testinitfail"}) {
    // Only the target name changes. With analyzerAsKq, libtestanalyzer.pi.so is installed as
    // libkq.pi.so and no copy exists under its own name, so the same code is then run under the
    // rules for the update-level check.
    std::string installed = std::string(name) == "testanalyzer" && s.analyzerAsKq ? "kq" : name;
    fs::copy_file(std::string(TEST_PLUGIN_DIR) + "/lib" + name + ".pi.so", dir + "/lib" + installed + ".pi.so",
                  fs::copy_options::overwrite_existing);
  }
  // Goes into the schema directory of the copy, beside the schema files mirrored from the build,
  // so the real classes stay declared along with the test ones.
  tavixtest::WriteFile(dir + "/data/schema/90_testplugins.xml", TestSchema(s));
  return dir + "/harvester";
}

// ---- Runs --------------------------------------------------------------------

class PassRun : public ::testing::Test {
protected:
  // A skip in SetUp keeps the test body from running, so without root no run directory is built
  // and no harvester is started.
  void SetUp() override {
    if (::geteuid() != 0)
      GTEST_SKIP() << "collecting a snapshot needs administrator rights";
  }

  // The copy has a fixed place in the test's temporary directory, so a test calls this once and
  // reuses the returned path for all its runs.
  std::string Program(const TSetup& s = TSetup()) { return MakeRunDirectory(fTmp.file("dist"), s); }

  // Names must be new within a test, since mkdir fails on a directory that exists. The check is an
  // EXPECT because a fatal assertion can't be used in a function that returns a value.
  std::string Dir(const std::string& name) {
    std::string dir = fTmp.file(name);
    EXPECT_EQ(0, ::mkdir(dir.c_str(), 0755));
    return dir;
  }

  // Starts the harvester and checks what holds for every run here, good or bad: it ends by
  // exiting, not by a signal, and its error output is as expected. The exit status is left to the
  // caller, as MissingUpdateLevelPlugin expects 1.
  ChildResult Run(const std::string& program, const std::vector<std::string>& args,
                  const std::map<std::string, std::string>& env = {}) {
    // The case's variables are laid over those HarvesterOptions sets, so an entry of the same name
    // replaces the common one.
    ChildOptions options = HarvesterOptions(program, args, fTmp.path());
    for (const auto& kv : env)
      options.env[kv.first] = kv.second;
    ChildResult r = tavixtest::RunChild(options);
    EXPECT_TRUE(r.exited) << tavixtest::Describe(r);
    EXPECT_EQ("", r.err);
    return r;
  }

  // Holds the run directory, the output directories and the paths the cases refer to. GoogleTest
  // makes a new fixture for each test, so tests share none of it.
  TempDir fTmp;
};

// The console lines of the passes: from the first pass up to what the run
// says after them (the stand-ins its readers took, or the log records).
std::string Passes(const std::string& out) {
  // The result begins at the first heading, whichever kind it is: a collector pass when
  // collecting, an analyzer pass when only those run.
  size_t from = out.find("Running ");
  // npos is the largest size_t, so a marker that is missing loses to one that is there. Only when
  // both are missing does the minimum stay npos, which the next check turns away.
  size_t to = std::min(out.find("This snapshot was taken from stand-ins"), out.find("Adding QORV TAVIX log entries"));
  // Returns the whole output behind a line of its own instead of failing here. The comparison in
  // the caller then fails and shows what the run really printed.
  if (from == std::string::npos || to == std::string::npos || to < from)
    return "(no passes in)\n" + out;
  return out.substr(from, to - from);
}

// The system plug-in's display name, as its status line shows it.
std::string SystemName(const std::string& out) {
  // Tries the line of a plug-in that ran, with three spaces before the name. The line of a
  // disabled one can't match by accident, because there only one space stands before "libsystem".
  std::string head = "   libsystem: ";
  size_t at = out.find(head);
  // The assignment inside the call is needed: head must be the prefix that was found, as its
  // length is used below to skip to the name.
  if (at == std::string::npos)
    at = out.find(head = "     Disabled - libsystem: ");
  // With neither line present, the placeholder in the expected text becomes "?", so the comparison
  // in the caller fails visibly rather than this function.
  if (at == std::string::npos)
    return "?";
  // Without a final newline, end is npos and the length below is still huge; substr cuts it to
  // what is left.
  size_t end = out.find('\n', at);
  std::string name = out.substr(at + head.size(), end - at - head.size());
  // The line of a plug-in that ran ends in a space before the newline and the disabled one
  // doesn't. Dropping it gives the same name for both, and the expected texts put the space back
  // where it belongs.
  if (!name.empty() && name.back() == ' ')
    name.pop_back();
  return name;
}

using tavixtest::Fill;

// Keeps the order in which Instances lists them, so the comparisons of these vectors check order
// and duplicates as well as content.
std::vector<std::string> Names(const boost::shared_ptr<ICIMNamespace>& ns, const char* cls) {
  std::vector<std::string> names;
  for (TProperties& p : Instances(ns, cls))
    names.push_back(p["Name"]);
  return names;
}

std::vector<std::string> Messages(const boost::shared_ptr<ICIMNamespace>& ns, const char* recordClass) {
  std::vector<std::string> messages;
  for (TProperties& p : Instances(ns, recordClass))
    messages.push_back(p["Message"]);
  return messages;
}

// The full listing with nothing filtered, shared by the ordinary and the throwing runs. A plug-in
// with no class for a pass has no line in it: libtestqpx declares no association, so it is missing
// from pass 2, and analyzer pass 2 is bare. {system} is filled in from the run itself, because the
// test doesn't fix that display name.
const char kAllPasses[] = "Running collector plug-ins pass 1.\n"
                          "   libsystem: {system} \n"
                          "   libtestcollector: Test Collector \n"
                          "   libtestqpx: Test Plain \n"
                          "Running collector plug-ins pass 2.\n"
                          "   libtestcollector: Test Collector \n"
                          "Running analyzer plug-ins pass 1.\n"
                          "   libtestanalyzer: Test Analyzer \n"
                          "Running analyzer plug-ins pass 2.\n";

// Runs all the test plug-ins once and follows the data through: console order first, then the
// instances each plug-in left in the written snapshot.
TEST_F(PassRun, CollectorsThenAnalyzersOrdinaryClassesThenAssociations) {
  std::string program = Program();
  std::string out = Dir("out");
  ChildResult r = Run(program, {"-b", "-d", out});
  EXPECT_EQ(0, r.exitStatus) << tavixtest::Describe(r);
  // The plug-in whose constructor failed and the one whose Init failed
  // are not offered at all.
  EXPECT_EQ(Fill(kAllPasses, "{system}", SystemName(r.out)), Passes(r.out));
  // The system plug-in read the SMBIOS dump of the run's settings.
  EXPECT_TRUE(Contains(r.out, "pass 2.\n" + StandInsLine(NoSMBios(fTmp.path())) + TestSettingsLine() +
                                  "Adding QORV TAVIX log entries"))
      << r.out;

  // From here on the checks read the file the run wrote, not its console output, so they also
  // cover saving and loading.
  boost::shared_ptr<ICIMNamespace> ns = Load(out + "/" + kResultName);
  EXPECT_EQ(1u, Instances(ns, "QORVEX_ComputerSystem").size());
  EXPECT_EQ((std::vector<std::string>{"W1", "W2"}), Names(ns, "TEST_Widget"));
  // The association pass sees what the first pass delivered.
  EXPECT_EQ((std::vector<TProperties>{{{"Name", "L1"}, {"Seen", "W1,W2"}}}), Instances(ns, "TEST_Link"));
  // The plain-function plug-in's texts arrive in their declared types.
  std::vector<TProperties> plain = Instances(ns, "TEST_Plain");
  // Fatal, because the lines below index the first element.
  ASSERT_EQ(1u, plain.size());
  // Values are compared as the text read back from the snapshot, whatever the declared type: the
  // uint16 as "42", the real64 as "2.5".
  EXPECT_EQ("42", plain[0]["Count"]);
  EXPECT_EQ("true", plain[0]["Flag"]);
  EXPECT_EQ("2.5", plain[0]["Ratio"]);
  EXPECT_EQ("hello world", plain[0]["Text"]);
  // The analyzer reads the collected snapshot, never runs another plug-in
  // and cannot move the up-call namespace; without -u it gets no kqPath.
  std::vector<TProperties> context = Instances(ns, "TEST_Context");
  ASSERT_EQ(1u, context.size());
  EXPECT_EQ("C1", context[0]["Name"]);
  // The analyzer reports what it saw as properties of its own instance, which is how the test
  // looks inside the plug-in process from outside.
  EXPECT_EQ("(none)", context[0]["KqPath"]);
  EXPECT_EQ("W1,W2", context[0]["Widgets"]);
  EXPECT_EQ("0", context[0]["Providers"]);
  EXPECT_EQ("refused 31", context[0]["Upcall"]);
  // Compared with the name the system plug-in collected in this same run, so the test holds on any
  // machine.
  EXPECT_EQ(Instances(ns, "QORVEX_ComputerSystem")[0]["Name"], context[0]["System"]);
}

// A plug-in that throws: what it delivered before stays, its other classes
// of the pass are skipped, the failure is in the log at Error, and the run
// goes on (its association pass included).
struct TThrowCase {
  // Used as the suffix of the test's name, so it must be unique in the suite and made of letters,
  // digits and underscores.
  const char* name;
  // Goes into TSetup::throwing, so it has to be one of the three class names TestSchema loops
  // over. With any other name, no class would throw.
  const char* cls;
  // The end of the expected log message, after the part that names the plug-in.
  const char* text;
  // Name of the single instance the plug-in delivers for the class before it throws.
  const char* before;
};

// GoogleTest finds this by the type's namespace and prints the case name in its messages instead
// of the bytes of the struct. The other case types have one for the same reason.
void PrintTo(const TThrowCase& c, std::ostream* os) { *os << c.name; }

class ThrowingPlugin : public PassRun, public ::testing::WithParamInterface<TThrowCase> {};

TEST_P(ThrowingPlugin, IsLoggedAndTheRunGoesOn) {
  const TThrowCase& c = GetParam();
  TSetup s;
  s.throwing = c.cls;
  std::string program = Program(s);
  std::string out = Dir("out");
  ChildResult r = Run(program, {"-b", "-d", out});
  EXPECT_EQ(0, r.exitStatus) << tavixtest::Describe(r);
  // The same listing as in a run without a failure: the exception shows in the log only, not on
  // the console.
  EXPECT_EQ(Fill(kAllPasses, "{system}", SystemName(r.out)), Passes(r.out));

  boost::shared_ptr<ICIMNamespace> ns = Load(out + "/" + kResultName);
  // Equality with a one-element vector shows both that the instance delivered before the throw was
  // kept and that nothing came after it.
  EXPECT_EQ(std::vector<std::string>{c.before}, Names(ns, c.cls));
  EXPECT_EQ((std::vector<std::string>{"W1", "W2"}), Names(ns, "TEST_Widget"));
  // TEST_Link belongs to the same plug-in but to pass 2, so L1 proves that the throw ended one
  // pass and not the plug-in.
  EXPECT_EQ(std::vector<std::string>{"L1"}, Names(ns, "TEST_Link"));
  // For the TavixException case this is "Plugin libtestcollector threw exception Not found". The
  // message must match as a whole.
  const std::string message = std::string("Plugin libtestcollector threw exception ") + c.text;
  // The log also holds records of other events, so the loop looks through them all, and the flag
  // makes a missing record a failure rather than a loop that checks nothing.
  bool logged = false;
  for (TProperties& record : Instances(ns, "QORVEX_TAVIXLogRecord"))
    if (record["Message"] == message) {
      logged = true;
      EXPECT_EQ("0", record["Type"]);
    }
  EXPECT_TRUE(logged) << message;
}

// The name generator gives readable test names such as
// Exceptions/ThrowingPlugin.IsLoggedAndTheRunGoesOn/TavixException, which can be used in a test
// filter.
INSTANTIATE_TEST_SUITE_P(
    Exceptions, ThrowingPlugin,
    ::testing::Values(TThrowCase{"TavixException", "TEST_ThrowTavix", "Not found", "before-tavix"},
                      TThrowCase{"RuntimeError", "TEST_ThrowStd", "collector failure", "before-std"},
                      TThrowCase{"NotAStandardException", "TEST_ThrowOther", "Operation failed", "before-other"}),
    [](const ::testing::TestParamInfo<TThrowCase>& info) { return info.param.name; });

// TAVIX_INCLUDE and TAVIX_EXCLUDE. The system plug-in runs whatever the
// lists say, without a status line when it is filtered out.
struct TFilterCase {
  const char* name;
  const char* variable;
  const char* value;
  // Expected listing with {system} still in it; the test fills in the name before comparing.
  const char* passes;
  std::vector<const char*> present; // test classes with instances
  std::vector<const char*> absent;
};

void PrintTo(const TFilterCase& c, std::ostream* os) { *os << c.name; }

class PluginFilter : public PassRun, public ::testing::WithParamInterface<TFilterCase> {};

TEST_P(PluginFilter, RunsOnlyThePluginsTheListsAllow) {
  const TFilterCase& c = GetParam();
  std::string program = Program();
  std::string out = Dir("out");
  // Each case sets one of the two variables and leaves the other to the common options.
  ChildResult r = Run(program, {"-b", "-d", out}, {{c.variable, c.value}});
  EXPECT_EQ(0, r.exitStatus) << tavixtest::Describe(r);
  EXPECT_EQ(Fill(c.passes, "{system}", SystemName(r.out)), Passes(r.out));

  boost::shared_ptr<ICIMNamespace> ns = Load(out + "/" + kResultName);
  // Holds for every case, including those whose listing shows libsystem as disabled. This is the
  // only sign that the plug-in ran all the same.
  EXPECT_EQ(1u, Instances(ns, "QORVEX_ComputerSystem").size());
  for (const char* cls : c.present)
    EXPECT_FALSE(Instances(ns, cls).empty()) << cls;
  // The absent classes are still declared in the schema; only their provider was filtered out, so
  // an instance here would mean that a disabled plug-in ran.
  for (const char* cls : c.absent)
    EXPECT_TRUE(Instances(ns, cls).empty()) << cls;
  // The list is a finding of the run: a heavy-hitters record.
  EXPECT_EQ(std::vector<std::string>{std::string("TAVIX was run with ") + c.variable + " = '" + c.value + "'"},
            Messages(ns, "QORVEX_HeavyHittersLogRecord"));
}

// A disabled plug-in is listed in both passes of its kind, even where it has no class to deliver:
// libtestqpx shows up in collector pass 2 only when it is filtered out. In
// "libtestqpx;libtestanalyzer," the semicolon and the comma both separate names, so two plug-ins
// are disabled.
INSTANTIATE_TEST_SUITE_P(Lists, PluginFilter,
                         ::testing::Values(TFilterCase{"IncludeOne",
                                                       "TAVIX_INCLUDE",
                                                       "libtestcollector",
                                                       "Running collector plug-ins pass 1.\n"
                                                       "     Disabled - libsystem: {system}\n"
                                                       "   libtestcollector: Test Collector \n"
                                                       "     Disabled - libtestqpx: Test Plain\n"
                                                       "Running collector plug-ins pass 2.\n"
                                                       "     Disabled - libsystem: {system}\n"
                                                       "   libtestcollector: Test Collector \n"
                                                       "     Disabled - libtestqpx: Test Plain\n"
                                                       "Running analyzer plug-ins pass 1.\n"
                                                       "     Disabled - libtestanalyzer: Test Analyzer\n"
                                                       "Running analyzer plug-ins pass 2.\n"
                                                       "     Disabled - libtestanalyzer: Test Analyzer\n",
                                                       {"TEST_Widget", "TEST_Link"},
                                                       {"TEST_Plain", "TEST_Context"}},
                                           TFilterCase{"IncludeEmptyKeepsOnlyTheSystem",
                                                       "TAVIX_INCLUDE",
                                                       "",
                                                       "Running collector plug-ins pass 1.\n"
                                                       "     Disabled - libsystem: {system}\n"
                                                       "     Disabled - libtestcollector: Test Collector\n"
                                                       "     Disabled - libtestqpx: Test Plain\n"
                                                       "Running collector plug-ins pass 2.\n"
                                                       "     Disabled - libsystem: {system}\n"
                                                       "     Disabled - libtestcollector: Test Collector\n"
                                                       "     Disabled - libtestqpx: Test Plain\n"
                                                       "Running analyzer plug-ins pass 1.\n"
                                                       "     Disabled - libtestanalyzer: Test Analyzer\n"
                                                       "Running analyzer plug-ins pass 2.\n"
                                                       "     Disabled - libtestanalyzer: Test Analyzer\n",
                                                       {},
                                                       {"TEST_Widget", "TEST_Link", "TEST_Plain", "TEST_Context"}},
                                           TFilterCase{"ExcludeTwoWithMixedSeparators",
                                                       "TAVIX_EXCLUDE",
                                                       "libtestqpx;libtestanalyzer,",
                                                       "Running collector plug-ins pass 1.\n"
                                                       "   libsystem: {system} \n"
                                                       "   libtestcollector: Test Collector \n"
                                                       "     Disabled - libtestqpx: Test Plain\n"
                                                       "Running collector plug-ins pass 2.\n"
                                                       "   libtestcollector: Test Collector \n"
                                                       "     Disabled - libtestqpx: Test Plain\n"
                                                       "Running analyzer plug-ins pass 1.\n"
                                                       "     Disabled - libtestanalyzer: Test Analyzer\n"
                                                       "Running analyzer plug-ins pass 2.\n"
                                                       "     Disabled - libtestanalyzer: Test Analyzer\n",
                                                       {"TEST_Widget", "TEST_Link"},
                                                       {"TEST_Plain", "TEST_Context"}},
                                           TFilterCase{"ExcludeTheSystemRunsItQuietly",
                                                       "TAVIX_EXCLUDE",
                                                       "libsystem",
                                                       "Running collector plug-ins pass 1.\n"
                                                       "     Disabled - libsystem: {system}\n"
                                                       "   libtestcollector: Test Collector \n"
                                                       "   libtestqpx: Test Plain \n"
                                                       "Running collector plug-ins pass 2.\n"
                                                       "     Disabled - libsystem: {system}\n"
                                                       "   libtestcollector: Test Collector \n"
                                                       "Running analyzer plug-ins pass 1.\n"
                                                       "   libtestanalyzer: Test Analyzer \n"
                                                       "Running analyzer plug-ins pass 2.\n",
                                                       {"TEST_Widget", "TEST_Link", "TEST_Plain", "TEST_Context"},
                                                       {}}),
                         [](const ::testing::TestParamInfo<TFilterCase>& info) { return info.param.name; });

// A name in either list that no plug-in has is said once on the console,
// beside the names there are; the run goes on as the lists say.
struct TUnknownNameCase {
  const char* name;
  const char* variable;
  const char* value;
  // Each name appears once here, even if the value repeats it.
  std::vector<std::string> unknown; // in the order of the list
};

void PrintTo(const TUnknownNameCase& c, std::ostream* os) { *os << c.name; }

class UnknownPluginName : public PassRun, public ::testing::WithParamInterface<TUnknownNameCase> {};

TEST_P(UnknownPluginName, IsSaidWithTheNamesThereAre) {
  const TUnknownNameCase& c = GetParam();
  std::string program = Program();
  // The output directory is made in passing, since this test looks at the console only and never
  // loads the snapshot.
  ChildResult r = Run(program, {"-b", "-d", Dir("out")}, {{c.variable, c.value}});
  EXPECT_EQ(0, r.exitStatus) << tavixtest::Describe(r);
  // One warning for each unknown name. The list of plug-ins in it is sorted and leaves out the two
  // that failed to start, so it changes with the set MakeRunDirectory installs.
  std::string expected;
  for (const std::string& name : c.unknown)
    expected += std::string("WARNING: ") + c.variable + " names '" + name +
                "', which matches no plug-in; the plug-ins are libsystem, libtestanalyzer, libtestcollector, "
                "libtestqpx.\n";
  // Gathers every warning line of the output, newline included, and compares them as one string. A
  // repeated, misplaced or unrelated warning therefore fails the test too, and a case with no
  // unknown names requires that there is none.
  std::string said;
  for (size_t at = r.out.find("WARNING: "); at != std::string::npos; at = r.out.find("WARNING: ", at + 1))
    said += r.out.substr(at, r.out.find('\n', at) + 1 - at);
  EXPECT_EQ(expected, said) << r.out;
}

// In DisplayAndFileNames the comma and the spaces give four entries. libtestcollector matches;
// "testanalyzer" lacks the prefix and "libtestqpx.pi.so" has the file suffix, so neither matches;
// the second "testanalyzer" isn't reported again. In Exclude, the comma at the end adds no name of
// its own.
INSTANTIATE_TEST_SUITE_P(
    Lists, UnknownPluginName,
    ::testing::Values(TUnknownNameCase{"MisspeltInclude", "TAVIX_INCLUDE", "libtestanalyser", {"libtestanalyser"}},
                      TUnknownNameCase{"DisplayAndFileNames",
                                       "TAVIX_INCLUDE",
                                       "libtestcollector,testanalyzer libtestqpx.pi.so testanalyzer",
                                       {"testanalyzer", "libtestqpx.pi.so"}},
                      TUnknownNameCase{"Exclude", "TAVIX_EXCLUDE", "libnothere;libtestqpx,", {"libnothere"}},
                      TUnknownNameCase{"AllKnown", "TAVIX_INCLUDE", "libtestcollector libtestanalyzer", {}},
                      TUnknownNameCase{"EmptyInclude", "TAVIX_INCLUDE", "", {}}),
    [](const ::testing::TestParamInfo<TUnknownNameCase>& info) { return info.param.name; });

// The update-level check plug-in "libkq" gets "kqPath" from -u or -ul and
// runs only then.
struct TKqCase {
  const char* name;
  std::vector<std::string> args; // {tmp} stands for the test's directory
  // A pointer rather than a string, so that leaving the variable unset can be told from setting
  // it.
  const char* exclude;           // nullptr: no TAVIX_EXCLUDE
  const char* analyzerLines;     // the lines of analyzer pass 1
  const char* kqPath;            // nullptr: TEST_Context has no instance
};

void PrintTo(const TKqCase& c, std::ostream* os) { *os << c.name; }

class UpdateLevelPlugin : public PassRun, public ::testing::WithParamInterface<TKqCase> {};

TEST_P(UpdateLevelPlugin, RunsWithTheKqPathOnlyWhenAskedFor) {
  const TKqCase& c = GetParam();
  TSetup s;
  // Installs the analyzer as libkq and gives it TEST_Context, so the instance's KqPath tells
  // whether the plug-in ran and what it was given.
  s.analyzerAsKq = true;
  std::string program = Program(s);
  std::string out = Dir("out");
  std::vector<std::string> args = {"-b", "-d", out};
  // The temporary directory is known only at run time, so the cases carry {tmp} and it is replaced
  // here and again in the expected path.
  for (const std::string& a : c.args)
    args.push_back(Fill(a, "{tmp}", fTmp.path()));
  std::map<std::string, std::string> env;
  // The check also keeps a null pointer from being turned into a std::string, which is undefined.
  if (c.exclude)
    env["TAVIX_EXCLUDE"] = c.exclude;
  ChildResult r = Run(program, args, env);
  EXPECT_EQ(0, r.exitStatus) << tavixtest::Describe(r);
  std::string passes = Passes(r.out);
  const std::string from = "Running analyzer plug-ins pass 1.\n";
  size_t at = passes.find(from);
  // Fatal, because substr throws when its start is npos.
  ASSERT_NE(std::string::npos, at) << passes;
  // Compares everything from analyzer pass 1 to the end of the passes. An excluded libkq is listed
  // as disabled in pass 2 as well, while one that merely wasn't asked for has no line in either
  // pass.
  EXPECT_EQ(from + c.analyzerLines + "Running analyzer plug-ins pass 2.\n" +
                (c.exclude ? "     Disabled - libkq: Test Analyzer\n" : ""),
            passes.substr(at));

  boost::shared_ptr<ICIMNamespace> ns = Load(out + "/" + kResultName);
  std::vector<TProperties> context = Instances(ns, "TEST_Context");
  if (!c.kqPath) {
    EXPECT_TRUE(context.empty());
  } else {
    ASSERT_EQ(1u, context.size());
    // The path must reach the plug-in just as it was given to -u. With -ul it is the fixed word
    // "_live_", which has no placeholder to fill.
    EXPECT_EQ(Fill(c.kqPath, "{tmp}", fTmp.path()), context[0]["KqPath"]);
  }
}

// The exclude list wins over the option: Excluded passes -u and still expects a disabled line and
// no instance. ExcludedNotAskedFor shows that the disabled line appears even without the option.
INSTANTIATE_TEST_SUITE_P(
    Options, UpdateLevelPlugin,
    ::testing::Values(TKqCase{"NotAskedFor", {}, nullptr, "", nullptr},
                      TKqCase{"Directory", {"-u", "{tmp}/kq"}, nullptr, "   libkq: Test Analyzer \n", "{tmp}/kq"},
                      TKqCase{"Online", {"-ul"}, nullptr, "   libkq: Test Analyzer \n", "_live_"},
                      TKqCase{
                          "Excluded", {"-u", "{tmp}/kq"}, "libkq", "     Disabled - libkq: Test Analyzer\n", nullptr},
                      TKqCase{"ExcludedNotAskedFor", {}, "libkq", "     Disabled - libkq: Test Analyzer\n", nullptr}),
    [](const ::testing::TestParamInfo<TKqCase>& info) { return info.param.name; });

struct TMissingKqCase {
  const char* name;
  // Adds -i, to show that the missing plug-in ends a run on a file just as it ends a collecting
  // one.
  bool input;
};

void PrintTo(const TMissingKqCase& c, std::ostream* os) { *os << c.name; }

class MissingUpdateLevelPlugin : public PassRun, public ::testing::WithParamInterface<TMissingKqCase> {};

TEST_P(MissingUpdateLevelPlugin, EndsTheRunBeforeAnyPass) {
  // The default setup installs no libkq, and MakeRunDirectory leaves out any real one, so -u asks
  // for a plug-in that isn't there.
  std::string program = Program();
  std::string out = Dir("out");
  std::vector<std::string> args = {"-b", "-u", fTmp.file("kq"), "-d", out};
  if (GetParam().input) {
    args.push_back("-i");
    // The test never creates this file. As the whole output is compared below, a run that tried to
    // read it before looking for the plug-in would show a different text.
    args.push_back(fTmp.file("never-read.xml"));
  }
  ChildResult r = Run(program, args);
  EXPECT_EQ(1, r.exitStatus);
  EXPECT_EQ(kBanner + Opened(out) + "ERROR: Couldn't find Kestrelpack plug-in.\n", r.out);
  // The output directory was opened but must stay empty: no snapshot is left behind by a run that
  // ended early.
  EXPECT_TRUE(DirectoryEntries(out).empty());
}

INSTANTIATE_TEST_SUITE_P(Runs, MissingUpdateLevelPlugin,
                         ::testing::Values(TMissingKqCase{"Collecting", false}, TMissingKqCase{"ReadingAFile", true}),
                         [](const ::testing::TestParamInfo<TMissingKqCase>& info) { return info.param.name; });

// With -i only the analyzers run, and only with TAVIX_INCLUDE; they read
// the snapshot of the file.
TEST_F(PassRun, InputFileRunsOnlyTheIncludedAnalyzers) {
  std::string program = Program();
  std::string first = Dir("first");
  // Leaves the analyzer out, so the first snapshot has no TEST_Context and the one checked later
  // can only come from the second run.
  ChildResult collected = Run(program, {"-b", "-d", first}, {{"TAVIX_EXCLUDE", "libtestanalyzer"}});
  ASSERT_EQ(0, collected.exitStatus) << tavixtest::Describe(collected);
  std::string earlier = first + "/" + kResultName;

  std::string out = Dir("out");
  ChildResult r = Run(program, {"-b", "-i", earlier, "-d", out}, {{"TAVIX_INCLUDE", "libtestanalyzer"}});
  EXPECT_EQ(0, r.exitStatus) << tavixtest::Describe(r);
  // The whole console output is compared, which rules out any collector pass between reading the
  // file and the analyzers.
  EXPECT_EQ(kBanner + Opened(out) +
                "Reading input file.\n"
                "Running analyzer plug-ins pass 1.\n"
                "   libtestanalyzer: Test Analyzer \n"
                "Running analyzer plug-ins pass 2.\n" +
                StandInsLine(NoSMBios(fTmp.path())) + TestSettingsLine() +
                "Adding QORV TAVIX log entries to XML file.\n"
                "Writing XML data to file " +
                out + "/" + kResultName + "\n" + kBatchSuccess,
            r.out);
  boost::shared_ptr<ICIMNamespace> ns = Load(out + "/" + kResultName);
  std::vector<TProperties> context = Instances(ns, "TEST_Context");
  ASSERT_EQ(1u, context.size());
  // No collector ran this time, so the analyzer can have seen these widgets only in the input
  // file.
  EXPECT_EQ("W1,W2", context[0]["Widgets"]);
  // The instances of the input are carried over into the new snapshot, not just shown to the
  // analyzer.
  EXPECT_EQ((std::vector<std::string>{"W1", "W2"}), Names(ns, "TEST_Widget"));

  // Run again on what it wrote, the analyzer's instance takes the place of
  // the one it delivered before, without a failed copy.
  std::string again = Dir("again");
  // The input now already holds C1 from the run before. A single C1 afterwards means it was
  // replaced, neither doubled nor dropped.
  r = Run(program, {"-b", "-i", out + "/" + kResultName, "-d", again}, {{"TAVIX_INCLUDE", "libtestanalyzer"}});
  EXPECT_EQ(0, r.exitStatus) << tavixtest::Describe(r);
  ns = Load(again + "/" + kResultName);
  EXPECT_EQ(std::vector<std::string>{"C1"}, Names(ns, "TEST_Context"));
  for (const std::string& m : Messages(ns, "QORVEX_TAVIXLogRecord"))
    EXPECT_EQ(std::string::npos, m.find("Failed copying")) << m;
}

// A snapshot analysed again: the classes the analyzer owns lose what the
// snapshot had of them whether or not it delivers anything now; a class it
// only fills besides keeps the instances the plug-in that owns it wrote,
// and its own instance there takes the place of the one of its keys. The
// same each time it runs again.
struct TReanalysisCase {
  const char* name;
  // Passed on in the environment of the repeated runs only; the first run collects with the
  // analyzer's ordinary behaviour.
  const char* delivers; // TESTANALYZER_DELIVERS
  std::vector<std::string> contexts;
  std::vector<std::string> widgets;
};

void PrintTo(const TReanalysisCase& c, std::ostream* os) { *os << c.name; }

class Reanalysis : public PassRun, public ::testing::WithParamInterface<TReanalysisCase> {};

TEST_P(Reanalysis, ReplacesWhatTheAnalyzerOwnsAndOnlyThat) {
  const TReanalysisCase& c = GetParam();
  std::string program = Program();
  const std::string first = Dir("first");
  // A full run, so the snapshot to be analysed again starts with the analyzer's own C1 beside the
  // collectors' W1, W2 and L1.
  ChildResult r = Run(program, {"-b", "-d", first});
  ASSERT_EQ(0, r.exitStatus) << tavixtest::Describe(r);
  std::string input = first + "/" + kResultName;
  // The rounds form a chain: "once" reads the first snapshot and "twice" reads what "once" wrote,
  // through input being moved on below. The expectations are the same in both, so anything that
  // piles up or gets lost on repeating shows in the second round.
  for (const char* time : {"once", "twice"}) {
    SCOPED_TRACE(time);
    std::string out = Dir(std::string("again-") + time);
    r = Run(program, {"-b", "-i", input, "-d", out},
            {{"TAVIX_INCLUDE", "libtestanalyzer"}, {"TESTANALYZER_DELIVERS", c.delivers}});
    // Fatal, since a failed run leaves no snapshot worth loading here or using as the next input.
    ASSERT_EQ(0, r.exitStatus) << tavixtest::Describe(r);
    input = out + "/" + kResultName;
    boost::shared_ptr<ICIMNamespace> ns = Load(input);
    EXPECT_EQ(c.contexts, Names(ns, "TEST_Context"));
    EXPECT_EQ(c.widgets, Names(ns, "TEST_Widget"));
    // The analyzer doesn't deliver TEST_Link in either case, so the collector's instance must come
    // through untouched.
    EXPECT_EQ(std::vector<std::string>{"L1"}, Names(ns, "TEST_Link"));
    for (const std::string& m : Messages(ns, "QORVEX_TAVIXLogRecord")) {
      EXPECT_EQ(std::string::npos, m.find("Failed copying")) << m;
      EXPECT_EQ(std::string::npos, m.find("not replaced")) << m;
    }
  }
}

// With "nothing", C1 goes although no new one comes, and the widgets stay. With "widget", the
// first round adds W9 to W1 and W2; the second finds W9 already there and must still end with
// three widgets, not four.
INSTANTIATE_TEST_SUITE_P(Deliveries, Reanalysis,
                         ::testing::Values(TReanalysisCase{"DeliversNothingNow", "nothing", {}, {"W1", "W2"}},
                                           TReanalysisCase{
                                               "FillsAClassAnotherPluginOwns", "widget", {"C1"}, {"W1", "W2", "W9"}}),
                         [](const ::testing::TestParamInfo<TReanalysisCase>& info) { return info.param.name; });

} // namespace
