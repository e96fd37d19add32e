// The provider "delta". The library is linked by the collector, so the
// provider registers itself while the library loads, before main() runs.
#include "DeltaNamespace.h"

namespace NQORVTAVIX20 {

boost::shared_ptr<TDeltaNamespaceProvider> TDeltaNamespaceProvider::fgInstance;

TDeltaNamespaceProvider::TDeltaNamespaceProvider() {}
TDeltaNamespaceProvider::~TDeltaNamespaceProvider() {}

TTAVIXStatusCode TDeltaNamespaceProvider::Initialize() {
  if (!fgInstance)
    RegisterNamespaceProvider("delta", [] {
      fgInstance.reset(new TDeltaNamespaceProvider());
      return boost::shared_ptr<INamespaceProvider>(fgInstance);
    });
  return TTAVIXStatusCode(TTAVIXStatusCode::eStatusSuccess);
}

boost::shared_ptr<TDeltaNamespaceProvider> TDeltaNamespaceProvider::GetInstance() { return fgInstance; }

const std::string& TDeltaNamespaceProvider::GetName(TContextMap) const {
  // Never destroyed, so the reference stays valid through the end of the
  // process whatever order static objects go away in.
  static const std::string* const name = new std::string("delta");
  return *name;
}

int TDeltaNamespaceProvider::GetType(TContextMap) const { return 1; }

boost::shared_ptr<ICIMNamespace> TDeltaNamespaceProvider::AllocateNamespace(TContextMap) const {
  // Owned by a shared pointer from the start: the namespace hands out
  // shared references to itself.
  boost::shared_ptr<TDeltaNamespace> ns(new TDeltaNamespace());
  ns->Initialize();
  return ns;
}

boost::shared_ptr<ICIMNamespace> TDeltaNamespaceProvider::AllocateNamespace(boost::shared_ptr<const ICIMNamespace> ns,
                                                                            TContextMap) const {
  return boost::shared_ptr<TDeltaNamespace>(new TDeltaNamespace(ns));
}

namespace {

void ScratchInit() { TDeltaNamespaceProvider::Initialize(); }

// The load-time constructor. It is defined after fgInstance, so the member
// is initialised when it runs; nothing leaves it (the registration says a
// failure in the log), and without the provider the comparison reports 15
// when it is asked for while the rest of the collector works.
struct TDeltaLibraryLoad {
  TDeltaLibraryLoad() { ScratchInit(); }
} gDeltaLibraryLoad;

} // namespace
} // namespace NQORVTAVIX20
