#pragma once
// A namespace built from an inline CIM-XML text, for tests that need a
// schema or a few instances without files. Header-only: a test that uses it
// links `saxreader` (the reader lives there).
#include <string>
#include <boost/shared_ptr.hpp>
#include <saxreader/CIMSaxReader.h>
#include <tavixcore/CIMModel.h>
#include <tavixcore/Repository.h>

namespace tavixtest {

// Adds the document's content to `ns`; a malformed text or content the
// namespace refuses throws TTAVIXException (9) after an Error log entry.
inline void AddCimXml(const boost::shared_ptr<NQORVTAVIX20::ICIMNamespace>& ns, const std::string& text) {
  NQORVTAVIX20::TCIMSaxReader reader(ns);
  reader.SetDocumentName("inline CIM-XML");
  reader.Parse(text);
}

// A new in-memory ("scratch"-like) namespace holding the document's content.
// `body` is what stands inside <DECLARATION>: DECLGROUP elements.
inline boost::shared_ptr<NQORVTAVIX20::ICIMNamespace> NamespaceFromCimXml(const std::string& body) {
  boost::shared_ptr<NQORVTAVIX20::ICIMNamespace> ns = NQORVTAVIX20::TCIMRepository::AllocateNamespace();
  AddCimXml(ns, "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<CIM CIMVERSION=\"2.8\" DTDVERSION=\"2.1\">\n"
                "<DECLARATION>\n" +
                    body + "</DECLARATION>\n</CIM>\n");
  return ns;
}

// A synthetic document: a class "R" keyed by "Id" and by "Next", a reference
// to another R, and one instance whose chain of Next keys is `depth` levels
// deep (the innermost level has no Next). `declareKey`: the document declares
// the Key qualifier itself, for a namespace that has no declaration of it.
inline std::string NestedReferencesDocument(unsigned depth, bool declareKey = true) {
  const std::string key = "<QUALIFIER NAME=\"Key\" TYPE=\"boolean\" OVERRIDABLE=\"false\">\n<VALUE>true</VALUE>\n"
                          "</QUALIFIER>\n";
  std::string text = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<CIM CIMVERSION=\"2.8\" DTDVERSION=\"2.1\">\n"
                     "<DECLARATION>\n<DECLGROUP>\n";
  if (declareKey)
    text += "<QUALIFIER.DECLARATION NAME=\"Key\" TYPE=\"boolean\" OVERRIDABLE=\"false\">\n"
            "<SCOPE PROPERTY=\"true\" REFERENCE=\"true\"/>\n<VALUE>false</VALUE>\n</QUALIFIER.DECLARATION>\n";
  text += "<VALUE.OBJECT>\n<CLASS NAME=\"R\">\n<PROPERTY NAME=\"Id\" TYPE=\"string\">\n" + key +
          "</PROPERTY>\n<PROPERTY.REFERENCE NAME=\"Next\" REFERENCECLASS=\"R\">\n" + key +
          "</PROPERTY.REFERENCE>\n</CLASS>\n</VALUE.OBJECT>\n</DECLGROUP>\n<DECLGROUP>\n"
          "<VALUE.OBJECT>\n<INSTANCE CLASSNAME=\"R\">\n<PROPERTY NAME=\"Id\" TYPE=\"string\">\n<VALUE>0</VALUE>\n"
          "</PROPERTY>\n<PROPERTY.REFERENCE NAME=\"Next\">\n";
  for (unsigned level = 1; level <= depth; ++level) {
    if (level > 1)
      text += "<KEYBINDING NAME=\"Next\">\n";
    text +=
        "<VALUE.REFERENCE>\n<INSTANCENAME CLASSNAME=\"R\">\n<KEYBINDING NAME=\"Id\">\n<KEYVALUE VALUETYPE=\"string\">" +
        std::to_string(level) + "</KEYVALUE>\n</KEYBINDING>\n";
  }
  for (unsigned level = depth; level >= 1; --level) {
    text += "</INSTANCENAME>\n</VALUE.REFERENCE>\n";
    if (level > 1)
      text += "</KEYBINDING>\n";
  }
  return text + "</PROPERTY.REFERENCE>\n</INSTANCE>\n</VALUE.OBJECT>\n</DECLGROUP>\n</DECLARATION>\n</CIM>\n";
}

} // namespace tavixtest
