// Key functions of the model interfaces: one typeinfo and vtable home for
// every library, linked or dlopen()ed.
#include <tavixcore/CIMModel.h>
#include <tavixcore/NamespaceProvider.h>
#include <tavixcore/TAVIXException.h>

namespace NQORVTAVIX20 {

ICIMQualifierDecl::~ICIMQualifierDecl() {}
ICIMQualifier::~ICIMQualifier() {}
ICIMElement::~ICIMElement() {}
ICIMNamedElement::~ICIMNamedElement() {}
ICIMPropertyDecl::~ICIMPropertyDecl() {}
ICIMMethodDecl::~ICIMMethodDecl() {}
ICIMProperty::~ICIMProperty() {}
ICIMClass::~ICIMClass() {}
ICIMInstance::~ICIMInstance() {}
ICIMNamespace::~ICIMNamespace() {}
IProvider::~IProvider() {}
INamespaceProvider::~INamespaceProvider() {}
INamespaceProviderManager::~INamespaceProviderManager() {}

boost::shared_ptr<ICIMClass> TCIMReference::GetClass() const {
  boost::shared_ptr<ICIMNamespace> ns = fNamespace.lock();
  if (!ns)
    throw TTAVIXException(TTAVIXStatusCode::eStatusNotFound);
  boost::shared_ptr<ICIMClass> cls = ns->GetClass(fClassName, TContextMap());
  if (!cls)
    throw TTAVIXException(TTAVIXStatusCode::eStatusNotFound);
  return cls;
}

} // namespace NQORVTAVIX20
