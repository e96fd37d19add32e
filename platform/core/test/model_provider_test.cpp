// The namespace-provider manager.
#include <gtest/gtest.h>
#include <boost/make_shared.hpp>
#include <tavixcore/Logger.h>
#include <tavixcore/NamespaceProvider.h>
#include <tavixcore/Repository.h>
#include <tavixcore/RootObject.h>
#include <tavixcore/TAVIXException.h>

using namespace NQORVTAVIX20;

namespace {

// Only the name differs between these providers. Both AllocateNamespace overloads draw a namespace
// from TCIMRepository and ignore the context, and the second ignores its namespace argument too.
class TFakeProvider : public INamespaceProvider {
public:
  explicit TFakeProvider(const std::string& name) : fName(name) {}
  // Hands out a reference to the member, so it must not be used after the provider is gone.
  const std::string& GetName(TContextMap) const override { return fName; }
  int GetType(TContextMap) const override { return 7; }
  boost::shared_ptr<ICIMNamespace> AllocateNamespace(TContextMap) const override {
    return TCIMRepository::AllocateNamespace();
  }
  boost::shared_ptr<ICIMNamespace> AllocateNamespace(boost::shared_ptr<const ICIMNamespace>,
                                                     TContextMap) const override {
    return TCIMRepository::AllocateNamespace();
  }

private:
  std::string fName;
};

TEST(ModelProviderManagerTest, RootObjectAndGetInstanceGiveTheSameManager) {
  EXPECT_EQ(TRootObject::GetNamespaceProviderManager(), TNamespaceProviderManager::GetInstance());
  EXPECT_EQ(TNamespaceProviderManager::GetInstance(), TNamespaceProviderManager::GetInstance());
}

TEST(ModelProviderManagerTest, ProvidersAreFoundByExactName) {
  auto manager = TRootObject::GetNamespaceProviderManager();
  // The manager is one object shared by the whole process and nothing here unregisters, so this
  // name stays taken for later tests and must not be one they need free.
  auto provider = boost::make_shared<TFakeProvider>("model-test-fake");
  manager->RegisterProvider(provider);
  EXPECT_EQ(provider, manager->GetProvider("model-test-fake"));
  // Near misses that a looser lookup would accept: other case, a prefix of the name, an empty name
  // and an unknown one. ADD_FAILURE is reached only when GetProvider returns instead of throwing.
  for (const char* name : {"Model-Test-Fake", "model-test", "", "no such provider"}) {
    try {
      manager->GetProvider(name);
      ADD_FAILURE() << name;
    } catch (const TTAVIXException& e) {
      EXPECT_EQ(15, e.GetCode()) << name;
    }
  }
  // A second registration of the name replaces the first.
  auto second = boost::make_shared<TFakeProvider>("model-test-fake");
  manager->RegisterProvider(second);
  EXPECT_EQ(second, manager->GetProvider("model-test-fake"));
  int seen = 0;
  manager->EnumerateProviders([&](boost::shared_ptr<INamespaceProvider> p) {
    // The comparison adds 0 or 1, so a total of 1 shows that the replaced provider is no longer
    // listed beside the second.
    seen += p->GetName() == "model-test-fake";
    return true;
  });
  EXPECT_EQ(1, seen);
}

TEST(ModelProviderManagerTest, EmptyProviderIsRefused) {
  try {
    TRootObject::GetNamespaceProviderManager()->RegisterProvider(boost::shared_ptr<INamespaceProvider>());
    ADD_FAILURE();
  } catch (const TTAVIXException& e) {
    EXPECT_EQ(3, e.GetCode());
  }
}

// A provider library registers from its load-time constructor, which
// nothing may leave: a provider that cannot be made or kept is said once in
// the log, with the reason when there is one.
TEST(ModelProviderManagerTest, LibraryRegistrationLogsAFailureInsteadOfThrowing) {
  TLogger::Initialize();
  // Taken from the exception itself, so the expected log line follows its wording.
  const std::string refused = TTAVIXException(TTAVIXStatusCode::eStatusFailed).what();
  // The maker is a plain function pointer, so the lambdas in the rows can capture nothing.
  const struct {
    const char* what;
    boost::shared_ptr<INamespaceProvider> (*make)();
    bool registered;
    std::string logged;
  } cases[] = {
      {"a provider", [] { return boost::shared_ptr<INamespaceProvider>(new TFakeProvider("model-test-registered")); },
       true, ""},
      {"no provider", [] { return boost::shared_ptr<INamespaceProvider>(); }, false,
       "Failed registering the model-test namespace provider: " + refused},
      {"a maker that throws what is no exception class", []() -> boost::shared_ptr<INamespaceProvider> { throw 7; },
       false, "Failed registering the model-test namespace provider"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Emptied for each row, so an entry left by the row before is not counted again.
    TRootObject::GetCoreLogger()->ReleaseLogEntries();
    EXPECT_EQ(c.registered, RegisterNamespaceProvider("model-test", c.make));
    std::vector<std::string> logged;
    for (const ILogger::TLogEntry& e : TRootObject::GetCoreLogger()->GetLogEntries())
      logged.push_back(e.message);
    // An empty text means no log entry at all, not one entry without text; otherwise exactly one
    // entry is expected.
    EXPECT_EQ(c.logged.empty() ? std::vector<std::string>() : std::vector<std::string>{c.logged}, logged);
  }
  // The provider is found under what its own GetName gives; the "model-test" passed to
  // RegisterNamespaceProvider is the label used in the log.
  EXPECT_EQ("model-test-registered",
            TRootObject::GetNamespaceProviderManager()->GetProvider("model-test-registered")->GetName());
}

} // namespace
