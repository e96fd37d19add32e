// A consumer that is found under FAKE_CONSUMER_NAME and writes nothing.
#include <consumerbase/NamespaceConsumer.h>

#define FAKE_STR2(x) #x
#define FAKE_STR(x) FAKE_STR2(x)
#define FAKE_CAT2(a, b) a##b
#define FAKE_CAT(a, b) FAKE_CAT2(a, b)

namespace {

class TFakeConsumer : public NQORVTAVIX20::INamespaceConsumer {
public:
  const std::string& GetName(NQORVTAVIX20::TContextMap) const override {
    static const std::string name = FAKE_STR(FAKE_CONSUMER_NAME);
    return name;
  }
  void ConsumeNamespace(boost::shared_ptr<NQORVTAVIX20::ICIMNamespace>,
                        NQORVTAVIX20::TContextMap) override {}
};

TFakeConsumer gConsumer;

} // namespace

extern "C" __attribute__((visibility("default"))) NQORVTAVIX20::INamespaceConsumer*
FAKE_CAT(FAKE_CONSUMER_NAME, _CreateINamespaceConsumer)() {
  return &gConsumer;
}
