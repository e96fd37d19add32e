#include "CIMSaxState.h"

#include <cstring>
#include <tavixcore/TAVIXException.h>

namespace NQORVTAVIX20 {

using namespace saxreader;

// --------------------------------------------------------------------------
// The update-index dialect

namespace {

const char kKQClass[] = "QORVUM_SystemUpdateElement";
const char kKQKey[] = "PackageID";
const char kKQLevel[] = "Version";
const size_t kKQMaxID = 256;

// <1-3 digits>.<2 digits>; false for anything else.
bool ParseIndexVersion(const std::string& text, unsigned& major, unsigned& minor) {
  const size_t dot = text.find('.');
  if (dot == std::string::npos || dot < 1 || dot > 3 || text.size() != dot + 3)
    return false;
  major = minor = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (i == dot)
      continue;
    if (text[i] < '0' || text[i] > '9')
      return false;
    unsigned& part = i < dot ? major : minor;
    part = part * 10 + static_cast<unsigned>(text[i] - '0');
  }
  return true;
}

} // namespace

void TCIMSaxReader::StartDoctype(const char* name) {
  // The index comes from outside: a document type could only bring
  // declarations that nothing here needs.
  if (fKQ402Mode)
    Fail("the update index may not have a DOCTYPE (" + Shown(name) + ")");
}

void TCIMSaxReader::StartKQ402Element(const char* name, std::map<std::string, std::string>& attributes) {
  auto& kq = fState->kq;
  const int parent = kq.stack.empty() ? -1 : kq.stack.back();
  auto only = [&](const char* attribute) -> const std::string& {
    for (const auto& a : attributes)
      if (a.first != attribute)
        Fail(std::string("element ") + name + " takes no attribute " + Shown(a.first));
    const std::string* value = Find(attributes, attribute);
    if (!value)
      Fail(Lacking(name, attribute));
    return *value;
  };
  auto none = [&] {
    if (!attributes.empty())
      Fail(std::string("element ") + name + " takes no attribute " + Shown(attributes.begin()->first));
  };

  try {
    if (parent == -1) {
      if (std::strcmp(name, "KQINDEX") != 0)
        Fail("the update index root is " + Shown(name) + ", not KQINDEX");
      const std::string& version = only("VERSION");
      unsigned major = 0, minor = 0;
      if (!ParseIndexVersion(version, major, minor))
        Fail("index version " + Quoted(version) + " is not <major>.<minor>");
      if (major < 4 || (major == 4 && minor < 2))
        Fail("index version " + version + " is older than 4.02");
      kq.cls = fNamespace->LookupClass(kKQClass);
      if (!kq.cls)
        Fail(std::string("the class ") + kKQClass + " is not defined");
      kq.declared = DeclarationsInEffect(kq.cls);
      kq.stack.push_back(eKQIndex);
    } else if (parent == eKQIndex && std::strcmp(name, "PACKAGE") == 0) {
      const std::string& id = only("ID");
      if (id.empty() || id.size() > kKQMaxID)
        Fail("package ID of " + std::to_string(id.size()) + " bytes");
      for (unsigned char c : id)
        if (c < 0x20 || c == 0x7f)
          Fail("package ID with a control character");
      // A package is an instance, its ID held as its key, in its path and
      // among the IDs read; the check makes a row of it besides.
      Charge(InstanceCost(kq.declared, kq.ids.empty()) + kKeyBytes + 3 * id.size() + kKQRowBytes);
      if (!kq.ids.insert(id).second)
        Fail("package ID " + Quoted(id) + " is given twice");
      kq.instance = kq.cls->AllocateInstance();
      kq.instance->SetPropertyValue(kKQKey, TCIMValue(id));
      kq.given.clear();
      kq.stack.push_back(eKQPackage);
    } else if (parent == eKQPackage &&
               (std::strcmp(name, "PROPERTY") == 0 || std::strcmp(name, "PROPERTY.ARRAY") == 0)) {
      const bool array = name[8] == '.';
      const std::string& property = only("NAME");
      boost::shared_ptr<const ICIMPropertyDecl> decl;
      try {
        decl = kq.cls->GetPropertyDecl(property);
      } catch (const TTAVIXException& e) {
        if (e.GetCode() != TTAVIXStatusCode::eStatusNotFound)
          throw;
      }
      if (!decl)
        Fail(std::string("class ") + kKQClass + " has no property " + Quoted(property));
      kq.property = decl->GetName();
      if (SameName(kq.property, kKQKey))
        Fail(std::string("the key ") + kKQKey + " is the package's ID");
      kq.type = decl->GetType();
      if (kq.type.IsArray() != array)
        Fail("property " + Quoted(kq.property) + (array ? " is not an array" : " is an array"));
      if (!kq.given.insert(kq.property).second)
        Fail("property " + Quoted(kq.property) + " is given twice");
      kq.text.clear();
      kq.elements.clear();
      kq.stack.push_back(array ? eKQPropertyArray : eKQProperty);
    } else if (parent == eKQPropertyArray && std::strcmp(name, "VALUE") == 0) {
      none();
      // Its value, and as much again while the elements' list grows.
      fArrayHeld += kArrayElementBytes;
      Charge(kArrayElementBytes);
      kq.text.clear();
      kq.stack.push_back(eKQValue);
    } else {
      Fail("unexpected element " + Shown(name));
    }
  } catch (const TTAVIXException& e) {
    if (!fErrorMessage.empty())
      throw;
    Fail(std::string("element ") + name + ": " + StatusText(e));
  }
}

