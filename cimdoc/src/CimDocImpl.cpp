#include "CimDocImpl.h"

#include <map>
#include <vector>
#include <boost/function.hpp>
#include <cimdoc/KeyBindingsCallback.h>
#include <tavixcore/Callbacks.h>
#include <tavixcore/TAVIXException.h>

namespace NQORVTAVIX20 {

namespace {

const int kTypeReference = TCIMValue::TCIMType::eReference;

enum EPropertyKind { kPlain, kArray, kReference };

// Writes one escaped text: entity references for the markup characters,
// numeric references for every byte outside printable ASCII.
void AppendEscaped(std::string& out, const std::string& text, bool attribute) {
  static const char kHex[] = "0123456789abcdef";
  for (unsigned char c : text) {
    switch (c) {
    case '&': out += "&amp;"; continue;
    case '<': out += "&lt;"; continue;
    case '>': out += "&gt;"; continue;
    case '"':
      if (attribute) {
        out += "&quot;";
        continue;
      }
      break;
    default: break;
    }
    if (c < 0x20 || c > 0x7F) {
      out += "&#x";
      if (c >= 0x10) out += kHex[c >> 4];
      out += kHex[c & 0x0F];
      out += ';';
    } else {
      out += static_cast<char>(c);
    }
  }
}

bool NeedsEscape(const std::string& text, bool attribute) {
  for (unsigned char c : text)
    if (c == '&' || c == '<' || c == '>' || c < 0x20 || c > 0x7F || (attribute && c == '"'))
      return true;
  return false;
}

std::string Escape(std::string text, bool attribute) {
  if (!NeedsEscape(text, attribute)) return text;
  std::string out;
  out.reserve(text.size() + text.size() / 4 + 8);
  AppendEscaped(out, text, attribute);
  return out;
}

void ThrowNotFound() { throw TTAVIXException(TTAVIXStatusCode::eStatusNotFound); }

} // namespace

TCimDocImpl::TCimDocImpl(std::ostream& out) : fOut(out) {}

TCimDocImpl::~TCimDocImpl() {}

std::string TCimDocImpl::QuoteString(std::string text) { return Escape(std::move(text), false); }

std::string TCimDocImpl::QuoteAttribute(std::string text) { return Escape(std::move(text), true); }

void TCimDocImpl::CheckStream() const {
  if (fOut.fail()) throw TTAVIXException(TTAVIXStatusCode::eStatusFileError);
}

bool TCimDocImpl::WriteNamespace(boost::shared_ptr<ICIMNamespace> ns) {
  fOut << "<?xml version=\"1.0\" encoding=\"utf-8\" ?>" << std::endl;
  fOut << "<CIM CIMVERSION=\"2.8\" DTDVERSION=\"2.1\">" << std::endl;
  fOut << "<DECLARATION>" << std::endl;
  fOut << "<DECLGROUP>" << std::endl;
  CheckStream();

  ns->EnumerateQualifierDecls(
      [this](boost::shared_ptr<ICIMQualifierDecl> decl) { return WriteQualifierDecl(decl); },
      TContextMap());

  std::vector<boost::shared_ptr<ICIMClass>> roots;
  ns->EnumerateRootClasses(TAddToVectorCallback<ICIMClass>(roots), TContextMap());
  for (const boost::shared_ptr<ICIMClass>& root : roots) WriteClassAndSubclasses(root);

  fOut << "</DECLGROUP>" << std::endl;
  fOut << "<DECLGROUP>" << std::endl;

  const TEnumerateCallback<ICIMInstance> writeInstance =
      [this](boost::shared_ptr<ICIMInstance> instance) { return WriteInstance(instance); };
  for (const boost::shared_ptr<ICIMClass>& root : roots)
    root->EnumerateInstances(writeInstance, true, TContextMap());

  fOut << "</DECLGROUP>" << std::endl;
  fOut << "</DECLARATION>" << std::endl;
  fOut << "</CIM>" << std::endl;
  CheckStream();
  return true;
}

void TCimDocImpl::WriteFlavor(int flavor) {
  if (!(flavor & ICIMQualifierDecl::eFlavorOverridable)) fOut << " OVERRIDABLE=\"false\"";
  if (!(flavor & ICIMQualifierDecl::eFlavorToSubclass)) fOut << " TOSUBCLASS=\"false\"";
  if (flavor & ICIMQualifierDecl::eFlavorTranslatable) fOut << " TRANSLATABLE=\"true\"";
}

bool TCimDocImpl::WriteQualifierDecl(boost::shared_ptr<ICIMQualifierDecl> decl) {
  const TCIMValue value = decl->GetValue();
  fOut << "<QUALIFIER.DECLARATION NAME=\"" << QuoteAttribute(decl->GetName()) << "\"";
  fOut << " TYPE=\"" << decl->GetType() << "\"";
  if (value.IsNull()) fOut << " ISARRAY=\"" << (decl->IsArray() ? "true" : "false") << "\"";
  if (value.IsArray() && value.GetMaxArraySize() != 0)
    fOut << " ARRAYSIZE=\"" << value.GetMaxArraySize() << "\"";
  WriteFlavor(decl->GetFlavor());
  fOut << ">" << std::endl;

  const int scope = decl->GetScope();
  fOut << "<SCOPE";
  if (scope & ICIMQualifierDecl::eScopeClass) fOut << " CLASS=\"true\"";
  if (scope & ICIMQualifierDecl::eScopeAssociation) fOut << " ASSOCIATION=\"true\"";
  if (scope & ICIMQualifierDecl::eScopeProperty) fOut << " PROPERTY=\"true\"";
  if (scope & ICIMQualifierDecl::eScopeReference) fOut << " REFERENCE=\"true\"";
  fOut << "/>" << std::endl;

  if (!value.IsNull()) WriteValue(value);
  fOut << "</QUALIFIER.DECLARATION>" << std::endl;
  CheckStream();
  return true;
}

bool TCimDocImpl::WriteClassAndSubclasses(boost::shared_ptr<ICIMClass> cls) {
  WriteClass(cls);
  cls->EnumerateSubClasses(
      [this](boost::shared_ptr<ICIMClass> sub) { return WriteClassAndSubclasses(sub); }, false,
      TContextMap());
  return true;
}

bool TCimDocImpl::WriteClass(boost::shared_ptr<ICIMClass> cls) {
  fOut << "<VALUE.OBJECT>" << std::endl;
  fOut << "<CLASS NAME=\"" << QuoteAttribute(cls->GetName(TContextMap())) << "\"";
  if (!cls->IsRootClass(TContextMap())) {
    boost::shared_ptr<ICIMClass> superclass = cls->GetSuperClass(TContextMap());
    if (!superclass) ThrowNotFound();
    fOut << " SUPERCLASS=\"" << QuoteAttribute(superclass->GetName(TContextMap())) << "\"";
  }
  fOut << ">" << std::endl;

  cls->EnumerateQualifiers(
      [this](boost::shared_ptr<ICIMQualifier> qualifier) { return WriteQualifier(qualifier); });
  fCurrentClass = cls;
  cls->EnumeratePropertyDecls(
      [this](boost::shared_ptr<ICIMPropertyDecl> decl) { return WritePropertyDecl(decl); },
      TContextMap());

  fOut << "</CLASS>" << std::endl;
  fOut << "</VALUE.OBJECT>" << std::endl;
  CheckStream();
  return true;
}

bool TCimDocImpl::WriteQualifier(boost::shared_ptr<ICIMQualifier> qualifier) {
  if (qualifier->IsPropagated()) return true;
  const TCIMValue& value = qualifier->GetValue();
  fOut << "<QUALIFIER NAME=\"" << QuoteAttribute(qualifier->GetName()) << "\" TYPE=\""
       << qualifier->GetType() << "\"";
  WriteFlavor(qualifier->GetFlavor());
  fOut << ">" << std::endl;
  if (!value.IsNull()) WriteValue(value);
  fOut << "</QUALIFIER>" << std::endl;
  return true;
}

std::string TCimDocImpl::ReferencedClassName(const TCIMValue& value) {
  boost::shared_ptr<ICIMClass> cls = value.GetReferencedClass();
  if (!cls) ThrowNotFound(); // a reference that knows no class cannot be written
  return cls->GetName(TContextMap());
}

namespace {

// The opening line of a property block; the kind decides the closing line.
// Arrays come first whatever their element type.
EPropertyKind WritePropertyOpening(std::ostream& out, bool isArray, const TCIMValue::TCIMType& type,
                                   const std::string& name, const TCIMValue& value,
                                   const std::string& referencedClass) {
  if (isArray) {
    out << "<PROPERTY.ARRAY";
    if (value.GetMaxArraySize() != 0) out << " ARRAYSIZE=\"" << value.GetMaxArraySize() << "\"";
    out << " NAME=\"" << TCimDocImpl::QuoteAttribute(name) << "\"";
    if (type.GetElementCode() != kTypeReference) out << " TYPE=\"" << type << "\"";
    out << ">" << std::endl;
    return kArray;
  }
  if (type.GetElementCode() == kTypeReference) {
    out << "<PROPERTY.REFERENCE REFERENCECLASS=\"" << TCimDocImpl::QuoteAttribute(referencedClass)
        << "\" NAME=\"" << TCimDocImpl::QuoteAttribute(name) << "\">" << std::endl;
    return kReference;
  }
  out << "<PROPERTY NAME=\"" << TCimDocImpl::QuoteAttribute(name) << "\" TYPE=\"" << type << "\">"
      << std::endl;
  return kPlain;
}

void WritePropertyClosing(std::ostream& out, EPropertyKind kind) {
  switch (kind) {
  case kArray: out << "</PROPERTY.ARRAY>" << std::endl; break;
  case kReference: out << "</PROPERTY.REFERENCE>" << std::endl; break;
  case kPlain: out << "</PROPERTY>" << std::endl; break;
  }
}

} // namespace

bool TCimDocImpl::WritePropertyDecl(boost::shared_ptr<ICIMPropertyDecl> decl) {
  if (decl->GetClass(TContextMap()).get() != fCurrentClass.get()) return true;
  const TCIMValue value = decl->GetDefaultValue();
  const TCIMValue::TCIMType type = decl->GetType();
  const bool isArray = decl->IsArray();
  const std::string referencedClass =
      !isArray && type.GetElementCode() == kTypeReference ? ReferencedClassName(value) : std::string();
  const EPropertyKind kind =
      WritePropertyOpening(fOut, isArray, type, decl->GetName(TContextMap()), value, referencedClass);
  decl->EnumerateQualifiers(
      [this](boost::shared_ptr<ICIMQualifier> qualifier) { return WriteQualifier(qualifier); });
  WriteValue(value);
  WritePropertyClosing(fOut, kind);
  return true;
}

bool TCimDocImpl::WriteInstance(boost::shared_ptr<ICIMInstance> instance) {
  boost::shared_ptr<ICIMClass> cls = instance->GetClass(TContextMap());
  if (!cls) ThrowNotFound();
  fOut << "<VALUE.OBJECT>" << std::endl;
  fOut << "<INSTANCE CLASSNAME=\"" << QuoteAttribute(cls->GetName(TContextMap())) << "\">"
       << std::endl;
  instance->EnumerateProperties(
      [this](boost::shared_ptr<ICIMProperty> property) { return WriteProperty(property); },
      TContextMap());
  fOut << "</INSTANCE>" << std::endl;
  fOut << "</VALUE.OBJECT>" << std::endl;
  CheckStream();
  return true;
}

bool TCimDocImpl::WriteProperty(boost::shared_ptr<ICIMProperty> property) {
  if (property->IsPropagated()) return true;
  const TCIMValue& value = property->GetValue();
  const TCIMValue::TCIMType type = property->GetType();
  const bool isArray = property->IsArray();
  const std::string referencedClass =
      !isArray && type.GetElementCode() == kTypeReference ? ReferencedClassName(value) : std::string();
  boost::shared_ptr<const ICIMPropertyDecl> decl = property->GetPropertyDecl();
  if (!decl) ThrowNotFound();
  const EPropertyKind kind =
      WritePropertyOpening(fOut, isArray, type, decl->GetName(TContextMap()), value, referencedClass);
  WriteValue(value);
  WritePropertyClosing(fOut, kind);
  return true;
}

void TCimDocImpl::WriteValue(const TCIMValue& value) {
  if (value.IsNull()) return;
  if (value.IsArray()) {
    fOut << "<VALUE.ARRAY>" << std::endl;
    for (const TCIMValue& element : value.GetArrayElements())
      fOut << "<VALUE>" << QuoteString(element.ToString(10)) << "</VALUE>" << std::endl;
    fOut << "</VALUE.ARRAY>" << std::endl;
    return;
  }
  if (value.GetType().GetElementCode() == kTypeReference) {
    WriteValueReference(value);
    return;
  }
  fOut << "<VALUE>" << QuoteString(value.ToString(10)) << "</VALUE>" << std::endl;
}

void TCimDocImpl::WriteValueReference(const TCIMValue& value) {
  const TCIMReference reference = static_cast<TCIMReference>(value);
  std::map<std::string, TCIMValue> keys;
  reference.EnumerateKeyBindings(boost::function<bool(std::pair<std::string, TCIMValue>)>(
      TAddKeyBindingsToMapCallback(keys)));

  fOut << "<VALUE.REFERENCE>" << std::endl;
  const std::string className = QuoteAttribute(reference.GetClassName());
  if (keys.empty()) {
    fOut << "<CLASSNAME NAME=\"" << className << "\"/>" << std::endl;
  } else {
    fOut << "<INSTANCENAME CLASSNAME=\"" << className << "\">" << std::endl;
    for (const std::pair<const std::string, TCIMValue>& key : keys) {
      fOut << "<KEYBINDING NAME=\"" << QuoteAttribute(key.first) << "\">" << std::endl;
      const int code = key.second.GetType().GetElementCode();
      if (code == kTypeReference && !key.second.IsNull()) {
        WriteValueReference(key.second);
      } else {
        const char* valueType = "numeric";
        if (code == TCIMValue::TCIMType::eBoolean)
          valueType = "boolean";
        else if (code == TCIMValue::TCIMType::eChar16 || code == TCIMValue::TCIMType::eString ||
                 code == TCIMValue::TCIMType::eDateTime)
          valueType = "string";
        fOut << "<KEYVALUE VALUETYPE=\"" << valueType << "\">" << QuoteString(key.second.ToString(10))
             << "</KEYVALUE>" << std::endl;
      }
      fOut << "</KEYBINDING>" << std::endl;
    }
    fOut << "</INSTANCENAME>" << std::endl;
  }
  fOut << "</VALUE.REFERENCE>" << std::endl;
}

} // namespace NQORVTAVIX20
