#pragma once
// What the CIM-XML reader keeps between its callbacks, shared by the reader,
// the builder of values and the reader of the update-index dialect: what
// the document has built and been charged, and why it was refused.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>
#include <boost/shared_ptr.hpp>
#include <saxreader/CIMSaxReader.h>
#include <tavixcore/CIMModel.h>
#include <tavixcore/TAVIXException.h>

#include "CIMSaxCharges.h"
#include <saxreader/ModelBudget.h>
#include "SameName.h"

namespace NQORVTAVIX20 {
namespace saxreader {

class TKQ402Reader;

typedef TCIMValue::TCIMType TType;
typedef std::map<std::string, std::string> TAttributes;

const size_t kTypeSlots = 32;

enum EElement {
  eNoElement,
  eCIM,
  eDeclaration,
  eDeclGroup,
  eQualifierDecl,
  eScope,
  eValueObject,
  eClass,
  eInstance,
  eQualifier,
  eProperty,
  ePropertyArray,
  ePropertyReference,
  eValue,
  eValueArray,
  eValueReference,
  eClassName,
  eInstanceName,
  eKeyBinding,
  eKeyValue
};

// A reference as the document spells it, typed once it is complete.
struct TRawReference;
struct TRawKey {
  std::string name;
  std::string valueType = "string";
  std::string text;
  bool hasValue = false;
  std::unique_ptr<TRawReference> reference;
};
struct TRawReference {
  std::string className;
  std::vector<TRawKey> keys;
};

// The value of a qualifier, declaration or property as read. An array's
// texts lie end to end in one string, so that one of millions of short
// elements holds little more than its bytes until its values are built.
struct TRawValue {
  // What an array may hold between its values and its next use: the memory
  // of a larger one is given back once its values are built.
  static constexpr size_t kKeptBytes = size_t(64) << 10;

  bool present = false;
  bool array = false;
  std::string text;           // a single value's text
  std::string texts;          // an array's element texts, end to end
  std::vector<uint32_t> ends; // where each of them ends in `texts`
  std::unique_ptr<TRawReference> reference;
  void Clear() {
    present = false;
    array = false;
    text.clear();
    texts.clear();
    ends.clear();
    if (text.capacity() > kKeptBytes)
      std::string().swap(text);
    if (texts.capacity() > kKeptBytes)
      std::string().swap(texts);
    if (ends.capacity() * sizeof(uint32_t) > kKeptBytes)
      std::vector<uint32_t>().swap(ends);
    reference.reset();
  }
  size_t Count() const { return ends.size(); }
  // The text of element i.
  std::string_view Element(size_t i) const {
    const size_t begin = i ? ends[i - 1] : 0;
    return std::string_view(texts).substr(begin, ends[i] - begin);
  }
  // Takes a single value's text; `value` is left with the memory of an
  // earlier one.
  void Take(std::string& value) { text.swap(value); }
  // Appends an array element's text; false when the array's texts would
  // pass what the ends can say (4 GiB), which no budget lets a document
  // reach.
  bool AddElement(const std::string& element) {
    if (texts.size() + element.size() > UINT32_MAX)
      return false;
    texts += element;
    ends.push_back(static_cast<uint32_t>(texts.size()));
    return true;
  }
};

// What an instance of a class builds besides its values: a property for
// each declaration in effect, and its keys' values once more in its path.
struct TClassShape {
  size_t declared = 0;
  std::vector<std::string> keys;
};

// The property declarations in effect in `cls`, its ancestors' among them.
inline size_t DeclarationsInEffect(const boost::shared_ptr<ICIMClass>& cls) {
  size_t declared = 0;
  cls->EnumeratePropertyDecls([&](boost::shared_ptr<ICIMPropertyDecl>) {
    ++declared;
    return true;
  });
  return declared;
}

struct TPendingQualifier {
  std::string name;
  boost::shared_ptr<const ICIMQualifierDecl> decl;
  TCIMValue value;
  ICIMQualifierDecl::EFlavor flavor;
};

inline bool IsBlank(const char* text, unsigned int length) {
  for (unsigned int i = 0; i < length; ++i)
    if (text[i] != ' ' && text[i] != '\t' && text[i] != '\n' && text[i] != '\r')
      return false;
  return true;
}

// Text of the document as a refusal quotes it (the header says how).
std::string Quoted(const std::string& text);
// The same without the quotes, for the names of elements and attributes.
std::string Shown(const std::string& text);

inline std::string StatusText(const TTAVIXException& e) {
  return std::string(e.what()) + " (status " + std::to_string(e.GetCode()) + ")";
}

// Kept out of line: the lookups that call it are the frequent path.
std::string Lacking(const char* element, const char* attribute);

// A tag has a handful of attributes: walking them costs less than building
// the std::string a lookup by key would take.
inline const std::string* Find(const TAttributes& attributes, const char* name) {
  for (const auto& attribute : attributes)
    if (SameName(attribute.first, name))
      return &attribute.second;
  return nullptr;
}

typedef TSaxReader::TAttribute TAttribute;

inline std::string_view View(const TAttribute& attribute) {
  return std::string_view(attribute.value, attribute.length);
}

inline const TAttribute* Find(const TAttribute* attributes, size_t count, const char* name) {
  for (size_t i = 0; i < count; ++i)
    if (SameName(attributes[i].name, name))
      return &attributes[i];
  return nullptr;
}

} // namespace saxreader

// The library's own: nothing of it is exported with the reader.
struct __attribute__((visibility("hidden"))) TCIMSaxReader::TState {
  TState(TSaxReader& parser, const boost::shared_ptr<ICIMNamespace>& target, const TOptions& options);
  ~TState();

