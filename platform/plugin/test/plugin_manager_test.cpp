// The plug-in manager driven the way the collector drives it, with the test
// plug-ins of test/plugins and the real libsystem.pi.so.
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <stdexcept>
#include <gtest/gtest.h>
#include <boost/pointer_cast.hpp>
#include <tavixcore/CIMCopy.h>
#include <tavixcore/NamespaceProvider.h>
#include <tavixcore/Repository.h>
#include <tavixcore/RootObject.h>
#include <tavixcore/TAVIXException.h>
#include <plugin/PluginManager.h>
#include "PluginTestSupport.h"

using namespace NQORVTAVIX20;
using namespace plugintest;
using Strings = std::vector<std::string>;

namespace {

// Builds a context with a single entry. Returning it by value lets a test write it inline, both as
// a call argument and as a row of a case table.
TContextMap Context(const std::string& key, const TCIMValue& value) {
  TContextMap c;
  c[key] = value;
  return c;
}

// GetProperty's result is used without a null check, so the class must declare the property. A
// misspelled name here would crash the test program instead of failing one expectation.
std::string Text(const boost::shared_ptr<ICIMInstance>& i, const std::string& property) {
  return i->GetProperty(property)->ToString();
}

// The collector's copy step: every delivered instance goes to the output.
void CopyAll(const std::vector<boost::shared_ptr<ICIMInstance>>& instances,
             const boost::shared_ptr<ICIMNamespace>& output) {
  // The order of delivery is kept. Each caller first runs TCIMCopy::CopyClasses on the same
  // output, so the classes of the copied instances are already there.
  for (const auto& i : instances)
    TCIMCopy::CopyInstance(i, output);
}

} // namespace

// ---------------------------------------------------------------------------
// Loading and registration

TEST(PluginManagerLoad, OffersUsablePluginsLibsystemFirstThenByFileName) {
  const auto& keeper = TestRun().Keeper();
  // The whole list is compared, so an extra provider or a changed order fails too. Provider names
  // are the library file names without ".pi.so". The libraries that failed to load, to register or
  // to initialize must be absent.
  EXPECT_EQ(ProviderNames(keeper.plugins), (Strings{"libsystem", "libtestanalyzer", "libtestcollector", "libtestqpx"}));
  Strings display;
  // Returning true asks for the next provider. Returning false would end the walk after the first
  // one and leave display with a single entry.
  keeper.plugins->EnumerateProviders([&](boost::shared_ptr<IProvider> p) {
    display.push_back(p->GetDisplayName());
    return true;
  });
  EXPECT_EQ(display, (Strings{"System Information", "Test Analyzer", "Test Collector", "Test Plain"}));
}

// The searches start at message 0, not at a mark, because the libraries are loaded when the run is
// first made, which may have happened in an earlier test of the same process.
TEST(PluginManagerLoad, LibrariesThatFailOrRegisterNothingAreLoggedAndSkipped) {
  TestRun();
  const std::string dir = TestRun().Dir();
  // Lines compares only the start of a message. It is used here because the text after the colon
  // comes from the failed load and isn't fixed, whereas Find needs the full message.
  EXPECT_EQ(Lines(0, "Failed loading plugin library " + dir + "/libzbroken.pi.so: ").size(), 1u);
  // The entry object's constructor failed; the library's load function
  // caught it, so the load went on and registered nothing.
  EXPECT_NE(Find(0, "testctorfail: constructor failed: device missing"), -1);
  EXPECT_NE(Find(0, "Plugin library " + dir + "/libtestctorfail.pi.so registered no plugin"), -1);
  // A link among the libraries is said once, however often the directory
  // is walked (each "plugin" namespace walks it), and never loaded.
  EXPECT_EQ(Lines(0, "plug-in library " + dir + "/libzlinked.pi.so is a symbolic link: it is not loaded.").size(), 1u);
  EXPECT_TRUE(Lines(0, "testcollector: registered, path " + dir + "/libzlinked.pi.so").empty());
  EXPECT_NE(Find(0, "Plugin libtestinitfail failed to initialize: init refused"), -1);
  // The plain-function record must have this platform's size.
  EXPECT_NE(Find(0, "testqpx: wrong size status=3"), -1);
  // Status 3 above and status 0 here must both be in the log: refusing one record does not keep
  // the library from registering another that is accepted.
  EXPECT_NE(Find(0, "testqpx: registered status=0"), -1);
}

