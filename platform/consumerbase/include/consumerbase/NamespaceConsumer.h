#pragma once
#include <boost/shared_ptr.hpp>
#include <string>
#include <tavixcore/CIMValue.h>
#include <tavixcore/Fwd.h>

namespace NQORVTAVIX20 {

// A namespace consumer turns a finished namespace into a report. Each one
// lives in a library lib<name>.nsc.so that exports, with C linkage,
//   INamespaceConsumer* <name>_CreateINamespaceConsumer();
// returning the library's own singleton: the caller borrows it and must
// never delete it.
//
// The interface is header-only, so a consumer library needs no more than
// this header to implement it.
class INamespaceConsumer {
public:
  virtual ~INamespaceConsumer() {}
  virtual const std::string& GetName(TContextMap context) const = 0;
  virtual void ConsumeNamespace(boost::shared_ptr<ICIMNamespace> ns, TContextMap context) = 0;
};

// The type of a consumer library's exported factory.
typedef INamespaceConsumer* (*TCreateINamespaceConsumerFunc)();

} // namespace NQORVTAVIX20
