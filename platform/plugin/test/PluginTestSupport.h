#pragma once
// The run of this test program: a copy of build/dist holding libsystem.pi.so,
// the test plug-ins and one library that is not a plug-in, and the test
// schema that maps the test classes to the test plug-ins.
#include <string>
#include <vector>
#include <boost/shared_ptr.hpp>
#include <tavixcore/CIMModel.h>
#include "testing/PluginRun.h"

namespace plugintest {

using NQORVTAVIX20::ICIMClass;
using NQORVTAVIX20::ICIMInstance;
using NQORVTAVIX20::ICIMNamespace;
using NQORVTAVIX20::IProvider;
using NQORVTAVIX20::TContextMap;

// Made on first use; the plug-ins stay loaded (through the run's keeper
// namespace) until the test program ends.
tavixtest::PluginRun& TestRun();
// A new "plugin" namespace over a new repository, with the test schema.
tavixtest::PluginRun::Namespaces Fresh();

// The test classes (qualifier declarations that the schema lacks are added).
void AddTestSchema(const boost::shared_ptr<ICIMNamespace>& ns);

boost::shared_ptr<IProvider> FindProvider(const boost::shared_ptr<ICIMNamespace>& ns, const std::string& name);
std::vector<std::string> ProviderNames(const boost::shared_ptr<ICIMNamespace>& ns,
                                       const TContextMap& context = TContextMap());
std::vector<std::string> ClassNames(const boost::shared_ptr<IProvider>& provider);
// The class of that name as the provider delivers it.
boost::shared_ptr<ICIMClass> ProviderClass(const boost::shared_ptr<IProvider>& provider, const std::string& name);
// The "Name" of each instance that a deep=false enumeration delivers.
std::vector<std::string> Request(const boost::shared_ptr<ICIMClass>& cls, const TContextMap& context = TContextMap(),
                                 std::vector<boost::shared_ptr<ICIMInstance>>* instances = nullptr);
std::vector<std::string> ReadNames(const boost::shared_ptr<ICIMClass>& cls, bool deep);

// Core log messages from `mark` on that start with `prefix`.
std::vector<std::string> Lines(size_t mark, const std::string& prefix);
// Index of the first message from `mark` on equal to `text`; -1 when none.
long Find(size_t mark, const std::string& text);

} // namespace plugintest