TEST(PluginManagerLoad, RegistrationDuringTheLoadKnowsTheFileAndInitFollowsTheLoad) {
  TestRun();
  long registered = Find(0, "testcollector: registered, path " + TestRun().Dir() + "/libtestcollector.pi.so");
  long init = Find(0, "testcollector: Init");
  ASSERT_NE(registered, -1);
  ASSERT_NE(init, -1);
  // Init inside RegisterPlugin would have been logged before the line that
  // follows RegisterPlugin's return.
  EXPECT_LT(registered, init);
  // Init runs once per process, not once per namespace. The count stays 1 even when other tests
  // have already made further "plugin" namespaces in this process.
  EXPECT_EQ(Lines(0, "testcollector: Init").size(), 1u);
}

TEST(PluginManagerLoad, ProvidersAreFilteredByPluginType) {
  // The filter value is passed as a signed char. With 0, libsystem and the plain-function plug-in
  // are listed beside the collector; with 1, only the analyzer remains, whose GetType returns
  // eAnalyzer; with 3, nothing matches and the result is an empty list, not an exception.
  struct Case {
    const char* what;
    TContextMap context;
    Strings expected;
  } cases[] = {
      {"no type", TContextMap(), {"libsystem", "libtestanalyzer", "libtestcollector", "libtestqpx"}},
      {"collectors",
       Context("pluginType", TCIMValue(static_cast<signed char>(0))),
       {"libsystem", "libtestcollector", "libtestqpx"}},
      {"analyzers", Context("pluginType", TCIMValue(static_cast<signed char>(1))), {"libtestanalyzer"}},
      {"storage", Context("pluginType", TCIMValue(static_cast<signed char>(3))), {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ProviderNames(TestRun().Keeper().plugins, c.context), c.expected) << c.what;

  try {
    // A value of the wrong type must raise an exception. Treating it like a missing key would
    // silently return all four providers.
    ProviderNames(TestRun().Keeper().plugins, Context("pluginType", TCIMValue("collector")));
    ADD_FAILURE() << "a text plug-in type was accepted";
  } catch (const TTAVIXException& e) {
    EXPECT_EQ(e.GetCode(), TTAVIXStatusCode::eStatusFailed);
  }
}

TEST(PluginManagerLoad, RecordsAreFoundByDisplayNameAndKnowTheirLibrary) {
  // The keeper hands out the general namespace interface. SearchForPluginByName is called on the
  // manager's own type, hence the downcast, which yields null if the object is something else.
  boost::shared_ptr<TPluginManagerNamespace> manager =
      boost::dynamic_pointer_cast<TPluginManagerNamespace>(TestRun().Keeper().plugins);
  ASSERT_TRUE(manager);
  // The plug-ins reach the manager through the core: the newest namespace
  // that is still alive.
  { auto gone = Fresh(); }
  EXPECT_EQ(TRootObject::GetPluginManager(), TestRun().Keeper().plugins);
  struct Case {
    const char* search;
    const char* provider; // nullptr: not found
    const char* file;
  } cases[] = {
      {"Test Collector", "libtestcollector", "libtestcollector.pi.so"},
      {"Test Plain", "libtestqpx", "libtestqpx.pi.so"},
      {"System Information", "libsystem", "libsystem.pi.so"},
      {"libtestcollector", nullptr, nullptr}, // a provider name is not a display name
      {"test collector", nullptr, nullptr},
      {"", nullptr, nullptr},
  };
  // A row with a null provider expects no record, and the continue skips the checks that would
  // dereference it. The search is exact and case-sensitive: "Test Collector" is found, "test
  // collector" is not.
  for (const Case& c : cases) {
    TPluginManagerProvider* record = manager->SearchForPluginByName(c.search);
    if (!c.provider) {
      EXPECT_EQ(record, nullptr) << c.search;
      continue;
    }
    ASSERT_NE(record, nullptr) << c.search;
    EXPECT_EQ(record->GetName(), c.provider);
    EXPECT_EQ(record->GetDisplayName(), c.search);
    EXPECT_EQ(record->GetPath(), TestRun().Dir() + "/" + c.file);
  }
}

// ---------------------------------------------------------------------------
// Classes and requests

TEST(PluginManagerRequests, ClassesComeFromTheProviderQualifierThenFromWhatThePluginAdded) {
  // The test needs a namespace of its own, because classes that a plug-in adds stay in the
  // repository. After an earlier TEST_Widget request the first list would already have six names
  // instead of five.
  auto n = Fresh();
  boost::shared_ptr<IProvider> collector = FindProvider(n.plugins, "libtestcollector");
  ASSERT_TRUE(collector);
  const Strings schema{"TEST_Widget", "TEST_ThrowTavix", "TEST_ThrowStd", "TEST_ThrowOther", "TEST_Link"};
  EXPECT_EQ(ClassNames(collector), schema);

  // The collector's walk: the class the plug-in adds besides the requested
  // one is offered at the end of the same walk.
  Strings walked;
  // The request runs inside the walk, so the class list grows while it is being enumerated. The
  // walk visits TEST_Widget first, GetData then adds TEST_WidgetDetail, and after the four
  // remaining schema classes the new one comes sixth.
  collector->EnumerateClasses([&](boost::shared_ptr<ICIMClass> c) {
    walked.push_back(c->GetName());
    if (c->GetName() == "TEST_Widget")
      Request(c);
    return true;
  });
  Strings expected = schema;
  expected.push_back("TEST_WidgetDetail");
  EXPECT_EQ(walked, expected);
  EXPECT_EQ(ClassNames(collector), expected);
  // The other plug-in's list holds just its own class: what the collector added is not offered by
  // libtestqpx.
  EXPECT_EQ(ClassNames(FindProvider(n.plugins, "libtestqpx")), Strings{"TEST_Plain"});
}

TEST(PluginManagerRequests, EachRequestNamesOneClassAndDeliversOnlyNewInstancesOfIt) {
  auto n = Fresh();
  boost::shared_ptr<IProvider> collector = FindProvider(n.plugins, "libtestcollector");
  // The log is shared by the whole process, so counting from this mark leaves out the GetData
  // messages of earlier tests.
  size_t mark = tavixtest::CoreLogSize();

  EXPECT_EQ(Request(ProviderClass(collector, "TEST_Widget")), (Strings{"W1", "W2"}));
  EXPECT_EQ(Lines(mark, "testcollector: GetData"), Strings{"testcollector: GetData 1 TEST_Widget"});
  // Asked again, the plug-in runs again but has nothing new to deliver.
  EXPECT_EQ(Request(ProviderClass(collector, "TEST_Widget")), Strings{});
  // The count goes from 1 to 2 although nothing was delivered. It then has to stay at 2 through
  // the reads below, which shows that they do not start the plug-in.
  EXPECT_EQ(Lines(mark, "testcollector: GetData").size(), 2u);
  // The added class is delivered from what the plug-in added, without a request.
  EXPECT_EQ(Request(ProviderClass(collector, "TEST_WidgetDetail")), Strings{"D1"});
  EXPECT_EQ(Lines(mark, "testcollector: GetData").size(), 2u);
  // A class found by name only reads what is there.
  EXPECT_EQ(ReadNames(n.plugins->GetClass("TEST_Widget"), false), (Strings{"W1", "W2"}));
  // This reads with deep=true, the checks beside it with deep=false. Neither form may start the
  // plug-in when the class came from GetClass and not from a provider's walk.
  EXPECT_EQ(ReadNames(n.plugins->GetClass("TEST_WidgetDetail"), true), Strings{"D1"});
  EXPECT_EQ(Lines(mark, "testcollector: GetData").size(), 2u);
  // The instances live in the provider repository.
  EXPECT_EQ(ReadNames(n.repository->GetClass("TEST_Widget"), false), (Strings{"W1", "W2"}));
}

TEST(PluginManagerRequests, AnExceptionLeavesAfterWhatThePluginAddedIsDelivered) {
  struct Case {
    const char* cls;
    const char* before;
    bool standard; // a std::exception other than TTAVIXException
    int code;      // TTAVIXException code, 0 for std::runtime_error
  } cases[] = {
      {"TEST_ThrowTavix", "before-tavix", false, TTAVIXStatusCode::eStatusNotFound},
      {"TEST_ThrowStd", "before-std", true, 0},
      {"TEST_ThrowOther", "before-other", false, TTAVIXStatusCode::eStatusFailed},
  };
  // Each case gets its own namespace and mark, so neither an instance nor a log message from one
  // failure can satisfy the next case.
  for (const Case& c : cases) {
    auto n = Fresh();
    size_t mark = tavixtest::CoreLogSize();
    // Declared outside the try block so that the names collected before the exception can still be
    // compared after it.
    Strings delivered;
    try {
      ProviderClass(FindProvider(n.plugins, "libtestcollector"), c.cls)
          ->EnumerateInstances(
              [&](boost::shared_ptr<ICIMInstance> i) {
                delivered.push_back(Text(i, "Name"));
                return true;
              },
              false);
      ADD_FAILURE() << c.cls << ": no exception";
    } catch (const TTAVIXException& e) {
      // Both handlers check the flag, so an exception that arrives as the wrong type fails the
      // test even if its other details match. TEST_ThrowOther must arrive here as a
      // TTAVIXException with eStatusFailed.
      EXPECT_FALSE(c.standard) << c.cls;
      EXPECT_EQ(e.GetCode(), c.code) << c.cls;
    } catch (const std::runtime_error& e) {
      EXPECT_TRUE(c.standard) << c.cls;
      EXPECT_STREQ(e.what(), "collector failure");
    }
    EXPECT_EQ(delivered, Strings{c.before}) << c.cls;
    // The log line is expected for TEST_ThrowOther and must be missing for the other two, whose
    // exceptions reach the caller with their own code or text.
    bool foreign = std::string(c.cls) == "TEST_ThrowOther";
    EXPECT_EQ(Find(mark, "Plugin libtestcollector threw a non-standard exception") != -1, foreign) << c.cls;
  }
}

TEST(PluginManagerRequests, TheAdvancedQueryReceivesTheRequestContext) {
  struct Case {
    TContextMap context;
    const char* kqPath;
  } cases[] = {
      {TContextMap(), "(none)"},
      {Context("kqPath", TCIMValue("/srv/kq")), "/srv/kq"},
      {Context("kqPath", TCIMValue("_live_")), "_live_"},
  };
  for (const Case& c : cases) {
    // A new namespace per case keeps the C1 of one context apart from the C1 of the next. The
    // analyzer copies the "kqPath" value into KqPath and writes "(none)" when the key is missing.
    auto n = Fresh();
    std::vector<boost::shared_ptr<ICIMInstance>> out;
    EXPECT_EQ(Request(ProviderClass(FindProvider(n.plugins, "libtestanalyzer"), "TEST_Context"), c.context, &out),
              Strings{"C1"});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(Text(out[0], "KqPath"), c.kqPath);
  }
}

TEST(PluginManagerRequests, ThePluginsNamespaceNeverReachesThePlugins) {
  auto n = Fresh();
  boost::shared_ptr<IProvider> analyzer = FindProvider(n.plugins, "libtestanalyzer");
  std::vector<boost::shared_ptr<ICIMInstance>> out;
  Request(ProviderClass(analyzer, "TEST_Context"), TContextMap(), &out);
  ASSERT_EQ(out.size(), 1u);
  // The analyzer counts the callbacks it gets from EnumerateProviders on the namespace passed to
  // GetData, so "0" means that it was offered no provider at all.
  EXPECT_EQ(Text(out[0], "Providers"), "0");
  EXPECT_EQ(Text(out[0], "Upcall"), "refused 31");
  // Nor can a plug-in start another plug-in through the manager itself.
  out.clear();
  // The analyzer walks the manager's providers to libtestcollector and asks the first class there
  // for its instances. "served" would mean the nested request went through, and "no provider" that
  // the collector was never found. The number is the code of the exception it caught.
  Request(ProviderClass(analyzer, "TEST_Reenter"), TContextMap(), &out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(Text(out[0], "Result"), "refused 31");
}

// ---------------------------------------------------------------------------
// The up-call namespace

TEST(PluginManagerUpcall, PassTwoReadsTheOutputRepositoryAsWell) {
  struct Case {
    bool upcall;
    const char* seen;
  } cases[] = {{false, "W1,W2"}, {true, "W1,W2,W9"}};
  for (const Case& c : cases) {
    auto n = Fresh();
    boost::shared_ptr<ICIMNamespace> output = TCIMRepository::AllocateNamespace();
    // The output needs the class definitions before anything is stored in it: the copies below and
    // output->GetClass("TEST_Widget") both depend on them.
    TCIMCopy::CopyClasses(n.plugins, output);
    boost::shared_ptr<IProvider> collector = FindProvider(n.plugins, "libtestcollector");
    std::vector<boost::shared_ptr<ICIMInstance>> delivered;
    Request(ProviderClass(collector, "TEST_Widget"), TContextMap(), &delivered);
    // W1 and W2 are now in both repositories and W9 will be in the output only. A plain union of
    // the two would give five names, while the expected text with the up-call set is "W1,W2,W9".
    CopyAll(delivered, output);
    // An instance only the output repository has (read from an earlier file).
    boost::shared_ptr<ICIMInstance> w9 = output->GetClass("TEST_Widget")->AllocateInstance();
    w9->SetPropertyValue("Name", TCIMValue("W9"));
    w9->AddToNamespace();

    if (c.upcall)
      n.plugins->SetUpcallNamespace(output);
    std::vector<boost::shared_ptr<ICIMInstance>> links;
    Request(ProviderClass(collector, "TEST_Link"), TContextMap(), &links);
    ASSERT_EQ(links.size(), 1u);
    // Each widget once: a delivered instance is represented by its copy.
    EXPECT_EQ(Text(links[0], "Seen"), c.seen) << "upcall " << c.upcall;
    // Passing null removes the up-call namespace. It must also be accepted when none was set, as
    // in the first case.
    n.plugins->SetUpcallNamespace(boost::shared_ptr<ICIMNamespace>());
  }
}

TEST(PluginManagerUpcall, ReadsPreferTheCopyAndARemovalActsWhereTheInstanceLives) {
  auto n = Fresh();
  boost::shared_ptr<ICIMNamespace> output = TCIMRepository::AllocateNamespace();
  TCIMCopy::CopyClasses(n.plugins, output);
  std::vector<boost::shared_ptr<ICIMInstance>> delivered;
  Request(ProviderClass(FindProvider(n.plugins, "libtestcollector"), "TEST_Widget"), TContextMap(), &delivered);
  CopyAll(delivered, output);
  boost::shared_ptr<ICIMInstance> w9 = output->GetClass("TEST_Widget")->AllocateInstance();
  w9->SetPropertyValue("Name", TCIMValue("W9"));
  w9->AddToNamespace();
  // The collector marks its copy (as it does with CMCMTM); readers see the mark.
  TCIMReference w1(std::string("TEST_Widget"));
  w1.AddKeyValue("Name", TCIMValue("W1"));
  // Only the output's copy of W1 is changed. The provider repository keeps its own W1, so the two
  // can be told apart by Value: "99" here, an empty text there.
  output->GetClass("TEST_Widget")->GetInstance(w1)->SetPropertyValue("Value", TCIMValue(99u));

  n.plugins->SetUpcallNamespace(output);
  // This class object is kept and used again after the up-call namespace is removed. It has to
  // follow the namespace's current setting at each read, not the one in force when it was
  // obtained.
  boost::shared_ptr<ICIMClass> widgets = n.plugins->GetClass("TEST_Widget");
  EXPECT_EQ(ReadNames(widgets, true), (Strings{"W1", "W2", "W9"}));
  EXPECT_EQ(Text(widgets->GetInstance(w1), "Value"), "99");

  // The analyzer removes W9, which only the output repository holds.
  std::vector<boost::shared_ptr<ICIMInstance>> out;
  // The analyzer removes the widget before it lists the names it can read, so the Widgets text of
  // the same request already lacks W9.
  Request(ProviderClass(FindProvider(n.plugins, "libtestanalyzer"), "TEST_Context"),
          Context("removeWidget", TCIMValue("W9")), &out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(Text(out[0], "Widgets"), "W1,W2");
  // Reading the output directly shows that W9 is really gone from it, and that W1 and W2 were left
  // alone.
  EXPECT_EQ(ReadNames(output->GetClass("TEST_Widget"), false), (Strings{"W1", "W2"}));

  // Without the up-call namespace only the provider repository is read.
  n.plugins->SetUpcallNamespace(boost::shared_ptr<ICIMNamespace>());
  EXPECT_EQ(ReadNames(widgets, true), (Strings{"W1", "W2"}));
  EXPECT_EQ(Text(widgets->GetInstance(w1), "Value"), "");
}

TEST(PluginManagerUpcall, SchemaHelperAndAssociatorsSeeTheOutputRepository) {
  for (bool upcall : {false, true}) {
    auto n = Fresh();
    boost::shared_ptr<ICIMNamespace> output = TCIMRepository::AllocateNamespace();
    TCIMCopy::CopyClasses(n.plugins, output);
    // The system instance is put into the output only. Without the up-call the analyzer's lookup
    // throws, and it reports the exception's code as "(none 15)".
    boost::shared_ptr<ICIMInstance> system = output->GetClass("QORVEX_ComputerSystem")->AllocateInstance();
    system->SetPropertyValue("CreationClassName", TCIMValue("QORVEX_ComputerSystem"));
    system->SetPropertyValue("Name", TCIMValue("outside-host"));
    system->AddToNamespace();
    if (upcall)
      n.plugins->SetUpcallNamespace(output);
    std::vector<boost::shared_ptr<ICIMInstance>> out;
    Request(ProviderClass(FindProvider(n.plugins, "libtestanalyzer"), "TEST_Context"), TContextMap(), &out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(Text(out[0], "System"), upcall ? "outside-host" : "(none 15)");
  }

  auto n = Fresh();
  boost::shared_ptr<ICIMNamespace> output = TCIMRepository::AllocateNamespace();
  TCIMCopy::CopyClasses(n.plugins, output);
  std::vector<boost::shared_ptr<ICIMInstance>> delivered;
  Request(ProviderClass(FindProvider(n.plugins, "libtestcollector"), "TEST_Widget"), TContextMap(), &delivered);
  CopyAll(delivered, output);
  boost::shared_ptr<ICIMInstance> w9 = output->GetClass("TEST_Widget")->AllocateInstance();
  w9->SetPropertyValue("Name", TCIMValue("W9"));
  w9->AddToNamespace();
  TCIMReference w1(std::string("TEST_Widget"));
  w1.AddKeyValue("Name", TCIMValue("W1"));
  boost::shared_ptr<ICIMInstance> link = output->GetClass("TEST_Link")->AllocateInstance();
  link->SetPropertyValue("Name", TCIMValue("L9"));
  // The link L9 exists only in the output and joins W9, which only the output has, to the output's
  // copy of W1. Any path to it therefore needs the up-call namespace.
  link->SetPropertyValue("Left", TCIMValue(w9->GetReference()));
  link->SetPropertyValue("Right", TCIMValue(output->GetClass("TEST_Widget")->GetInstance(w1)->GetReference()));
  link->AddToNamespace();

  // Runs one query and collects the names. Each instance must also report ns as its namespace:
  // results read from the output have to appear as members of the "plugin" namespace, not of the
  // output.
  auto names = [](const std::function<void(const TEnumerateCallback<ICIMInstance>&)>& query,
                  const boost::shared_ptr<ICIMNamespace>& ns) {
    Strings found;
    query([&](boost::shared_ptr<ICIMInstance> i) {
      EXPECT_EQ(i->GetNamespace(), ns);
      found.push_back(Text(i, "Name"));
      return true;
    });
    return found;
  };
  boost::shared_ptr<ICIMClass> widgets = n.plugins->GetClass("TEST_Widget");
  // W1 as the provider repository holds it, taken before the up-call is set.
  boost::shared_ptr<ICIMInstance> providerW1 = widgets->GetInstance(w1);
  // The inner lambda captures i by value, because the parameter is gone by the time names calls
  // the returned function.
  auto associators = [](boost::shared_ptr<ICIMInstance> i) {
    return [i](const TEnumerateCallback<ICIMInstance>& cb) { i->Associators(cb, "", "", "", ""); };
  };
  // With no up-call namespace the link cannot be seen, so W1 has no associators. The same call on
  // the same object gives W9 once the output is attached.
  EXPECT_EQ(names(associators(providerW1), n.plugins), Strings{});

  n.plugins->SetUpcallNamespace(output);
  TCIMReference ref9(std::string("TEST_Widget"));
  ref9.AddKeyValue("Name", TCIMValue("W9"));
  boost::shared_ptr<ICIMInstance> viewW9 = widgets->GetInstance(ref9);
  EXPECT_EQ(names(associators(viewW9), n.plugins), Strings{"W1"});
  EXPECT_EQ(names([&](const TEnumerateCallback<ICIMInstance>& cb) { viewW9->References(cb, "", ""); }, n.plugins),
            Strings{"L9"});
  // The provider's W1 finds the association through its copy.
  EXPECT_EQ(names(associators(providerW1), n.plugins), Strings{"W9"});
  n.plugins->SetUpcallNamespace(boost::shared_ptr<ICIMNamespace>());
}

// ---------------------------------------------------------------------------
// The plain-function plug-in

TEST(PluginManagerPlain, TextsBecomeTypedValuesAndBadOnesAreRefused) {
  auto n = Fresh();
  size_t mark = tavixtest::CoreLogSize();
  std::vector<boost::shared_ptr<ICIMInstance>> out;
  EXPECT_EQ(Request(ProviderClass(FindProvider(n.plugins, "libtestqpx"), "TEST_Plain"), TContextMap(), &out),
            Strings{"P1"});
  ASSERT_EQ(out.size(), 1u);
  const boost::shared_ptr<ICIMInstance>& p = out[0];
  // The expected values are built with the property's own type, for instance 42 as an unsigned
  // short, because the plug-in hands over texts and the conversion is what is being tested.
  EXPECT_EQ(p->GetProperty("Count")->GetValue(), TCIMValue(static_cast<unsigned short>(42)));
  EXPECT_EQ(p->GetProperty("Flag")->GetValue(), TCIMValue(true));
  EXPECT_EQ(p->GetProperty("Ratio")->GetValue(), TCIMValue(2.5));
  EXPECT_EQ(Text(p, "Text"), "hello world");
  // In a CIM date-time the part after the sign is the offset from UTC in minutes, so +060 is one
  // hour.
  EXPECT_EQ(Text(p, "Stamp"), "20110302070509.000000+060");
  EXPECT_TRUE(p->GetProperty("Codes")->GetValue().IsNull());

  EXPECT_EQ(Lines(mark, "testqpx: GetData"), Strings{"testqpx: GetData 1 TEST_Plain"});
  EXPECT_NE(Find(mark, "testqpx: path " + TestRun().Dir() + "/libtestqpx.pi.so"), -1);
  EXPECT_NE(Find(mark, "testqpx: record libtestqpx Test Plain"), -1);
  EXPECT_NE(Find(mark, "testqpx: added 0"), -1);
  // All nine results stand in one message and Find wants an exact match, so a single changed code
  // fails the check. Seven refusals give 3; the bad month and the bad day give 21.
  EXPECT_NE(Find(mark, "testqpx: refusals nostart=3 noclass=3 noprop=3 text=3 range=3 array=3 dupkeys=3 "
                       "month=21 day=21"),
            -1);
}

// ---------------------------------------------------------------------------
// Allocation

TEST(PluginManagerAllocation, TheRepositoryKeyIsRequiredAndChecked) {
  TestRun();
  boost::shared_ptr<INamespaceProvider> provider = TNamespaceProviderManager::GetInstance()->GetProvider("plugin");
  ASSERT_TRUE(provider);
  EXPECT_EQ(provider->GetName(), "plugin");
  // The "repository" value is the address of a shared pointer, passed as an unsigned 64-bit
  // number. This pointer is null, so its address is valid but leads to no namespace. It must stay
  // alive until the loop has used the address.
  boost::shared_ptr<ICIMNamespace> empty;
  struct Case {
    const char* what;
    TContextMap context;
    int code;
  } cases[] = {
      {"missing", TContextMap(), TTAVIXStatusCode::eStatusMissingParameter},
      {"null value", Context("repository", TCIMValue()), TTAVIXStatusCode::eStatusMissingParameter},
      {"text", Context("repository", TCIMValue("0x1234")), TTAVIXStatusCode::eStatusFailed},
      {"zero", Context("repository", TCIMValue(0ull)), TTAVIXStatusCode::eStatusFailed},
      {"empty holder",
       Context("repository", TCIMValue(static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(&empty)))),
       TTAVIXStatusCode::eStatusFailed},
  };
  // An absent key and a null value both count as a missing parameter. A value of the wrong type, a
  // zero address and an empty holder all count as a failure.
  for (const Case& c : cases) {
    try {
      provider->AllocateNamespace(c.context);
      ADD_FAILURE() << c.what << ": allocated";
    } catch (const TTAVIXException& e) {
      EXPECT_EQ(e.GetCode(), c.code) << c.what;
    }
  }
  try {
    provider->AllocateNamespace(TestRun().Keeper().plugins, TContextMap());
    ADD_FAILURE() << "the second form allocated";
  } catch (const TTAVIXException& e) {
    EXPECT_EQ(e.GetCode(), TTAVIXStatusCode::eStatusNotSupported);
  }
}

TEST(PluginManagerAllocation, NamespaceOperationsTheManagerRefuses) {
  auto n = Fresh();
  // The calls are stored and run later in the loop. They capture n by reference, so they may only
  // run while n is in scope.
  struct Case {
    const char* what;
    std::function<void()> call;
    int code;
  } cases[] = {
      {"up-call to itself", [&] { n.plugins->SetUpcallNamespace(n.plugins); }, TTAVIXStatusCode::eStatusFailed},
      {"underlying namespace", [&] { n.plugins->AddUnderlyingNamespace(n.repository); },
       TTAVIXStatusCode::eStatusNotSupported},
      {"subscribe",
       [&] { n.plugins->Subscribe(boost::shared_ptr<ICIMIndicationFilter>(), TEnumerateCallback<ICIMInstance>()); },
       TTAVIXStatusCode::eStatusNotImplemented},
      {"unknown class", [&] { n.plugins->GetClass("TEST_NoSuchClass"); }, TTAVIXStatusCode::eStatusNotFound},
  };
  for (const Case& c : cases) {
    try {
      c.call();
      ADD_FAILURE() << c.what << ": accepted";
    } catch (const TTAVIXException& e) {
      EXPECT_EQ(e.GetCode(), c.code) << c.what;
    }
  }
}

TEST(PluginManagerAllocation, ObjectsKeptAfterTheirNamespaceAnswerNotFound) {
  boost::shared_ptr<ICIMClass> cls;
  boost::shared_ptr<IProvider> provider;
  {
    // n ends with this block while cls and provider live on. The test depends on neither of them
    // keeping the namespace alive.
    auto n = Fresh();
    provider = FindProvider(n.plugins, "libtestcollector");
    cls = ProviderClass(provider, "TEST_Widget");
  }
  // Each call gets its own try block, so all three are tested: a request, a class query and a
  // provider query must each throw.
  for (const auto& call : std::vector<std::function<void()>>{[&] { Request(cls); }, [&] { cls->GetNamespace(); },
                                                             [&] { provider->GetName(); }}) {
    try {
      call();
      ADD_FAILURE() << "answered";
    } catch (const TTAVIXException& e) {
      EXPECT_EQ(e.GetCode(), TTAVIXStatusCode::eStatusNotFound);
    }
  }
  // The keeper still holds the plug-ins.
  EXPECT_TRUE(FindProvider(TestRun().Keeper().plugins, "libtestcollector"));
}

// ---------------------------------------------------------------------------
// Shutdown (a process of its own: the plug-ins of a process shut down once)

namespace {

// Runs in the child process of the death test. Failures are printed and counted here, because the
// parent only sees the exit status, which is made from the returned count.
int ShutdownScenario() {
  int failures = 0;
  auto expect = [&](bool ok, const std::string& what) {
    if (!ok) {
      std::cerr << "FAILED: " << what << "\n";
      ++failures;
    }
  };
  TestRun();
  {
    auto n = Fresh();
    Request(ProviderClass(FindProvider(n.plugins, "libtestcollector"), "TEST_Widget"));
  }
  // The fresh namespace is gone by now but the keeper is still alive, so the plug-ins must not
  // have been shut down yet.
  expect(Find(0, "testcollector: DeInit") == -1, "DeInit while a namespace lives");
  size_t mark = tavixtest::CoreLogSize();
  TestRun().ReleaseKeeper();
  long deinit = Find(mark, "testcollector: DeInit");
  long unload = Find(mark, "testcollector: PrepareForUnload");
  // The tests against -1 are needed beside the comparison: if DeInit were never logged, deinit
  // would be -1 and still be less than unload.
  expect(deinit != -1 && unload != -1 && deinit < unload, "collector: DeInit, then PrepareForUnload");
  expect(Find(mark, "testanalyzer: DeInit") != -1 && Find(mark, "testanalyzer: PrepareForUnload") != -1,
         "analyzer shut down");
  expect(Find(mark, "testqpx: DeInit") != -1, "plain plug-in got DeInit");
  expect(Find(mark, "testinitfail: PrepareForUnload") != -1, "failed plug-in is deleted");
  // This searches the whole log, not just the part after the mark, so a DeInit at any earlier time
  // would be found as well.
  expect(Find(0, "testinitfail: DeInit") == -1, "no DeInit without a successful Init");

  // Nothing reaches the plug-ins afterwards, not even a new namespace.
  size_t again = tavixtest::CoreLogSize();
  // A namespace can still be allocated after the keeper is released. It offers what is left, and
  // the library that was shut down must not be among it.
  auto n = TestRun().Allocate();
  Strings names = ProviderNames(n.plugins);
  expect(std::find(names.begin(), names.end(), "libtestcollector") == names.end(), "not offered again");
  expect(Lines(again, "testcollector:").empty(), "no call after PrepareForUnload");
  expect(Find(again, "Plugin library " + TestRun().Dir() +
                         "/libtestcollector.pi.so was unloaded earlier in this process and is not loaded "
                         "again") != -1,
         "the new namespace says why");
  return failures;
}

} // namespace

// The "threadsafe" style starts the test program anew for the child, so the child loads the
// plug-ins itself and its shutdown leaves the parent's untouched. GoogleTest runs suites whose
// names end in DeathTest before the others.
TEST(PluginManagerShutdownDeathTest, TheLastNamespaceShutsThePluginsDownOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(ShutdownScenario() == 0 ? 0 : 1), ::testing::ExitedWithCode(0), "");
}
