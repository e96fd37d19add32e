// A consumer that is found under FAKE_CONSUMER_NAME and writes no report.
// For the tests of the hand-over it can say what it was given and fail:
//   TAVIX_TEST_CONSUMER_RECORD  a file to which each call appends one line,
//                               "<name> logs=<n> <key>=<type>:<value> ...",
//                               n being the number of core log instances
//                               in the namespace and the keys in map order
//   TAVIX_TEST_CONSUMER_THROW   a status code: the call then throws
//                               TTAVIXException with it
#include <cstdlib>
#include <fstream>
#include <string>

#include <consumerbase/NamespaceConsumer.h>
#include <tavixcore/CIMModel.h>
#include <tavixcore/CIMValue.h>
#include <tavixcore/TAVIXException.h>

#define FAKE_STR2(x) #x
#define FAKE_STR(x) FAKE_STR2(x)
#define FAKE_CAT2(a, b) a##b
#define FAKE_CAT(a, b) FAKE_CAT2(a, b)

namespace {

using namespace NQORVTAVIX20;

size_t CoreLogs(const boost::shared_ptr<ICIMNamespace>& ns) {
  size_t n = 0;
  try {
    ns->GetClass("QORVEX_TAVIXMessageLog")
        ->EnumerateInstances(
            [&n](boost::shared_ptr<ICIMInstance>) {
              ++n;
              return true;
            },
            true);
  } catch (const TTAVIXException&) {
  }
  return n;
}

class TFakeConsumer : public INamespaceConsumer {
public:
  const std::string& GetName(TContextMap) const override {
    static const std::string name = FAKE_STR(FAKE_CONSUMER_NAME);
    return name;
  }

  void ConsumeNamespace(boost::shared_ptr<ICIMNamespace> ns, TContextMap context) override {
    if (const char* record = std::getenv("TAVIX_TEST_CONSUMER_RECORD")) {
      std::string line = GetName(TContextMap()) + " logs=" + std::to_string(ns ? CoreLogs(ns) : 0);
      for (const auto& kv : context)
        line += " " + kv.first + "=" + kv.second.GetType().ToString() + ":" + kv.second.ToString();
      std::ofstream(record, std::ios_base::app) << line << "\n";
    }
    if (const char* status = std::getenv("TAVIX_TEST_CONSUMER_THROW"))
      throw TTAVIXException(std::atoi(status));
  }
};

TFakeConsumer gConsumer;

} // namespace

extern "C" __attribute__((visibility("default"))) NQORVTAVIX20::INamespaceConsumer*
FAKE_CAT(FAKE_CONSUMER_NAME, _CreateINamespaceConsumer)() {
  return &gConsumer;
}
