/*
 * Builds fixture paths from the source directory compiled in as HTML_SOURCE_DIR, then fills a
 * newly allocated namespace from the named XML file before handing it over.
 */
#include "HtmlFixture.h"

#include <tavixcore/NamespacePopulator.h>
#include <tavixcore/Repository.h>

namespace htmltest {

std::string DataDir() { return std::string(HTML_SOURCE_DIR) + "/test/data"; }

boost::shared_ptr<NQORVTAVIX20::ICIMNamespace> LoadSnapshot(const std::string& name) {
  boost::shared_ptr<NQORVTAVIX20::ICIMNamespace> ns = NQORVTAVIX20::TCIMRepository::AllocateNamespace();
  NQORVTAVIX20::TNamespacePopulator::PopulateFromXMLFile(ns, DataDir() + "/" + name);
  return ns;
}

} // namespace htmltest
