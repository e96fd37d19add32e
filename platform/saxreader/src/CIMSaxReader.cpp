/*
 * Turns a CIM-XML document into qualifier declarations, classes and instances of one target
 * namespace while the parser runs. A start tag is charged to the budget, checked against the
 * element around it, unpacked into the shared TState and pushed on its stack; text gathers in the
 * state; the end tag pops the element, types the raw value through TBuilder and hands the finished
 * object to the model. Objects join the namespace at their own end tag, so what they refer to must
 * come earlier. A refusal is recorded, logged and thrown as a parse error. In KQ402 mode the
 * element and text callbacks pass everything to TKQ402Reader instead.
 */
#include <saxreader/CIMSaxReader.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <boost/make_shared.hpp>
#include <utility>
#include <tavixcore/Callbacks.h>
#include <tavixcore/NoCase.h>
#include <tavixcore/DisplayText.h>
#include <tavixcore/Logger.h>
#include <tavixcore/RootObject.h>
#include <tavixcore/TAVIXException.h>

#include "CIMSaxBuilder.h"
#include "CIMSaxKQ402.h"

namespace NQORVTAVIX20 {

using namespace saxreader;

namespace {

// One row of the lookup tables below. A row is found only if its table is the one LookupElement
// picks for the first letter of its name.
struct TElementName {
  const char* name;
  EElement element;
};

// By initial, the most frequent first.
const TElementName kC[] = {{"CLASS", eClass}, {"CLASSNAME", eClassName}, {"CIM", eCIM}};
const TElementName kD[] = {{"DECLGROUP", eDeclGroup}, {"DECLARATION", eDeclaration}};
const TElementName kI[] = {{"INSTANCE", eInstance}, {"INSTANCENAME", eInstanceName}};
const TElementName kK[] = {{"KEYVALUE", eKeyValue}, {"KEYBINDING", eKeyBinding}};
const TElementName kP[] = {
    {"PROPERTY", eProperty}, {"PROPERTY.ARRAY", ePropertyArray}, {"PROPERTY.REFERENCE", ePropertyReference}};
const TElementName kQ[] = {{"QUALIFIER", eQualifier}, {"QUALIFIER.DECLARATION", eQualifierDecl}};
const TElementName kS[] = {{"SCOPE", eScope}};
const TElementName kV[] = {{"VALUE", eValue},
                           {"VALUE.OBJECT", eValueObject},
                           {"VALUE.ARRAY", eValueArray},
                           {"VALUE.REFERENCE", eValueReference}};

// The array is taken by reference so that its length is deduced, and a table can grow without a
// count to maintain. A name that matches no row gives eNoElement, which StartTag refuses.
template <size_t N> EElement LookupIn(const TElementName (&names)[N], const char* name) {
  for (const TElementName& e : names)
    if (SameName(e.name, name))
      return e.element;
  return eNoElement;
}

// The first letter picks a short table, so a tag is compared with four names at most. The letter
// must be upper case: "class" falls to the default. An empty name reads its terminating null and
// ends there too. A new initial needs its own case here.
EElement LookupElement(const char* name) {
  switch (name[0]) {
  case 'C':
    return LookupIn(kC, name);
  case 'D':
    return LookupIn(kD, name);
  case 'I':
    return LookupIn(kI, name);
  case 'K':
    return LookupIn(kK, name);
  case 'P':
    return LookupIn(kP, name);
  case 'Q':
    return LookupIn(kQ, name);
  case 'S':
    return LookupIn(kS, name);
  case 'V':
    return LookupIn(kV, name);
  default:
    return eNoElement;
  }
}

// Which element may stand inside which. Qualifiers of properties belong to
// class definitions only.
bool Allowed(EElement parent, EElement child, bool inClass) {
  // eNoElement as parent means the stack is empty, so the root must be CIM. SCOPE, VALUE, KEYVALUE
  // and CLASSNAME have no case of their own: the default refuses any element inside them.
  // `inClass` matters just for a QUALIFIER inside one of the three property kinds.
  switch (parent) {
  case eNoElement:
    return child == eCIM;
  case eCIM:
    return child == eDeclaration;
  case eDeclaration:
    return child == eDeclGroup;
  case eDeclGroup:
    return child == eQualifierDecl || child == eValueObject;
  case eQualifierDecl:
    return child == eScope || child == eValue || child == eValueArray;
  case eValueObject:
    return child == eClass || child == eInstance;
  case eClass:
    return child == eQualifier || child == eProperty || child == ePropertyArray || child == ePropertyReference;
  case eInstance:
    return child == eProperty || child == ePropertyArray || child == ePropertyReference;
  case eQualifier:
    return child == eValue || child == eValueArray;
  case eProperty:
    return (inClass && child == eQualifier) || child == eValue;
  case ePropertyArray:
    return (inClass && child == eQualifier) || child == eValueArray;
  case ePropertyReference:
    return (inClass && child == eQualifier) || child == eValueReference;
  case eValueArray:
    return child == eValue;
  case eValueReference:
    return child == eClassName || child == eInstanceName;
  case eInstanceName:
    return child == eKeyBinding;
  case eKeyBinding:
    return child == eKeyValue || child == eValueReference;
  default:
    return false;
  }
}

// Of a class or a property declaration: what it says itself, not what it
// inherits.
template <class TElement> bool SameQualifiers(const TElement& a, const TElement& b) {
  // The two lists are compared position by position, so the same qualifiers enumerated in another
  // order count as different. The size check comes first because the loop indexes both lists by
  // the length of the first.
  std::vector<boost::shared_ptr<ICIMQualifier>> qa, qb;
  a.EnumerateOwnQualifiers(TAddToVectorCallback<ICIMQualifier>(qa));
  b.EnumerateOwnQualifiers(TAddToVectorCallback<ICIMQualifier>(qb));
  if (qa.size() != qb.size())
    return false;
  for (size_t i = 0; i < qa.size(); ++i) {
    if (qa[i]->GetName() != qb[i]->GetName() || qa[i]->GetType() != qb[i]->GetType() ||
        qa[i]->GetFlavor() != qb[i]->GetFlavor() || !(qa[i]->GetValue() == qb[i]->GetValue()))
      return false;
  }
  return true;
}

std::vector<boost::shared_ptr<ICIMPropertyDecl>> OwnDecls(const boost::shared_ptr<ICIMClass>& cls) {
  std::vector<boost::shared_ptr<ICIMPropertyDecl>> own;
  cls->EnumerateOwnPropertyDecls(TAddToVectorCallback<ICIMPropertyDecl>(own));
  return own;
}

// A declaration without a referenced class gives the empty string, so two such declarations
// compare as equal and one with a class differs from one without.
std::string ReferencedName(const ICIMPropertyDecl& decl) {
  boost::shared_ptr<ICIMClass> cls = decl.GetReferencedClass();
  return cls ? cls->GetName() : std::string();
}

// Same superclass, same own qualifiers and same own property declarations
// in the same order: what a document can say about a class.
bool SameClass(const boost::shared_ptr<ICIMClass>& a, const boost::shared_ptr<ICIMClass>& b) {
  if (a->GetName() != b->GetName())
    return false;
  boost::shared_ptr<ICIMClass> sa = a->GetSuperClass(), sb = b->GetSuperClass();
  // Superclasses are compared by name, with the empty name standing for none. Their own contents
  // are not looked into, so a difference further up the chain does not show here.
  if ((sa ? sa->GetName() : std::string()) != (sb ? sb->GetName() : std::string()))
    return false;
  if (!SameQualifiers(*a, *b))
    return false;
  std::vector<boost::shared_ptr<ICIMPropertyDecl>> da = OwnDecls(a), db = OwnDecls(b);
  if (da.size() != db.size())
    return false;
  for (size_t i = 0; i < da.size(); ++i) {
    if (da[i]->GetName() != db[i]->GetName() || da[i]->GetType() != db[i]->GetType() ||
        !(da[i]->GetDefaultValue() == db[i]->GetDefaultValue()) || ReferencedName(*da[i]) != ReferencedName(*db[i]) ||
        !SameQualifiers(*da[i], *db[i]))
      return false;
  }
  return true;
}

bool SameQualifierDecl(const ICIMQualifierDecl& existing, const std::string& name, const TCIMValue& value, int scope,
                       int flavor) {
  return existing.GetName() == name && existing.GetType() == value.GetType() && existing.GetValue() == value &&
         static_cast<int>(existing.GetScope()) == scope && static_cast<int>(existing.GetFlavor()) == flavor;
}

} // namespace

namespace {

// What an element of the kind builds by itself, inside `parent`.
size_t ElementBytes(EElement element, EElement parent) {
  switch (element) {
  case eQualifierDecl:
    return kQualifierDeclBytes;
  case eClass:
    return kClassBytes;
  case eQualifier:
    return kQualifierBytes;
  case eProperty:
  case ePropertyArray:
  case ePropertyReference:
    // Inside an instance a property costs nothing by itself, because the INSTANCE tag is charged
    // at once for the declarations in effect in its class.
    return parent == eClass ? kDeclarationBytes : 0;
  case eValueReference:
    return kReferenceBytes;
  case eKeyBinding:
    return kKeyBytes;
  default:
    return 0;
  }
}

// How many superclasses `cls` of the namespace has: known of the classes
// read, counted once for one the namespace had before (up to just past the
// bound: a deeper one is refused all the same).
unsigned int SuperclassesOf(TCIMSaxReader::TState& s, const boost::shared_ptr<ICIMClass>& cls) {
  auto known = s.depths.find(cls.get());
  if (known != s.depths.end())
    return known->second;
  // Walks up until a root class, a class of known depth or the bound. If the direct superclass is
  // known with depth 2, the first step finds it and gives 0 + 2 + 1 = 3. With nothing known on the
  // way, the loop stops at kMaxClassDepth + 1, enough for the caller to refuse.
  unsigned int depth = 0;
  for (boost::shared_ptr<ICIMClass> c = cls; depth <= TCIMSaxReader::kMaxClassDepth;) {
    if (c->IsRootClass())
      break;
    c = c->GetSuperClass();
    if (!c)
      break;
    auto above = s.depths.find(c.get());
    if (above != s.depths.end()) {
      depth += above->second + 1;
      break;
    }
    ++depth;
  }
  s.depths.emplace(cls.get(), depth);
  return depth;
}

// Reads the value element's owner and the value it fills.
TRawValue& ValueOf(TCIMSaxReader::TState& s, EElement owner) {
  // Declaration, qualifier and property each have a value slot of their own, so a qualifier read
  // inside a property leaves the property's value alone. The default serves the three property
  // kinds. For a VALUE inside a VALUE.ARRAY the caller must pass the owner of the array, not the
  // array.
  switch (owner) {
  case eQualifierDecl:
    return s.decl.value;
  case eQualifier:
    return s.qualifier.value;
  default:
    return s.property.value;
  }
}

} // namespace

TCIMSaxReader::TOptions::TOptions()
    : modelBudget(kMaxModelBytes), modelBase(kModelBaseBytes), modelTenths(kModelTenths) {}

TCIMSaxReader::TState::TState(TSaxReader& parser, const boost::shared_ptr<ICIMNamespace>& target,
                              const TOptions& options)
    : reader(parser), ns(target), budget(options) {
  // Both functions capture `this`, so the state must stay at one address for as long as they may
  // be called. TBuilder gets `fail` to refuse a document the same way the reader does.
  fail = [this](const std::string& why) { Fail(why); };
  tooDeep = [this] {
    FailNamingLine("reference nested too deeply at line " + std::to_string(reader.GetCurLine()) + " (more than " +
                   std::to_string(kMaxReferenceDepth) + " levels)");
  };
}

// Defined here, where TKQ402Reader is a complete type: the header only declares it, and the
// unique_ptr that holds it needs the full type to delete it.
TCIMSaxReader::TState::~TState() {}

void TCIMSaxReader::TState::Charge(size_t bytes) {
  if (budget.Charge(bytes, arrayHeld))
    return;
  // The position of the parser is asked for only once the plain charge is turned down. The budget
  // is then tested again with the bytes read so far, and the document goes on if it fits.
  const unsigned long long read = reader.GetCurByte();
  if (budget.Within(read, arrayHeld))
    return;
  // The message carries its line number itself, hence FailNamingLine: Fail would make ErrorText
  // put a second "line N: " in front.
  FailNamingLine((documentName.empty() ? std::string() : documentName + ": ") + "holds more than " +
                 (kq ? "an update index" : "a snapshot") + " may: what it builds passes " +
                 budget.Passed(read, arrayHeld) + (budget.PastBudget(arrayHeld) ? " at line " : " read by line ") +
                 std::to_string(reader.GetCurLine()));
}

void TCIMSaxReader::TState::Built(saxreader::TRawValue& value) {
  // Call this only when the typed value exists, since the raw texts are gone afterwards. Resetting
  // arrayHeld belongs with it: otherwise later charges would still count the texts of an array
  // that is already built.
  value.Clear();
  arrayHeld = 0;
}

namespace {

[[noreturn]] void Refuse(TCIMSaxReader::TState& s, const std::string& reason, bool namesLine) {
  s.errorMessage = reason;
  s.errorLine = s.reader.GetCurLine();
  s.errorNamesLine = namesLine;
  std::string text = "CIM-XML: ";
  if (!s.documentName.empty())
    text += "file '" + s.documentName + (namesLine ? "': " : "' ");
  text += s.ErrorText();
  TRootObject::GetCoreLogger()->WriteLog(ILogger::eError, text);
  throw TTAVIXException(TTAVIXStatusCode::eStatusParseError);
}

} // namespace

void TCIMSaxReader::TState::Fail(const std::string& reason) { Refuse(*this, reason, false); }

void TCIMSaxReader::TState::FailNamingLine(const std::string& reason) { Refuse(*this, reason, true); }

void TCIMSaxReader::TState::FailElement(const char* element, const TTAVIXException& e) {
  // Fail throws the same exception type as the model, so a refusal made inside the try blocks of
  // StartTag and EndElement arrives here too. A message already set marks it: it was logged, and
  // is passed on unchanged. The bare throw needs an exception being handled, so a call from
  // outside a catch block would end the program.
  if (!errorMessage.empty())
    throw;
  Fail(std::string("element ") + element + ": " + StatusText(e));
}

std::string TCIMSaxReader::TState::ErrorText() const {
  if (errorMessage.empty() || errorNamesLine)
    return errorMessage;
  return "line " + std::to_string(errorLine) + ": " + errorMessage;
}

TCIMSaxReader::TCIMSaxReader(boost::shared_ptr<ICIMNamespace> target, const TOptions& options)
    : fState(new TState(*this, target, options)) {
  // Earlier writers kept arbitrary bytes as character references; every
  // text of the document is given its meaning here, as the model keeps it.
  SetByteCharRefs(true);
  SetModelText(true);
  SetMaxTextBytes(kMaxTextBytes);
}

TCIMSaxReader::~TCIMSaxReader() {}

size_t TCIMSaxReader::GetModelCharged() const { return fState->budget.Charged(); }

void TCIMSaxReader::SetDocumentName(const std::string& name) { fState->documentName = name; }

// To be called before the parse starts. The element callbacks test `kq` first, so a switch in
// mid-document would leave elements on the stack whose end tags no longer reach it. A second call
// keeps the reader that is already there.
void TCIMSaxReader::SetKQ402Mode() {
  if (!fState->kq)
    fState->kq.reset(new TKQ402Reader(*fState));
  // The index comes from elsewhere: its character references are
  // characters, and its texts take their meaning where they become values.
  SetByteCharRefs(false);
  SetModelText(false);
}

// For a CIM-XML document this holds one entry for each CLASS element accepted, in the order of
// their end tags. A class repeated with the same definition is therefore listed again, as the
// object the namespace already had.
std::vector<boost::shared_ptr<ICIMClass>> TCIMSaxReader::GetClassesCollected() const {
  return fState->classesCollected;
}

size_t TCIMSaxReader::GetInstancesAdded() const { return fState->instancesAdded; }

const std::string& TCIMSaxReader::GetErrorMessage() const { return fState->errorMessage; }

unsigned int TCIMSaxReader::GetErrorLine() const { return fState->errorLine; }

std::string TCIMSaxReader::GetErrorText() const { return fState->ErrorText(); }

// Errors of the parser itself take the same way as errors of content, so they too are logged with
// file and line and leave a message for the getters.
void TCIMSaxReader::FatalError(const char* message) { fState->Fail(message ? message : "syntax error"); }

void TCIMSaxReader::StartDoctype(const char* name) {
  if (fState->kq)
    fState->kq->StartDoctype(name);
}

namespace {

std::string ShownText(const std::string& text, const char* quote) {
  size_t end = text.size();
  // text[end] is the first byte left out. While it is a continuation byte (10xxxxxx) the cut moves
  // back, at most three times, as a UTF-8 character has no more of them. If a two-byte character
  // starts just before the limit, the cut moves back by one and the whole character is dropped.
  if (end > TCIMSaxReader::kMaxQuotedBytes) {
    end = TCIMSaxReader::kMaxQuotedBytes;
    // Back to the start of a UTF-8 character the cut would split.
    for (int i = 0; i < 3 && end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80; ++i)
      --end;
  }
  std::string shown = quote;
  size_t from = 0;
  // Runs one step past the last byte so that the final piece is written too. Line feeds and tabs
  // are spelled out here, and LineText sees just the pieces between them: "a", line feed, "b"
  // becomes a\x0ab.
  for (size_t at = 0; at <= end; ++at) {
    if (at < end && text[at] != '\n' && text[at] != '\t')
      continue;
    shown += LineText(text.substr(from, at - from));
    if (at < end)
      shown += text[at] == '\n' ? "\\x0a" : "\\x09";
    from = at + 1;
  }
  // The size given after a shortened text is that of the whole text, not of the part shown.
  if (end == text.size())
    return shown + quote;
  return shown + "..." + quote + " (" + std::to_string(text.size()) + " bytes)";
}

} // namespace

std::string saxreader::Quoted(const std::string& text) { return ShownText(text, "'"); }

std::string saxreader::Shown(const std::string& text) { return ShownText(text, ""); }

__attribute__((noinline)) std::string saxreader::Lacking(const char* element, const char* attribute) {
  return std::string("element ") + element + " lacks the attribute " + attribute;
}

// --------------------------------------------------------------------------
// Elements

void TCIMSaxReader::StartElement(const char* name, std::map<std::string, std::string>& attributes) {
  if (fState->kq) {
    fState->kq->StartElement(name, attributes);
    return;
  }
  // The entries point into the strings of the map, which outlives the call to StartTag, so nothing
  // is copied.
  std::vector<TAttribute> tag;
  tag.reserve(attributes.size());
  for (const auto& attribute : attributes)
    tag.push_back(TAttribute{attribute.first.c_str(), attribute.second.c_str(), attribute.second.size()});
  StartTag(name, tag.data(), tag.size());
}

// The tags of a document, read without a map of their attributes; the
// update index takes its (few) tags through StartElement's map.
void TCIMSaxReader::StartTag(const char* name, const TAttribute* attributes, size_t count) {
  if (fState->kq) {
    TSaxReader::StartTag(name, attributes, count);
    return;
  }
  TState& s = *fState;
  const std::function<void(const std::string&)>& fail = s.fail;
  TBuilder build(s, s.ns, fail);
  const EElement element = LookupElement(name);
  const EElement parent = s.Parent();
  // What the element itself becomes, and the names its attributes give
  // it; an element of an array the value it becomes when the array ends.
  // An instance is charged below, once its class is known.
  size_t bytes = parent == eValueArray ? kArrayElementBytes : ElementBytes(element, parent);
  // Charged before the element builds anything, so a document past its budget is refused first.
  // Only the lengths of attribute values count, not their names: a CLASS with NAME="Abc" and
  // SUPERCLASS="Xy" costs kClassBytes + 5. Elements that build nothing themselves skip this,
  // attributes included.
  if (bytes) {
    for (size_t i = 0; i < count; ++i)
      bytes += attributes[i].length;
    s.Charge(bytes);
  }
  // An unknown name and a known one in the wrong place get the same refusal. InClass walks the
  // stack, so it is asked only for a qualifier, the one child whose place depends on it.
  if (element == eNoElement || !Allowed(parent, element, element == eQualifier && s.InClass()))
    s.Fail("unexpected element " + Shown(name));

  auto find = [&](const char* attribute) { return Find(attributes, count, attribute); };
  // The result is a view into the attribute passed to StartTag, so whatever must last beyond the
  // tag has to be copied into a string. Fail does not return, which is why the pointer can be
  // followed after the check.
  auto required = [&](const char* attribute) -> std::string_view {
    const TAttribute* value = find(attribute);
    if (!value)
      s.Fail(Lacking(name, attribute));
    return View(*value);
  };
  // Only the exact words "true" and "false" are taken; "TRUE", "1" or an empty value refuse the
  // document. The fallback is for a missing attribute alone.
  auto flag = [&](const char* attribute, bool fallback) {
    const TAttribute* found = find(attribute);
    if (!found)
      return fallback;
    const std::string_view value = View(*found);
    if (value == "true")
      return true;
    if (value != "false")
      s.Fail(std::string("attribute ") + attribute + " is neither true nor false");
    return false;
  };
  // Gives 0 when no size is stated, the same as an explicit "0". At most ten digits are read, so
  // the 64-bit sum cannot overflow before it is compared with the 32-bit limit: 4294967295 passes,
  // 4294967296 is refused.
  auto arraySize = [&]() -> unsigned int {
    const TAttribute* found = find("ARRAYSIZE");
    if (!found)
      return 0;
    const std::string value(View(*found));
    unsigned long long size = 0;
    if (value.empty() || value.size() > 10)
      s.Fail("ARRAYSIZE " + Quoted(value) + " is not a size");
    for (char c : value) {
      if (c < '0' || c > '9')
        s.Fail("ARRAYSIZE " + Quoted(value) + " is not a size");
      size = size * 10 + static_cast<unsigned>(c - '0');
    }
    if (size > 0xFFFFFFFFull)
      s.Fail("ARRAYSIZE " + Quoted(value) + " is not a size");
    return static_cast<unsigned int>(size);
  };
  // A tag that states none of the three is overridable and passed to subclasses, but not
  // translatable.
  auto flavor = [&]() {
    int f = 0;
    if (flag("OVERRIDABLE", true))
      f |= ICIMQualifierDecl::eFlavorOverridable;
    if (flag("TOSUBCLASS", true))
      f |= ICIMQualifierDecl::eFlavorToSubclass;
    if (flag("TRANSLATABLE", false))
      f |= ICIMQualifierDecl::eFlavorTranslatable;
    return f;
  };

  // Faults the model raises while the tag is handled become refusals that name the element,
  // through FailElement.
  try {
    switch (element) {
    case eCIM:
    case eDeclaration:
    case eDeclGroup:
    case eValueObject:
      break;

    case eQualifierDecl:
      // The slot is reused by the next declaration, so each field is set anew. The scope starts at
      // 0 and is filled by the SCOPE child; without one it stays 0.
      s.decl.name = required("NAME");
      s.decl.type = required("TYPE");
      s.decl.isArray = flag("ISARRAY", false);
      s.decl.arraySize = arraySize();
      s.decl.flavor = flavor();
      s.decl.scope = 0;
      s.decl.value.Clear();
      break;

    case eScope: {
      static const std::pair<const char*, int> kScopes[] = {
          {"CLASS", ICIMQualifierDecl::eScopeClass},           {"ASSOCIATION", ICIMQualifierDecl::eScopeAssociation},
          {"INDICATION", ICIMQualifierDecl::eScopeIndication}, {"PROPERTY", ICIMQualifierDecl::eScopeProperty},
          {"REFERENCE", ICIMQualifierDecl::eScopeReference},   {"METHOD", ICIMQualifierDecl::eScopeMethod},
          {"PARAMETER", ICIMQualifierDecl::eScopeParameter}};
      for (const auto& scope : kScopes)
        if (flag(scope.first, false))
          s.decl.scope |= scope.second;
      break;
    }

    case eClass: {
      const std::string className(required("NAME"));
      boost::shared_ptr<ICIMClass> superclass;
      if (const TAttribute* superAttribute = find("SUPERCLASS")) {
        const std::string superName(View(*superAttribute));
        superclass = build.FindClass(superName);
        if (!superclass)
          s.Fail("class " + Quoted(className) + ": superclass " + Quoted(superName) + " is not defined");
      }
      // A class without a superclass has depth 0, one below a class of depth 3 has depth 4. The
      // limit is checked before the class is allocated.
      s.cls.depth = superclass ? SuperclassesOf(s, superclass) + 1 : 0;
      if (s.cls.depth > kMaxClassDepth)
        s.Fail("class " + Quoted(className) + " nested too deeply (more than " + std::to_string(kMaxClassDepth) +
               " superclasses)");
      // The class is built in full even when the namespace has one of that name, because the two
      // can be compared only once the end tag is reached.
      s.cls.existing = build.FindClass(className);
      s.cls.cls = s.ns->AllocateClass(className, superclass);
      break;
    }

    case eInstance: {
      s.name = required("CLASSNAME");
      s.instance.cls = build.FindClass(s.name);
      if (!s.instance.cls)
        s.Fail("instance of the unknown class " + Quoted(s.name));
      // The declarations are counted and the keys collected for the first instance of a class
      // only. shape.second is true just that once, and InstanceCost is told so as well.
      auto shape = s.shapes.emplace(s.instance.cls.get(), TClassShape());
      TClassShape& known = shape.first->second;
      if (shape.second) {
        known.declared = DeclarationsInEffect(s.instance.cls);
        s.instance.cls->EnumerateKeyNames([&](const std::string* key) {
          known.keys.push_back(*key);
          return true;
        });
      }
      s.Charge(InstanceCost(known.declared, shape.second) + s.name.size());
      // The pointer stays good while more shapes are added: an unordered_map keeps its elements in
      // place when it rehashes.
      s.instance.shape = &known;
      s.instance.instance = s.instance.cls->AllocateInstance();
      break;
    }

    case eQualifier:
      s.qualifier.name = required("NAME");
      s.qualifier.type = required("TYPE");
      s.qualifier.flavor = flavor();
      s.qualifier.value.Clear();
      break;

    case eProperty:
    case ePropertyArray:
    case ePropertyReference:
      s.property.kind = element;
      s.property.name = required("NAME");
      s.property.type.clear();
      // PROPERTY must state its TYPE. The other two kinds may leave it out, and the type then
      // stays empty until the end of the property is handled.
      if (element == eProperty) {
        s.property.type = required("TYPE");
      } else if (const TAttribute* type = find("TYPE")) {
        s.property.type = View(*type);
      }
      s.property.referenceClass.clear();
      if (const TAttribute* refClass = find("REFERENCECLASS"))
        s.property.referenceClass = View(*refClass);
      s.property.arraySize = element == ePropertyArray ? arraySize() : 0;
      s.property.qualifiers.clear();
      s.property.value.Clear();
      break;

    case eValueArray: {
      TRawValue& value = ValueOf(s, parent);
      if (value.present)
        s.Fail("a second value");
      // Marked at the start tag, so an array without elements is still a value that is present,
      // unlike a property with no value at all.
      value.present = true;
      value.array = true;
      break;
    }

    case eValue:
      // The elements of an array are many by nature, and the array has been marked present
      // already; only a single value is checked for a rival.
      if (parent != eValueArray) {
        TRawValue& value = ValueOf(s, parent);
        if (value.present)
          s.Fail("a second value");
      }
      s.text.clear();
      break;

    case eValueReference: {
      // The size is that of the stack before this reference is added, so kMaxReferenceDepth levels
      // can be open at once and the next one is refused.
      if (s.references.size() >= kMaxReferenceDepth)
        s.tooDeep();
      // The key or value that holds the reference owns it; the stack of open references keeps a
      // plain pointer. Moving the unique_ptr leaves the object where it is, so that pointer
      // remains usable.
      std::unique_ptr<TRawReference> ref(new TRawReference);
      TRawReference* raw = ref.get();
      if (parent == eKeyBinding) {
        TRawKey& key = s.references.back()->keys.back();
        if (key.hasValue)
          s.Fail("a second value");
        key.hasValue = true;
        key.reference = std::move(ref);
      } else {
        TRawValue& value = ValueOf(s, parent);
        if (value.present)
          s.Fail("a second value");
        value.present = true;
        value.reference = std::move(ref);
      }
      s.references.push_back(raw);
      break;
    }

    case eClassName:
    case eInstanceName: {
      TRawReference& ref = *s.references.back();
      // An empty class name means "not named yet". That is why an empty name from the document is
      // refused below: a second name, or the end of the reference, could not tell it from none.
      if (!ref.className.empty())
        s.Fail("a reference names its class once");
      ref.className = required(element == eClassName ? "NAME" : "CLASSNAME");
      if (ref.className.empty())
        s.Fail("a reference without a class name");
      break;
    }

    case eKeyBinding: {
      // The key is added at its start tag, so that the KEYVALUE or VALUE.REFERENCE inside finds it
      // as the last key of the innermost reference.
      TRawKey key;
      key.name = required("NAME");
      s.references.back()->keys.push_back(std::move(key));
      break;
    }

    case eKeyValue: {
      TRawKey& key = s.references.back()->keys.back();
      if (key.hasValue)
        s.Fail("a second value");
      key.hasValue = true;
      // Without VALUETYPE the key keeps "string", the default of TRawKey.
      if (const TAttribute* found = find("VALUETYPE")) {
        const std::string_view type = View(*found);
        if (type != "string" && type != "boolean" && type != "numeric")
          s.Fail("VALUETYPE " + Quoted(std::string(type)) + " is none of string, boolean, numeric");
        key.valueType = type;
      }
      s.text.clear();
      break;
    }

    case eNoElement:
      break;
    }
  } catch (const TTAVIXException& e) {
    s.FailElement(name, e);
  }
  // Pushed last: until here Parent() still means the element around this one.
  s.stack.push_back(element);
}

void TCIMSaxReader::EndElement(const char* name) {
  if (fState->kq) {
    fState->kq->EndElement(name);
    return;
  }
  TState& s = *fState;
  const std::function<void(const std::string&)>& fail = s.fail;
  TBuilder build(s, s.ns, fail);
  if (s.stack.empty())
    s.Fail(std::string("unexpected end of ") + name); // expat matches the tags
  const EElement element = s.stack.back();
  // Popped first, so that Parent() gives the enclosing element for the rest of this method.
  s.stack.pop_back();
  const EElement parent = s.Parent();

  try {
    switch (element) {
    case eQualifierDecl: {
      const TType type = build.ParseType(s.decl.type);
      // Either ISARRAY or a VALUE.ARRAY is enough to make the declaration an array.
      const bool array = s.decl.isArray || s.decl.value.array;
      const TCIMValue value = build.Value(type, array, s.decl.arraySize, s.decl.value);
      // A repeated declaration that is the same in name, type, value, scope and flavor is accepted
      // and nothing is added, so documents may overlap.
      if (boost::shared_ptr<ICIMQualifierDecl> existing = build.FindQualifierDecl(s.decl.name)) {
        if (!SameQualifierDecl(*existing, s.decl.name, value, s.decl.scope, s.decl.flavor))
          s.Fail("qualifier " + Quoted(s.decl.name) + " is declared twice with different declarations");
      } else {
        s.ns->AllocateQualifierDecl(s.decl.name, value, static_cast<ICIMQualifierDecl::EScope>(s.decl.scope),
                                    static_cast<ICIMQualifierDecl::EFlavor>(s.decl.flavor));
      }
      s.Built(s.decl.value);
      break;
    }

    case eQualifier: {
      boost::shared_ptr<const ICIMQualifierDecl> decl = build.FindQualifierDecl(s.qualifier.name);
      const TType type = build.ParseType(s.qualifier.type);
      // The value as written decides whether this is an array. Without a value the declaration is
      // asked, and an undeclared qualifier counts as a single one.
      const bool array = s.qualifier.value.present ? s.qualifier.value.array : (decl && decl->IsArray());
      const TCIMValue value = build.Value(type, array, 0, s.qualifier.value);
      int flavor = s.qualifier.flavor;
      // The to-instance flavor is not written; it lives in the declaration.
      if (decl)
        flavor |= decl->GetFlavor() & ICIMQualifierDecl::eFlavorToInstance;
      const ICIMQualifierDecl::EFlavor f = static_cast<ICIMQualifierDecl::EFlavor>(flavor);
      if (parent == eClass) {
        ICIMClass& cls = *s.cls.cls;
        cls.AddQualifier(decl ? cls.AllocateQualifier(decl, value, f)
                              : boost::make_shared<TUndeclaredQualifier>(s.qualifier.name, value, f));
      } else {
        // The property is built only at its own end tag, after its qualifiers, so they wait in
        // this list until then.
        s.property.qualifiers.push_back(TPendingQualifier{s.qualifier.name, decl, value, f});
      }
      s.Built(s.qualifier.value);
      break;
    }

    case eProperty:
    case ePropertyArray:
    case ePropertyReference:
      if (parent == eClass) {
        EndPropertyDecl(s, build, fail);
      } else {
        EndInstanceProperty(s, build, fail);
        // A key's value is in the instance's path as well.
        for (const std::string& key : s.instance.shape->keys)
          if (EqualNoCase(key, s.property.name)) {
            // Uses the size of the raw text, so it has to come before Built clears the value.
            s.Charge(key.size() + s.property.value.text.size());
            break;
          }
      }
      s.Built(s.property.value);
      break;

    case eClass: {
      // The state lets go of the class at once. If the namespace already has an equal one, this
      // copy is dropped and the existing object is collected in its place.
      boost::shared_ptr<ICIMClass> cls = s.cls.cls;
      s.cls.cls.reset();
      if (boost::shared_ptr<ICIMClass> existing = s.cls.existing) {
        s.cls.existing.reset();
        if (!SameClass(existing, cls))
          s.Fail("class " + Quoted(cls->GetName()) + " is defined twice with different definitions");
        s.classesCollected.push_back(existing);
      } else {
        cls->AddToNamespace();
        s.classes.emplace(cls->GetName(), cls);
        // With the depth recorded, SuperclassesOf finds this class at once when a later one
        // derives from it.
        s.depths.emplace(cls.get(), s.cls.depth);
        s.classesCollected.push_back(cls);
      }
      break;
    }

    case eInstance: {
      boost::shared_ptr<ICIMInstance> instance = std::move(s.instance.instance);
      try {
        instance->AddToNamespace();
      } catch (const TTAVIXException& e) {
        // eStatusFailed is read as "an instance with this path exists"; other codes go to the
        // outer handler. The path is worked out just for the message, and if that throws as well,
        // the refusal says so instead.
        if (e.GetCode() != TTAVIXStatusCode::eStatusFailed)
          throw;
        std::string path;
        try {
          path = instance->GetReference().GetPath();
        } catch (const TTAVIXException&) {
          s.Fail("no object path can hold the names of the class " + Quoted(instance->GetClass()->GetName()) +
                 " and its keys");
        }
        s.Fail("instance " + Quoted(path) + " is there already");
      }
      ++s.instancesAdded;
      break;
    }

    case eValue: {
      // The element itself is popped by now. For a VALUE in an array, Parent() is the VALUE.ARRAY
      // and Parent(1) the qualifier, declaration or property that owns it.
      TRawValue& value = ValueOf(s, parent == eValueArray ? s.Parent(1) : parent);
      // Kept now because Take swaps the buffer away below, after which s.text no longer has this
      // size.
      const size_t bytes = s.text.size();
      // Each element holds its text plus four bytes for its end: "10" and "200" add 6 and 7,
      // together 13, with ends 2 and 5. This is added before the charge below, so that charge
      // already counts it.
      if (parent == eValueArray) {
        // Held until the array's values are built, then given back.
        s.arrayHeld += s.text.size() + sizeof(uint32_t);
        if (!value.AddElement(s.text))
          s.Fail("an array holds more text than its reader can");
      } else {
        value.Take(s.text);
        value.present = true;
      }
      s.Charge(TextCost(bytes));
      s.text.clear();
      break;
    }

    case eKeyValue: {
      TRawKey& key = s.references.back()->keys.back();
      // Held by the reference, and by the path texts of an association's
      // index besides.
      s.Charge(kReferenceCopies * s.text.size());
      // A moved-from string may hold anything, hence the clear after it.
      key.text = std::move(s.text);
      s.text.clear();
      break;
    }

    case eValueReference:
      if (s.references.back()->className.empty())
        s.Fail("a reference without a class name");
      // Only the plain pointer goes. The reference stays with its owner, and the one around it, if
      // there is one, becomes the innermost again.
      s.references.pop_back();
      break;

    case eKeyBinding:
      if (!s.references.back()->keys.back().hasValue)
        s.Fail("a key binding without a value");
      break;

    default:
      break;
    }
  } catch (const TTAVIXException& e) {
    s.FailElement(name, e);
  }
}

bool TCIMSaxReader::TakesBlankText() {
  if (fState->kq)
    return fState->kq->TakesBlankText();
  // Blanks inside VALUE and KEYVALUE are data and must be kept; elsewhere they are mere layout
  // between tags.
  const EElement top = fState->Parent();
  return top == eValue || top == eKeyValue;
}

void TCIMSaxReader::characters(const char* text, unsigned int length) {
  if (fState->kq) {
    fState->kq->Characters(text, length);
    return;
  }
  TState& s = *fState;
  const EElement top = s.Parent();
  if (top == eValue || top == eKeyValue) {
    // Appended, not assigned, since a parser may deliver one text in several calls. The start tag
    // of the element has emptied the buffer.
    s.text.append(text, length);
    return;
  }
  if (!IsBlank(text, length))
    s.Fail("unexpected text outside of a value");
}

} // namespace NQORVTAVIX20
