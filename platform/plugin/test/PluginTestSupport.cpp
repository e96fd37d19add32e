/*
 * Gives the plug-in tests one shared plug-in run, a schema of test classes and small helpers that
 * turn enumerations and log messages into plain lists. TestRun starts the run on first use and
 * returns the same one until the test environment tears it down. Fresh takes namespaces from that
 * run and puts the schema into the repository one, where Provider qualifiers tie classes to the
 * test plug-ins. In the search helpers, a callback returns true to go on and false to stop.
 */
#include "PluginTestSupport.h"

#include <memory>
#include <stdexcept>
#include <unistd.h>
#include <gtest/gtest.h>
#include <tavixcore/TAVIXException.h>
#include <tavixcore/TAVIXException.h>

#ifndef TEST_PLUGIN_DIR
#error "the build defines TEST_PLUGIN_DIR"
#endif

using namespace NQORVTAVIX20;

namespace plugintest {

namespace {

// Reset in TearDown and not left to static destruction, so the run ends while the program's other
// globals still exist.
std::unique_ptr<tavixtest::PluginRun> gRun;

class TRunEnvironment : public ::testing::Environment {
public:
  void TearDown() override { gRun.reset(); }
};
::testing::Environment* const kEnvironment = ::testing::AddGlobalTestEnvironment(new TRunEnvironment);

// A declaration that is already there is used as it is; value and scope count only when a new one
// has to be made. A missing one is reported by an exception, so the catch is the normal way on
// first use.
boost::shared_ptr<ICIMQualifierDecl> Decl(const boost::shared_ptr<ICIMNamespace>& ns, const std::string& name,
                                          const TCIMValue& value, ICIMQualifierDecl::EScope scope) {
  try {
    return ns->GetQualifierDecl(name);
  } catch (const TTAVIXException&) {
    return ns->AllocateQualifierDecl(name, value, scope, ICIMQualifierDecl::eFlavorDefault);
  }
}

struct TProp {
  const char* name;
  // An int, not the enumeration, so that a type can be combined with the array flag, as Codes does
  // with eUint8 and eArrayFlag.
  int type;
  bool key;
};

void AddClass(const boost::shared_ptr<ICIMNamespace>& ns, const std::string& name, const std::string& provider,
              bool association, const std::vector<TProp>& props, const std::vector<std::string>& references = {},
              const std::string& referenced = "") {
  boost::shared_ptr<ICIMClass> cls = ns->AllocateClass(name, boost::shared_ptr<ICIMClass>());
  // With an empty provider name the class gets no Provider qualifier at all, as for
  // TEST_WidgetDetail.
  if (!provider.empty())
    cls->AddQualifier(
        cls->AllocateQualifier(Decl(ns, "Provider", TCIMValue::Null(TCIMValue::TCIMType(TCIMValue::TCIMType::eString)),
                                    ICIMQualifierDecl::eScopeClass | ICIMQualifierDecl::eScopeAssociation),
                               TCIMValue(provider)));
  if (association)
    cls->AddQualifier(cls->AllocateQualifier(
        Decl(ns, "Association", TCIMValue(false), ICIMQualifierDecl::eScopeAssociation), TCIMValue(true)));
  for (const TProp& p : props) {
    boost::shared_ptr<ICIMPropertyDecl> d =
        cls->AllocatePropertyDecl(p.name, TCIMValue::Null(TCIMValue::TCIMType(p.type)));
    if (p.key)
      d->AddQualifier(d->AllocateQualifier(
          Decl(ns, "Key", TCIMValue(false), ICIMQualifierDecl::eScopeProperty | ICIMQualifierDecl::eScopeReference),
          TCIMValue(true)));
  }
  // The referenced class is looked up in the namespace, so it must have been added earlier.
  for (const std::string& r : references)
    cls->AllocatePropertyDecl(r, TCIMValue::NullReference(ns->GetClass(referenced)));
  // Comes last, when the qualifiers and properties are complete.
  cls->AddToNamespace();
}

} // namespace

tavixtest::PluginRun& TestRun() {
  if (!gRun) {
    tavixtest::PluginRunOptions options;
    options.distDir = TAVIX_DIST_DIR;
    options.keepPlugins = {"libsystem.pi.so"};
    for (const char* name : {"testcollector", "testanalyzer", "testqpx", "testctorfail", "testinitfail"})
      options.extraFiles.push_back(std::string(TEST_PLUGIN_DIR) + "/lib" + name + ".pi.so");
    // A machine with real SMBIOS tables must give the same results.
    options.env["TAVIX_SMBIOS_DUMP"] = "/nonexistent/tavix-smbios.bin";
    // The run must exist first, because its directory is where the two bad files below are
    // planted. Both are in place before Keeper is called.
    gRun.reset(new tavixtest::PluginRun(options));
    // Not a loadable library: the manager must log it and go on.
    tavixtest::WriteFile(gRun->Dir() + "/libzbroken.pi.so", "this is not a shared object\n");
    // A link to a plug-in elsewhere: refused at its name, never loaded.
    if (::symlink((std::string(TEST_PLUGIN_DIR) + "/libtestcollector.pi.so").c_str(),
                  (gRun->Dir() + "/libzlinked.pi.so").c_str()) != 0)
      throw std::runtime_error("cannot plant a link among the plug-ins");
    gRun->Keeper();
  }
  return *gRun;
}

// Only the repository namespace of the new set receives the schema.
tavixtest::PluginRun::Namespaces Fresh() {
  TestRun();
  tavixtest::PluginRun::Namespaces n = TestRun().Allocate();
  AddTestSchema(n.repository);
  return n;
}

void AddTestSchema(const boost::shared_ptr<ICIMNamespace>& ns) {
  using T = TCIMValue::TCIMType;
  // Provider names are the library file names without ".pi.so": "libtestcollector" stands for
  // libtestcollector.pi.so. TEST_Widget has to come before TEST_Link, whose Left and Right refer
  // to it.
  AddClass(ns, "TEST_Widget", "libtestcollector", false, {{"Name", T::eString, true}, {"Value", T::eUint32, false}});
  AddClass(ns, "TEST_WidgetDetail", "", false, {{"Name", T::eString, true}});
  AddClass(ns, "TEST_ThrowTavix", "libtestcollector", false, {{"Name", T::eString, true}});
  AddClass(ns, "TEST_ThrowStd", "libtestcollector", false, {{"Name", T::eString, true}});
  AddClass(ns, "TEST_ThrowOther", "libtestcollector", false, {{"Name", T::eString, true}});
  AddClass(ns, "TEST_Link", "libtestcollector", true, {{"Name", T::eString, true}, {"Seen", T::eString, false}},
           {"Left", "Right"}, "TEST_Widget");
  AddClass(ns, "TEST_Context", "libtestanalyzer", false,
           {{"Name", T::eString, true},
            {"KqPath", T::eString, false},
            {"Widgets", T::eString, false},
            {"Providers", T::eString, false},
            {"Upcall", T::eString, false},
            {"System", T::eString, false}});
  AddClass(ns, "TEST_Reenter", "libtestanalyzer", false, {{"Name", T::eString, true}, {"Result", T::eString, false}});
  AddClass(ns, "TEST_Plain", "libtestqpx", false,
           {{"Name", T::eString, true},
            {"Count", T::eUint16, false},
            {"Flag", T::eBoolean, false},
            {"Ratio", T::eReal64, false},
            {"Text", T::eString, false},
            {"Stamp", T::eDateTime, false},
            {"Codes", T::eUint8 | T::eArrayFlag, false}});
}

// Names must match exactly, case included. The result is null when no provider has the name;
// otherwise it is the first one found, since returning false ends the enumeration.
boost::shared_ptr<IProvider> FindProvider(const boost::shared_ptr<ICIMNamespace>& ns, const std::string& name) {
  boost::shared_ptr<IProvider> found;
  ns->EnumerateProviders([&](boost::shared_ptr<IProvider> p) {
    if (p->GetName() != name)
      return true;
    found = p;
    return false;
  });
  return found;
}

std::vector<std::string> ProviderNames(const boost::shared_ptr<ICIMNamespace>& ns, const TContextMap& context) {
  std::vector<std::string> names;
  ns->EnumerateProviders(
      [&](boost::shared_ptr<IProvider> p) {
        names.push_back(p->GetName());
        return true;
      },
      context);
  return names;
}

std::vector<std::string> ClassNames(const boost::shared_ptr<IProvider>& provider) {
  std::vector<std::string> names;
  provider->EnumerateClasses([&](boost::shared_ptr<ICIMClass> c) {
    names.push_back(c->GetName());
    return true;
  });
  return names;
}

// Searches what the provider itself enumerates, not the namespace, and gives null if the provider
// does not list the class.
boost::shared_ptr<ICIMClass> ProviderClass(const boost::shared_ptr<IProvider>& provider, const std::string& name) {
  boost::shared_ptr<ICIMClass> found;
  provider->EnumerateClasses([&](boost::shared_ptr<ICIMClass> c) {
    if (c->GetName() != name)
      return true;
    found = c;
    return false;
  });
  return found;
}

// Reads without subclasses and with the caller's context. Names come back in delivery order; the
// instances are kept as well only if a vector is given. Each instance must have a Name property.
std::vector<std::string> Request(const boost::shared_ptr<ICIMClass>& cls, const TContextMap& context,
                                 std::vector<boost::shared_ptr<ICIMInstance>>* instances) {
  std::vector<std::string> names;
  cls->EnumerateInstances(
      [&](boost::shared_ptr<ICIMInstance> i) {
        names.push_back(i->GetProperty("Name")->ToString());
        if (instances)
          instances->push_back(i);
        return true;
      },
      false, context);
  return names;
}

// Unlike Request, it passes no context and lets the caller choose a deep read.
std::vector<std::string> ReadNames(const boost::shared_ptr<ICIMClass>& cls, bool deep) {
  std::vector<std::string> names;
  cls->EnumerateInstances(
      [&](boost::shared_ptr<ICIMInstance> i) {
        names.push_back(i->GetProperty("Name")->ToString());
        return true;
      },
      deep);
  return names;
}

std::vector<std::string> Lines(size_t mark, const std::string& prefix) {
  std::vector<std::string> out;
  // A message shorter than the prefix does not match, since only its own characters are compared:
  // "ab" against "abc" is unequal. An empty prefix matches every message.
  for (const std::string& m : tavixtest::CoreLogMessages(mark))
    if (m.compare(0, prefix.size(), prefix) == 0)
      out.push_back(m);
  return out;
}

// Looks for a whole message, not a part, and gives the position of the first match or -1.
// Positions count from the start of the list for this mark, so two of them can be compared for
// order only if they were taken with the same mark.
long Find(size_t mark, const std::string& text) {
  std::vector<std::string> all = tavixtest::CoreLogMessages(mark);
  for (size_t i = 0; i < all.size(); ++i)
    if (all[i] == text)
      return static_cast<long>(i);
  return -1;
}

} // namespace plugintest
