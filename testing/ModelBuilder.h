#pragma once
// Builds schema elements in a namespace programmatically, for tests that
// need a few classes without a schema file.
#include <string>
#include <vector>
#include <boost/shared_ptr.hpp>
#include <tavixcore/CIMModel.h>

namespace tavixtest {

// Declares in `ns` the qualifiers the tests use:
//   Key, Association   boolean, to-subclass, not overridable
//   Abstract           boolean, restricted (not passed on)
//   Description        string, to-subclass, overridable
//   Values, ValueMap   string arrays, to-subclass, overridable
//   Restricted         string, restricted
void DeclareStandardQualifiers(const boost::shared_ptr<NQORVTAVIX20::ICIMNamespace>& ns);

// One property of a class to build.
struct TPropertySpec {
  std::string name;
  NQORVTAVIX20::TCIMValue defaultValue; // gives the type; may be null
  bool key;
  std::string referenceClass; // for reference properties
};
TPropertySpec Prop(const std::string& name, const NQORVTAVIX20::TCIMValue& defaultValue);
TPropertySpec KeyProp(const std::string& name, const NQORVTAVIX20::TCIMValue& defaultValue);
// A reference property (a key unless told otherwise).
TPropertySpec RefProp(const std::string& name, const std::string& referenceClass, bool key = true);

// Allocates, declares and adds a class; `superclass` empty for a top-level
// class; `association` sets the Association qualifier.
boost::shared_ptr<NQORVTAVIX20::ICIMClass> AddClass(const boost::shared_ptr<NQORVTAVIX20::ICIMNamespace>& ns,
                                                    const std::string& name, const std::string& superclass,
                                                    const std::vector<TPropertySpec>& properties,
                                                    bool association = false);

// Adds a qualifier declared in `ns` to a class, property or method declaration.
void AddQualifier(NQORVTAVIX20::ICIMNamedElement& element, const boost::shared_ptr<NQORVTAVIX20::ICIMNamespace>& ns,
                  const std::string& name, const NQORVTAVIX20::TCIMValue& value);

// A class's declaration of `name` (own or inherited) that can still be
// changed (GetPropertyDecl hands out read-only ones); empty when none.
boost::shared_ptr<NQORVTAVIX20::ICIMPropertyDecl> MutableDecl(const boost::shared_ptr<NQORVTAVIX20::ICIMClass>& cls,
                                                              const std::string& name);

// Allocates an instance, sets the given properties (name, value) and adds it.
boost::shared_ptr<NQORVTAVIX20::ICIMInstance>
AddInstance(const boost::shared_ptr<NQORVTAVIX20::ICIMNamespace>& ns, const std::string& className,
            const std::vector<std::pair<std::string, NQORVTAVIX20::TCIMValue>>& values);

} // namespace tavixtest
