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

// The context key through which a caller hands a consumer the open
// directory its "filename" lies in, as a sint32 descriptor the caller
// keeps: the consumer makes the last name of "filename" inside that
// directory (an empty last name, "filename" ending in "/", is the directory
// itself) and never looks the path before it up again, so whatever is put
// at that path meanwhile receives nothing. "filename" still names what is
// made, for messages.
constexpr const char kConsumerDirectoryKey[] = "directory";

// The context key through which a caller hands a consumer that writes into
// an existing directory (a web site's) an open directory on the same file
// system, as a sint32 descriptor the caller keeps: each file is made there
// until it is whole and then renamed into place, so nothing unfinished ever
// lies among the files it replaces.
constexpr const char kConsumerStagingKey[] = "staging";

// The descriptor under `key` (kConsumerDirectoryKey unless given), or -1
// when there is none.
inline int ConsumerDirectory(const TContextMap& context, const char* key = kConsumerDirectoryKey) {
  const TContextMap::const_iterator found = context.find(key);
  if (found == context.end() || found->second.IsNull() ||
      found->second.GetType().GetCode() != TCIMValue::TCIMType::eSint32)
    return -1;
  return static_cast<int>(found->second);
}

// The type of a consumer library's exported factory.
typedef INamespaceConsumer* (*TCreateINamespaceConsumerFunc)();

} // namespace NQORVTAVIX20
