// The in-memory namespace provider "scratch": every namespace it makes is a
// new, empty repository namespace.
#include <boost/enable_shared_from_this.hpp>
#include <tavixcore/NamespaceProvider.h>
#include <tavixcore/Repository.h>

namespace NQORVTAVIX20 {
namespace {

class TScratchNamespaceProvider : public INamespaceProvider,
                                  public boost::enable_shared_from_this<TScratchNamespaceProvider> {
public:
  static boost::shared_ptr<TScratchNamespaceProvider> GetInstance() {
    // Made on first use and never destroyed: the manager and the namespaces
    // hold it, whatever order the process ends in.
    static boost::shared_ptr<TScratchNamespaceProvider>* const instance =
        new boost::shared_ptr<TScratchNamespaceProvider>(new TScratchNamespaceProvider());
    return *instance;
  }

  const std::string& GetName(TContextMap) const override {
    static const std::string* const name = new std::string("scratch");
    return *name;
  }

  int GetType(TContextMap) const override { return 0; }

  // The keys "DBLocation", "NameSpaceID" and "SchemaName" name a store on
  // disk for providers that keep one; an in-memory namespace needs none, so
  // they are accepted and not read, as is an empty context.
  boost::shared_ptr<ICIMNamespace> AllocateNamespace(TContextMap) const override {
    return TCIMRepository::AllocateNamespace(boost::const_pointer_cast<TScratchNamespaceProvider>(shared_from_this()));
  }

  // Made with reference to another namespace: still a new, empty one.
  boost::shared_ptr<ICIMNamespace> AllocateNamespace(boost::shared_ptr<const ICIMNamespace>,
                                                     TContextMap context) const override {
    return AllocateNamespace(context);
  }

private:
  TScratchNamespaceProvider() {}
};

boost::shared_ptr<INamespaceProvider> ScratchProvider() { return TScratchNamespaceProvider::GetInstance(); }

} // namespace

TAVIX_NAMESPACE_PROVIDER("scratch", ScratchProvider)
} // namespace NQORVTAVIX20