  // Charges `bytes` to the model; refuses the document past the budget.
  void Charge(size_t bytes);
  // The value read into `value` is built: what it held is given back.
  void Built(saxreader::TRawValue& value);
  // Logs the reason with the document name and the current line at Error,
  // then throws TTAVIXException(eStatusParseError).
  [[noreturn]] void Fail(const std::string& reason);
  // The same for a reason that names the line itself.
  [[noreturn]] void FailNamingLine(const std::string& reason);
  // Of a fault the model raised while the element was read: refuses the
  // document with it, or passes a refusal on. Called only inside a handler.
  [[noreturn]] void FailElement(const char* element, const TTAVIXException& e);
  std::string ErrorText() const;

  TSaxReader& reader; // where the parse is, for the charges and the refusals
  const boost::shared_ptr<ICIMNamespace> ns;
  std::string documentName;
  std::unique_ptr<saxreader::TKQ402Reader> kq; // the update-index dialect, when that is read

  TModelBudget budget;  // what the model holds so far, and may hold
  size_t arrayHeld = 0; // the texts of the array being read, until it is built

  std::vector<boost::shared_ptr<ICIMClass>> classesCollected;
  size_t instancesAdded = 0;
  std::string errorMessage;
  unsigned int errorLine = 0;
  bool errorNamesLine = false;

  std::vector<saxreader::EElement> stack;
  std::string text; // character data of the VALUE or KEYVALUE being read
  std::string name; // a class name of the tag being read, for lookups

  // QUALIFIER.DECLARATION
  struct {
    std::string name, type;
    bool isArray = false;
    unsigned int arraySize = 0;
    int flavor = 0;
    int scope = 0;
    saxreader::TRawValue value;
  } decl;

  // QUALIFIER
  struct {
    std::string name, type;
    int flavor = 0;
    saxreader::TRawValue value;
  } qualifier;

  // CLASS
  struct {
    boost::shared_ptr<ICIMClass> cls;
    boost::shared_ptr<ICIMClass> existing;
    unsigned int depth = 0; // its superclasses
  } cls;

  // INSTANCE
  struct {
    boost::shared_ptr<ICIMClass> cls;
    boost::shared_ptr<ICIMInstance> instance;
    const saxreader::TClassShape* shape = nullptr;
  } instance;

  // PROPERTY, PROPERTY.ARRAY, PROPERTY.REFERENCE
  struct {
    saxreader::EElement kind = saxreader::eNoElement;
    std::string name, type, referenceClass;
    unsigned int arraySize = 0;
    std::vector<saxreader::TPendingQualifier> qualifiers;
    saxreader::TRawValue value;
  } property;

  // The references being read, innermost last.
  std::vector<saxreader::TRawReference*> references;

  // Lookups repeated for every instance.
  std::unordered_map<std::string, boost::shared_ptr<ICIMClass>> classes;
  std::unordered_map<std::string, saxreader::TType> keyTypes;          // class + '\0' + key; eNone: undeclared
  std::unordered_map<const ICIMClass*, saxreader::TClassShape> shapes; // of the classes instances were read of
  std::unordered_map<const ICIMClass*, unsigned int> depths;           // superclasses of the namespace's classes
  struct TTypeSlot {
    bool known = false;
    std::string name;
    saxreader::TType type;
  } types[saxreader::kTypeSlots];               // types by name, see ParseType
  std::function<void(const std::string&)> fail; // the reader's Fail
  std::function<void()> tooDeep;                // refuses a reference nested too deeply

  bool InClass() const {
    for (saxreader::EElement e : stack)
      if (e == saxreader::eClass)
        return true;
    return false;
  }
  saxreader::EElement Parent(size_t up = 0) const {
    return stack.size() > up ? stack[stack.size() - 1 - up] : saxreader::eNoElement;
  }
};

} // namespace NQORVTAVIX20
