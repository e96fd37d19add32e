#include <cimdoc/CimDoc.h>

#include "CimDocImpl.h"

namespace NQORVTAVIX20 {

namespace {

void CimDoc_Init() {}
void CimDoc_fInit() {}

struct TLibraryLifetime {
  TLibraryLifetime() { CimDoc_Init(); }
  ~TLibraryLifetime() { CimDoc_fInit(); }
} gLibraryLifetime;

} // namespace

INamespaceWriter::~INamespaceWriter() {}

TCimDoc::TCimDoc(std::ostream& out) : fImpl(new TCimDocImpl(out)) {}

TCimDoc::~TCimDoc() { delete fImpl; }

// Each result is checked against the stream once more: a write that failed
// in the last line must not come back as success.
bool TCimDoc::WriteNamespace(boost::shared_ptr<ICIMNamespace> ns) {
  const bool result = fImpl->WriteNamespace(ns);
  fImpl->CheckStream();
  return result;
}

bool TCimDoc::WriteQualifierDecl(boost::shared_ptr<ICIMQualifierDecl> decl) {
  const bool result = fImpl->WriteQualifierDecl(decl);
  fImpl->CheckStream();
  return result;
}

bool TCimDoc::WriteClass(boost::shared_ptr<ICIMClass> cls) {
  const bool result = fImpl->WriteClass(cls);
  fImpl->CheckStream();
  return result;
}

bool TCimDoc::WriteInstance(boost::shared_ptr<ICIMInstance> instance) {
  const bool result = fImpl->WriteInstance(instance);
  fImpl->CheckStream();
  return result;
}

bool TCimDoc::WriteProperty(boost::shared_ptr<ICIMProperty> property) {
  const bool result = fImpl->WriteProperty(property);
  fImpl->CheckStream();
  return result;
}

} // namespace NQORVTAVIX20
