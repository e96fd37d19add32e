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
                "<DECLARATION>\n" + body + "</DECLARATION>\n</CIM>\n");
  return ns;
}

} // namespace tavixtest
