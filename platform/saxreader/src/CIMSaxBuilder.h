#pragma once
// Turns what the CIM-XML reader collected for an element into the model's
// values, declarations and properties.

#include "CIMSaxState.h"

namespace NQORVTAVIX20 {
namespace saxreader {

// A qualifier that has no declaration in the namespace: it carries its own
// type and flavor. The namespace copies it when it is added.
class TUndeclaredQualifier : public ICIMQualifier {
public:
  TUndeclaredQualifier(const std::string& name, const TCIMValue& value, ICIMQualifierDecl::EFlavor flavor)
      : fName(name), fValue(value), fFlavor(flavor) {}
  const std::string& GetName() const override { return fName; }
  TType GetType() const override { return fValue.GetType(); }
  bool IsArray() const override { return fValue.IsArray(); }
  const TCIMValue& GetValue() const override { return fValue; }
  ICIMQualifierDecl::EFlavor GetFlavor() const override { return fFlavor; }
  bool IsPropagated() const override { return false; }
  boost::shared_ptr<const ICIMQualifierDecl> GetQualifierDecl() const override {
    return boost::shared_ptr<const ICIMQualifierDecl>();
  }

private:
  std::string fName;
  TCIMValue fValue;
  ICIMQualifierDecl::EFlavor fFlavor;
};

class TBuilder {
public:
  TBuilder(TCIMSaxReader::TState& state, const boost::shared_ptr<ICIMNamespace>& ns,
           const std::function<void(const std::string&)>& fail)
      : fState(state), fNamespace(ns), fFail(fail) {}

  boost::shared_ptr<ICIMClass> FindClass(const std::string& name);

  boost::shared_ptr<ICIMQualifierDecl> FindQualifierDecl(const std::string& name);

  TType ParseType(const std::string& name);

  // The type a key of a class is declared with; eNone when the class or key
  // is unknown.
  TType KeyType(const std::string& className, const std::string& key);

  TCIMValue Scalar(const TType& type, const std::string& text);

  // A key value: typed by the referenced class when it declares the key,
  // else by what the document says.
  TCIMValue KeyValue(const std::string& className, const std::string& key, const std::string& valueType,
                     const std::string& text);

  TCIMValue Reference(const TRawReference& raw);

  // An element of a reference array: its path text, keys retyped by class.
  TCIMValue PathValue(const std::string& text);
  // A parsed path bound to the namespace: its references in parentheses
  // stay references, its quoted keys are typed by the class.
  TCIMValue Typed(const TCIMReference& parsed);

  // `type` is the element type; `array` says whether the value is an array.
  TCIMValue Value(const TType& type, bool array, unsigned int arraySize, const TRawValue& raw);

private:
  // One level of reference nesting while it is built; refuses one too many.
  class TLevel {
  public:
    explicit TLevel(TBuilder& builder);
    ~TLevel() { --fDepth; }

  private:
    unsigned int& fDepth;
  };

  TCIMSaxReader::TState& fState;
  const boost::shared_ptr<ICIMNamespace>& fNamespace;
  const std::function<void(const std::string&)>& fFail;
  unsigned int fDepth = 0; // references being built, outermost first
};

void EndPropertyDecl(TCIMSaxReader::TState& s, TBuilder& build, const std::function<void(const std::string&)>& fail);
void EndInstanceProperty(TCIMSaxReader::TState& s, TBuilder& build,
                         const std::function<void(const std::string&)>& fail);

} // namespace saxreader
} // namespace NQORVTAVIX20
