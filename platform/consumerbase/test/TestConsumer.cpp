// A consumer library for the manager's tests. CBTEST_NAME is the consumer's
// name; the variant decides how its factory behaves.
#include <consumerbase/NamespaceConsumer.h>
#include <tavixcore/TAVIXException.h>

// Two steps are needed because # and ## take their operands unexpanded: with CBTEST_NAME set to
// cbtestok, CBTEST_CAT(CBTEST_NAME, _Consumed) gives cbtestok_Consumed, while CBTEST_CAT2 alone
// would give CBTEST_NAME_Consumed.
#define CBTEST_STR2(x) #x
#define CBTEST_STR(x) CBTEST_STR2(x)
#define CBTEST_CAT2(a, b) a##b
#define CBTEST_CAT(a, b) CBTEST_CAT2(a, b)

using namespace NQORVTAVIX20;

namespace {

class TTestConsumer : public INamespaceConsumer {
public:
  const std::string& GetName(TContextMap) const override {
    static const std::string name = CBTEST_STR(CBTEST_NAME);
    return name;
  }
  void ConsumeNamespace(boost::shared_ptr<ICIMNamespace>, TContextMap) override { ++fConsumed; }
  int fConsumed = 0;
};

// Has static storage and belongs to the library, so a holder of the factory's pointer must never
// delete it.
TTestConsumer gConsumer;
int gFactoryCalls = 0;

} // namespace

extern "C" {

__attribute__((visibility("default"))) int CBTEST_CAT(CBTEST_NAME, _FactoryCalls)() { return gFactoryCalls; }

__attribute__((visibility("default"))) int CBTEST_CAT(CBTEST_NAME, _Consumed)() { return gConsumer.fConsumed; }

#ifndef CBTEST_NOFACTORY
__attribute__((visibility("default"))) INamespaceConsumer* CBTEST_CAT(CBTEST_NAME, _CreateINamespaceConsumer)() {
  // Counted before the variant takes effect, so a call that returns null or throws counts too.
  ++gFactoryCalls;
#if defined(CBTEST_NULL)
  return nullptr;
#elif defined(CBTEST_THROWS)
  throw TTAVIXException(TTAVIXStatusCode::eStatusFailed);
#else
  return &gConsumer;
#endif
}
#endif

} // extern "C"
