/*
 * Reads an update index event by event and adds one instance of a fixed class to the namespace for
 * each package. StartElement checks an element against the innermost open one and pushes it,
 * Characters gathers its text, and EndElement pops it and converts what was gathered. The root has
 * to come first, since it looks up the class that the packages are made from. One package and one
 * property are held at a time, in members that the next one reuses. Costs are charged to the
 * shared reader state, whose Fail must not return.
 */
#include "CIMSaxKQ402.h"

#include <cstring>
#include <tavixcore/TAVIXException.h>

namespace NQORVTAVIX20 {
namespace saxreader {

// --------------------------------------------------------------------------
// The update-index dialect

namespace {

const char kKQClass[] = "QORVUM_SystemUpdateElement";
const char kKQKey[] = "PackageID";
const char kKQLevel[] = "Version";
// Counted in bytes, as it is compared with size(), so an ID with multibyte characters holds fewer
// than this many.
const size_t kKQMaxID = 256;

// <1-3 digits>.<2 digits>; false for anything else.
bool ParseIndexVersion(const std::string& text, unsigned& major, unsigned& minor) {
  const size_t dot = text.find('.');
  // The position of the dot fixes the length: "4.02" has it at 1 and 4 bytes in all, while "4.2"
  // has 3 and is refused. A second dot fails the digit test below.
  if (dot == std::string::npos || dot < 1 || dot > 3 || text.size() != dot + 3)
    return false;
  major = minor = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (i == dot)
      continue;
    if (text[i] < '0' || text[i] > '9')
      return false;
    unsigned& part = i < dot ? major : minor;
    // "4.02" gives major 4 and minor 2. With at most three digits to a part, the sum cannot
    // overflow.
    part = part * 10 + static_cast<unsigned>(text[i] - '0');
  }
  return true;
}

} // namespace

void TKQ402Reader::StartDoctype(const char* name) {
  // The index comes from outside: a document type could only bring
  // declarations that nothing here needs.
  fState.Fail("the update index may not have a DOCTYPE (" + Shown(name) + ")");
}

// What may come depends on the parent: KQINDEX at the root, PACKAGE inside it, then PROPERTY or
// PROPERTY.ARRAY, and VALUE in an array alone. A single PROPERTY holds its text directly, so a
// VALUE inside it is refused.
void TKQ402Reader::StartElement(const char* name, std::map<std::string, std::string>& attributes) {
  const int parent = Top();
  // Returns a reference into the attribute map, good for as long as the caller leaves the map
  // alone.
  auto only = [&](const char* attribute) -> const std::string& {
    for (const auto& a : attributes)
      if (a.first != attribute)
        fState.Fail(std::string("element ") + name + " takes no attribute " + Shown(a.first));
    const std::string* value = Find(attributes, attribute);
    if (!value)
      fState.Fail(Lacking(name, attribute));
    return *value;
  };
  auto none = [&] {
    if (!attributes.empty())
      fState.Fail(std::string("element ") + name + " takes no attribute " + Shown(attributes.begin()->first));
  };

  try {
    if (parent == -1) {
      if (std::strcmp(name, "KQINDEX") != 0)
        fState.Fail("the update index root is " + Shown(name) + ", not KQINDEX");
      const std::string& version = only("VERSION");
      unsigned major = 0, minor = 0;
      if (!ParseIndexVersion(version, major, minor))
        fState.Fail("index version " + Quoted(version) + " is not <major>.<minor>");
      // 4.01 is refused, while 4.02 and 5.00 pass.
      if (major < 4 || (major == 4 && minor < 2))
        fState.Fail("index version " + version + " is older than 4.02");
      fClass = fState.ns->LookupClass(kKQClass);
      if (!fClass)
        fState.Fail(std::string("the class ") + kKQClass + " is not defined");
      // Counted once here, for the charge made for each package.
      fDeclared = DeclarationsInEffect(fClass);
      fStack.push_back(eKQIndex);
    } else if (parent == eKQIndex && std::strcmp(name, "PACKAGE") == 0) {
      const std::string& id = only("ID");
      if (id.empty() || id.size() > kKQMaxID)
        fState.Fail("package ID of " + std::to_string(id.size()) + " bytes");
      // Read as unsigned char: where plain char is signed, bytes from 0x80 up would be negative,
      // and an ID with UTF-8 text would be refused as holding control characters.
      for (unsigned char c : id)
        if (c < 0x20 || c == 0x7f)
          fState.Fail("package ID with a control character");
      // A package is an instance, its ID held as its key, in its path and
      // among the IDs read; the check makes a row of it besides.
      fState.Charge(InstanceCost(fDeclared, fIDs.empty()) + kKeyBytes + 3 * id.size() + kKQRowBytes);
      // Must follow the charge, which tells the first package by fIDs being empty. With 20
      // declarations and a 10-byte ID, the first costs 4224 + 64 + 30 + 640 = 4958 and a later one
      // 1664 + 64 + 30 + 640 = 2398.
      if (!fIDs.insert(id).second)
        fState.Fail("package ID " + Quoted(id) + " is given twice");
      fInstance = fClass->AllocateInstance();
      fInstance->SetPropertyValue(kKQKey, TCIMValue(id));
      fGiven.clear();
      fStack.push_back(eKQPackage);
    } else if (parent == eKQPackage &&
               (std::strcmp(name, "PROPERTY") == 0 || std::strcmp(name, "PROPERTY.ARRAY") == 0)) {
      // "PROPERTY" has 8 characters, so index 8 is either the dot or the terminating zero, both
      // within the string.
      const bool array = name[8] == '.';
      const std::string& property = only("NAME");
      boost::shared_ptr<const ICIMPropertyDecl> decl;
      try {
        decl = fClass->GetPropertyDecl(property);
      } catch (const TTAVIXException& e) {
        if (e.GetCode() != TTAVIXStatusCode::eStatusNotFound)
          throw;
      }
      // Reached with no declaration after a not-found exception too, so both cases give the same
      // message.
      if (!decl)
        fState.Fail(std::string("class ") + kKQClass + " has no property " + Quoted(property));
      // The declared name replaces the document's spelling, so the duplicate check and the
      // messages use one form of it.
      fProperty = decl->GetName();
      if (SameName(fProperty, kKQKey))
        fState.Fail(std::string("the key ") + kKQKey + " is the package's ID");
      fType = decl->GetType();
      if (fType.IsArray() != array)
        fState.Fail("property " + Quoted(fProperty) + (array ? " is not an array" : " is an array"));
      if (!fGiven.insert(fProperty).second)
        fState.Fail("property " + Quoted(fProperty) + " is given twice");
      fText.clear();
      fElements.clear();
      fStack.push_back(array ? eKQPropertyArray : eKQProperty);
    } else if (parent == eKQPropertyArray && std::strcmp(name, "VALUE") == 0) {
      none();
      // Its value, and as much again while the elements' list grows.
      fState.arrayHeld += kArrayElementBytes;
      fState.Charge(kArrayElementBytes);
      fText.clear();
      fStack.push_back(eKQValue);
    } else {
      fState.Fail("unexpected element " + Shown(name));
    }
  } catch (const TTAVIXException& e) {
    fState.FailElement(name, e);
  }
}

// Pops the element before finishing it, so `element` says what has just closed. Values wait in
// fElements until their array ends, and properties wait in fInstance until the package does.
void TKQ402Reader::EndElement(const char* name) {
  if (fStack.empty())
    fState.Fail(std::string("unexpected end of ") + name); // expat matches the tags
  const int element = fStack.back();
  fStack.pop_back();
  auto convert = [&](const std::string& text) {
    const int code = fType.GetElementCode();
    if (code == TType::eString)
      return TCIMValue(text);
    try {
      return TCIMValue::FromString(TType(code), text);
    } catch (const TTAVIXException&) {
      fState.Fail("property " + Quoted(fProperty) + ": " + Quoted(text) + " is not a valid " + TType(code).ToString());
    }
  };
  // Called before the text is converted, so text over the limit is refused before a value is built
  // from it.
  auto charge = [&] { fState.Charge(TextCost(fText.size())); };
  try {
    switch (element) {
    case eKQValue:
      charge();
      fElements.push_back(convert(fText));
      break;
    case eKQProperty:
      charge();
      // The level the row gives is of this text, as its value and its key.
      if (SameName(fProperty, kKQLevel))
        fState.Charge(2 * fText.size());
      fInstance->SetPropertyValue(fProperty, convert(fText));
      break;
    case eKQPropertyArray:
      fInstance->SetPropertyValue(fProperty, TCIMValue(fType, 0, std::move(fElements)));
      // A moved-from vector has no promised content; a new one makes it empty for certain.
      fElements = std::vector<TCIMValue>();
      // The elements now belong to the instance, so nothing is held for an array any more.
      fState.arrayHeld = 0;
      break;
    case eKQPackage: {
      // Taken out of the member first, so fInstance is empty afterwards even if adding fails,
      // while the message can still name the path.
      boost::shared_ptr<ICIMInstance> instance = std::move(fInstance);
      try {
        instance->AddToNamespace();
      } catch (const TTAVIXException& e) {
        // eStatusFailed is taken to mean that the path is already in use; other codes go on to
        // FailElement.
        if (e.GetCode() != TTAVIXStatusCode::eStatusFailed)
          throw;
        fState.Fail("instance " + Quoted(instance->GetReference().GetPath()) + " is there already");
      }
      ++fState.instancesAdded;
      break;
    }
    default:
      break;
    }
  } catch (const TTAVIXException& e) {
    fState.FailElement(name, e);
  }
}

void TKQ402Reader::Characters(const char* text, unsigned int length) {
  if (InValue()) {
    // Appends because the parser may deliver one value's text in several pieces.
    fText.append(text, length);
    return;
  }
  if (!IsBlank(text, length))
    fState.Fail("unexpected text outside of a value");
}

} // namespace saxreader
} // namespace NQORVTAVIX20
