#include "CimDocImpl.h"

#include <map>
#include <sstream>
#include <vector>
#include <boost/function.hpp>
#include <cimdoc/KeyBindingsCallback.h>
#include <tavixcore/Callbacks.h>
#include <tavixcore/ClassTree.h>
#include <tavixcore/DisplayText.h>
#include <tavixcore/TAVIXException.h>

namespace NQORVTAVIX20 {

namespace {

typedef TCIMValue::TCIMType TType;
const int kTypeReference = TType::eReference;

enum EPropertyKind { kPlain, kArray, kReference };

// Which bytes pass unchanged: printable ASCII, but for the markup characters
// (and the quotation mark inside attribute values).
struct TPlainBytes {
  bool content[256];
  bool attribute[256];
  TPlainBytes() {
    for (int c = 0; c < 256; ++c) {
      content[c] = c >= 0x20 && c < 0x7F && c != '&' && c != '<' && c != '>';
      attribute[c] = content[c] && c != '"';
    }
  }
};

// Appends one escaped text of the model (DisplayText.h): entity references
// for the markup characters, a character reference for tab, line feed and
// carriage return (which an XML reader would otherwise turn into blanks or
// line feeds), and every other character as it is: the writer converts
// nothing, it writes what the model holds. False, with `out` holding part
// of it, when the text is none the model's rule makes (Utf8Text).
bool AppendEscapedUtf8(std::string& out, const std::string& text, bool attribute) {
  static const TPlainBytes kPlain;
  const bool* plain = attribute ? kPlain.attribute : kPlain.content;
  const char* run = text.data(); // bytes that pass unchanged go in runs
  const char* const end = run + text.size();
  for (const char* p = run; p != end; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (plain[c])
      continue;
    if (c > 0x7F) {
      const size_t length = Utf8CharacterLength(p, static_cast<size_t>(end - p));
      if (length == 0)
        return false;
      p += length - 1;
      continue;
    }
    out.append(run, static_cast<size_t>(p - run));
    run = p + 1;
    switch (c) {
    case '&':
      out += "&amp;";
      break;
    case '<':
      out += "&lt;";
      break;
    case '>':
      out += "&gt;";
      break;
    case '"':
      out += "&quot;";
      break;
    case '\t':
      out += "&#x9;";
      break;
    case '\n':
      out += "&#xa;";
      break;
    case '\r':
      out += "&#xd;";
      break;
    default:
      return false;
    }
  }
  out.append(run, static_cast<size_t>(end - run));
  return true;
}

// Every text of the model was given its meaning where it came in, and XML
// 1.0 holds each of them. One that was not (a control or a byte that is no
// UTF-8, in a name or a char16 the program made itself) is a fault of the
// program: it is refused rather than written into a file that no reader
// would read, or written as something it does not say.
void AppendEscaped(std::string& out, const std::string& text, bool attribute) {
  if (!AppendEscapedUtf8(out, text, attribute))
    throw TTAVIXException(TTAVIXStatusCode::eStatusFailed);
}

// The names the core's type-name output writes, asked once per type code.
const std::string& TypeName(const TType& type) {
  static const std::vector<std::string> kNames = [] {
    std::vector<std::string> names;
    for (int code = 0; code < TType::eArrayFlag; ++code) {
      std::ostringstream text;
      text << TType(code);
      names.push_back(text.str());
    }
    return names;
  }();
  const int code = type.GetElementCode();
  if (code >= 0 && code < TType::eArrayFlag)
    return kNames[static_cast<size_t>(code)];
  static thread_local std::string other;
  std::ostringstream text;
  text << type;
  other = text.str();
  return other;
}

void ThrowNotFound() { throw TTAVIXException(TTAVIXStatusCode::eStatusNotFound); }

} // namespace

TCimDocImpl::TCimDocImpl(std::ostream& out) : fOut(out) {}

TCimDocImpl::~TCimDocImpl() {}

std::string TCimDocImpl::QuoteString(std::string text) {
  std::string out;
  AppendEscaped(out, text, false);
  return out;
}

std::string TCimDocImpl::QuoteAttribute(std::string text) {
  std::string out;
  AppendEscaped(out, text, true);
  return out;
}

void TCimDocImpl::CheckStream() const {
  if (fOut.fail())
    throw TTAVIXException(TTAVIXStatusCode::eStatusFileError);
}

// Each line is put together in fLine and goes out as one write with its
// newline, into the stream's buffer: the document is flushed once, at its
// end, so a file costs a write call per buffer, not per line.
TCimDocImpl& TCimDocImpl::Put(const char* text) {
  fLine += text;
  return *this;
}

TCimDocImpl& TCimDocImpl::Put(const std::string& text) {
  fLine += text;
  return *this;
}

TCimDocImpl& TCimDocImpl::PutEscaped(const std::string& text, bool attribute) {
  AppendEscaped(fLine, text, attribute);
  return *this;
}

TCimDocImpl& TCimDocImpl::PutNumber(unsigned int number) {
  fLine += std::to_string(number);
  return *this;
}

void TCimDocImpl::EndLine() {
  fLine += '\n';
  fOut.write(fLine.data(), static_cast<std::streamsize>(fLine.size()));
  fLine.clear();
}

void TCimDocImpl::Line(const char* text) { fOut << text << '\n'; }

bool TCimDocImpl::WriteNamespace(boost::shared_ptr<ICIMNamespace> ns) {
  Line("<?xml version=\"1.0\" encoding=\"utf-8\" ?>");
  Line("<CIM CIMVERSION=\"2.8\" DTDVERSION=\"2.1\">");
  Line("<DECLARATION>");
  Line("<DECLGROUP>");
  CheckStream();

  ns->EnumerateQualifierDecls([this](boost::shared_ptr<ICIMQualifierDecl> decl) { return WriteQualifierDecl(decl); },
                              TContextMap());

  std::vector<boost::shared_ptr<ICIMClass>> roots;
  ns->EnumerateRootClasses(TAddToVectorCallback<ICIMClass>(roots), TContextMap());
  for (const boost::shared_ptr<ICIMClass>& root : roots)
    WriteClassAndSubclasses(root);

  Line("</DECLGROUP>");
  Line("<DECLGROUP>");

  const TEnumerateCallback<ICIMInstance> writeInstance = [this](boost::shared_ptr<ICIMInstance> instance) {
    return WriteInstance(instance);
  };
  for (const boost::shared_ptr<ICIMClass>& root : roots)
    root->EnumerateInstances(writeInstance, true, TContextMap());

  Line("</DECLGROUP>");
  Line("</DECLARATION>");
  Line("</CIM>");
  fOut.flush();
  CheckStream();
  return true;
}

void TCimDocImpl::PutFlavor(int flavor) {
  if (!(flavor & ICIMQualifierDecl::eFlavorOverridable))
    Put(" OVERRIDABLE=\"false\"");
  if (!(flavor & ICIMQualifierDecl::eFlavorToSubclass))
    Put(" TOSUBCLASS=\"false\"");
  if (flavor & ICIMQualifierDecl::eFlavorTranslatable)
    Put(" TRANSLATABLE=\"true\"");
}

bool TCimDocImpl::WriteQualifierDecl(boost::shared_ptr<ICIMQualifierDecl> decl) {
  const TCIMValue value = decl->GetValue();
  Put("<QUALIFIER.DECLARATION NAME=\"").PutEscaped(decl->GetName(), true).Put("\"");
  Put(" TYPE=\"").Put(TypeName(decl->GetType())).Put("\"");
  if (value.IsNull())
    Put(" ISARRAY=\"").Put(decl->IsArray() ? "true" : "false").Put("\"");
  if (value.IsArray() && value.GetMaxArraySize() != 0)
    Put(" ARRAYSIZE=\"").PutNumber(value.GetMaxArraySize()).Put("\"");
  PutFlavor(decl->GetFlavor());
  Put(">").EndLine();

  const int scope = decl->GetScope();
  Put("<SCOPE");
  if (scope & ICIMQualifierDecl::eScopeClass)
    Put(" CLASS=\"true\"");
  if (scope & ICIMQualifierDecl::eScopeAssociation)
    Put(" ASSOCIATION=\"true\"");
  if (scope & ICIMQualifierDecl::eScopeProperty)
    Put(" PROPERTY=\"true\"");
  if (scope & ICIMQualifierDecl::eScopeReference)
    Put(" REFERENCE=\"true\"");
  Put("/>").EndLine();

  if (!value.IsNull())
    WriteValue(value);
  Line("</QUALIFIER.DECLARATION>");
  CheckStream();
  return true;
}

// Each class before its subclasses, as a reader needs them.
bool TCimDocImpl::WriteClassAndSubclasses(boost::shared_ptr<ICIMClass> cls) {
  WalkClassTree({cls}, [this](const boost::shared_ptr<ICIMClass>& each) { return WriteClass(each); });
  return true;
}

bool TCimDocImpl::WriteClass(boost::shared_ptr<ICIMClass> cls) {
  Line("<VALUE.OBJECT>");
  Put("<CLASS NAME=\"").PutEscaped(cls->GetName(TContextMap()), true).Put("\"");
  if (!cls->IsRootClass(TContextMap())) {
    boost::shared_ptr<ICIMClass> superclass = cls->GetSuperClass(TContextMap());
    if (!superclass)
      ThrowNotFound();
    Put(" SUPERCLASS=\"").PutEscaped(superclass->GetName(TContextMap()), true).Put("\"");
  }
  Put(">").EndLine();

  // What the class says itself, however much it inherits: a class below
  // one of thousands of declarations writes none of them again.
  cls->EnumerateOwnQualifiers([this](boost::shared_ptr<ICIMQualifier> qualifier) { return WriteQualifier(qualifier); });
  fCurrentClass = cls;
  cls->EnumerateOwnPropertyDecls([this](boost::shared_ptr<ICIMPropertyDecl> decl) { return WritePropertyDecl(decl); },
                                 TContextMap());

  Line("</CLASS>");
  Line("</VALUE.OBJECT>");
  CheckStream();
  return true;
}

bool TCimDocImpl::WriteQualifier(boost::shared_ptr<ICIMQualifier> qualifier) {
  if (qualifier->IsPropagated())
    return true;
  const TCIMValue& value = qualifier->GetValue();
  Put("<QUALIFIER NAME=\"").PutEscaped(qualifier->GetName(), true);
  Put("\" TYPE=\"").Put(TypeName(qualifier->GetType())).Put("\"");
  PutFlavor(qualifier->GetFlavor());
  Put(">").EndLine();
  if (!value.IsNull())
    WriteValue(value);
  Line("</QUALIFIER>");
  return true;
}

std::string TCimDocImpl::ReferencedClassName(const TCIMValue& value) {
  boost::shared_ptr<ICIMClass> cls = value.GetReferencedClass();
  if (!cls)
    ThrowNotFound(); // a reference that knows no class cannot be written
  return cls->GetName(TContextMap());
}

// The opening line of a property block; the kind decides the closing line.
// Arrays come first whatever their element type.
int TCimDocImpl::WritePropertyOpening(bool isArray, const TCIMValue::TCIMType& type, const std::string& name,
                                      const TCIMValue& value) {
  if (isArray) {
    Put("<PROPERTY.ARRAY");
    if (value.GetMaxArraySize() != 0)
      Put(" ARRAYSIZE=\"").PutNumber(value.GetMaxArraySize()).Put("\"");
    Put(" NAME=\"").PutEscaped(name, true).Put("\"");
    if (type.GetElementCode() != kTypeReference)
      Put(" TYPE=\"").Put(TypeName(type)).Put("\"");
    Put(">").EndLine();
    return kArray;
  }
  if (type.GetElementCode() == kTypeReference) {
    Put("<PROPERTY.REFERENCE REFERENCECLASS=\"").PutEscaped(ReferencedClassName(value), true);
    Put("\" NAME=\"").PutEscaped(name, true).Put("\">").EndLine();
    return kReference;
  }
  Put("<PROPERTY NAME=\"").PutEscaped(name, true).Put("\" TYPE=\"").Put(TypeName(type)).Put("\">").EndLine();
  return kPlain;
}

void TCimDocImpl::WritePropertyClosing(int kind) {
  switch (kind) {
  case kArray:
    Line("</PROPERTY.ARRAY>");
    break;
  case kReference:
    Line("</PROPERTY.REFERENCE>");
    break;
  default:
    Line("</PROPERTY>");
    break;
  }
}

bool TCimDocImpl::WritePropertyDecl(boost::shared_ptr<ICIMPropertyDecl> decl) {
  if (decl->GetClass(TContextMap()).get() != fCurrentClass.get())
    return true;
  const TCIMValue value = decl->GetDefaultValue();
  const int kind = WritePropertyOpening(decl->IsArray(), decl->GetType(), decl->GetName(TContextMap()), value);
  decl->EnumerateOwnQualifiers(
      [this](boost::shared_ptr<ICIMQualifier> qualifier) { return WriteQualifier(qualifier); });
  WriteValue(value);
  WritePropertyClosing(kind);
  return true;
}

bool TCimDocImpl::WriteInstance(boost::shared_ptr<ICIMInstance> instance) {
  boost::shared_ptr<ICIMClass> cls = instance->GetClass(TContextMap());
  if (!cls)
    ThrowNotFound();
  Line("<VALUE.OBJECT>");
  Put("<INSTANCE CLASSNAME=\"").PutEscaped(cls->GetName(TContextMap()), true).Put("\">").EndLine();
  instance->EnumerateProperties([this](boost::shared_ptr<ICIMProperty> property) { return WriteProperty(property); },
                                TContextMap());
  Line("</INSTANCE>");
  Line("</VALUE.OBJECT>");
  CheckStream();
  return true;
}

bool TCimDocImpl::WriteProperty(boost::shared_ptr<ICIMProperty> property) {
  if (property->IsPropagated())
    return true;
  boost::shared_ptr<const ICIMPropertyDecl> decl = property->GetPropertyDecl();
  if (!decl)
    ThrowNotFound();
  const TCIMValue& value = property->GetValue();
  const int kind = WritePropertyOpening(property->IsArray(), property->GetType(), decl->GetName(TContextMap()), value);
  WriteValue(value);
  WritePropertyClosing(kind);
  return true;
}

void TCimDocImpl::WriteValue(const TCIMValue& value) {
  if (value.IsNull())
    return;
  if (value.IsArray()) {
    Line("<VALUE.ARRAY>");
    for (const TCIMValue& element : value.GetArrayElements())
      Put("<VALUE>").PutEscaped(element.ToString(10), false).Put("</VALUE>").EndLine();
    Line("</VALUE.ARRAY>");
    return;
  }
  if (value.GetType().GetElementCode() == kTypeReference) {
    WriteValueReference(value);
    return;
  }
  Put("<VALUE>").PutEscaped(value.ToString(10), false).Put("</VALUE>").EndLine();
}

void TCimDocImpl::WriteValueReference(const TCIMValue& value) {
  const TCIMReference reference = static_cast<TCIMReference>(value);
  std::map<std::string, TCIMValue> keys;
  reference.EnumerateKeyBindings(
      boost::function<bool(std::pair<std::string, TCIMValue>)>(TAddKeyBindingsToMapCallback(keys)));

  Line("<VALUE.REFERENCE>");
  if (keys.empty()) {
    Put("<CLASSNAME NAME=\"").PutEscaped(reference.GetClassName(), true).Put("\"/>").EndLine();
  } else {
    Put("<INSTANCENAME CLASSNAME=\"").PutEscaped(reference.GetClassName(), true).Put("\">").EndLine();
    for (const std::pair<const std::string, TCIMValue>& key : keys) {
      Put("<KEYBINDING NAME=\"").PutEscaped(key.first, true).Put("\">").EndLine();
      const int code = key.second.GetType().GetElementCode();
      if (code == kTypeReference && !key.second.IsNull()) {
        WriteValueReference(key.second);
      } else {
        const char* valueType = "numeric";
        if (code == TType::eBoolean)
          valueType = "boolean";
        else if (code == TType::eChar16 || code == TType::eString || code == TType::eDateTime)
          valueType = "string";
        Put("<KEYVALUE VALUETYPE=\"").Put(valueType).Put("\">").PutEscaped(key.second.ToString(10), false);
        Put("</KEYVALUE>").EndLine();
      }
      Line("</KEYBINDING>");
    }
    Line("</INSTANCENAME>");
  }
  Line("</VALUE.REFERENCE>");
}

} // namespace NQORVTAVIX20