void TCIMSaxReader::EndKQ402Element(const char* name) {
  auto& kq = fState->kq;
  if (kq.stack.empty())
    Fail(std::string("unexpected end of ") + name); // expat matches the tags
  const int element = kq.stack.back();
  kq.stack.pop_back();
  auto convert = [&](const std::string& text) {
    const int code = kq.type.GetElementCode();
    if (code == TType::eString)
      return TCIMValue(text);
    try {
      return TCIMValue::FromString(TType(code), text);
    } catch (const TTAVIXException&) {
      Fail("property " + Quoted(kq.property) + ": " + Quoted(text) + " is not a valid " + TType(code).ToString());
    }
  };
  auto charge = [&] { Charge(TextCost(kq.text.size())); };
  try {
    switch (element) {
    case eKQValue:
      charge();
      kq.elements.push_back(convert(kq.text));
      break;
    case eKQProperty:
      charge();
      // The level the row gives is of this text, as its value and its key.
      if (SameName(kq.property, kKQLevel))
        Charge(2 * kq.text.size());
      kq.instance->SetPropertyValue(kq.property, convert(kq.text));
      break;
    case eKQPropertyArray:
      kq.instance->SetPropertyValue(kq.property, TCIMValue(kq.type, 0, std::move(kq.elements)));
      kq.elements = std::vector<TCIMValue>();
      fArrayHeld = 0;
      break;
    case eKQPackage: {
      boost::shared_ptr<ICIMInstance> instance = std::move(kq.instance);
      try {
        instance->AddToNamespace();
      } catch (const TTAVIXException& e) {
        if (e.GetCode() != TTAVIXStatusCode::eStatusFailed)
          throw;
        Fail("instance " + Quoted(instance->GetReference().GetPath()) + " is there already");
      }
      ++fInstancesAdded;
      break;
    }
    default:
      break;
    }
  } catch (const TTAVIXException& e) {
    if (!fErrorMessage.empty())
      throw;
    Fail(std::string("element ") + name + ": " + StatusText(e));
  }
}

void TCIMSaxReader::KQ402Characters(const char* text, unsigned int length) {
  auto& kq = fState->kq;
  const int top = kq.stack.empty() ? -1 : kq.stack.back();
  if (top == eKQProperty || top == eKQValue) {
    kq.text.append(text, length);
    return;
  }
  if (!IsBlank(text, length))
    Fail("unexpected text outside of a value");
}

} // namespace NQORVTAVIX20
