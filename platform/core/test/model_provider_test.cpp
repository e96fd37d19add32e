// The namespace-provider manager.
#include <gtest/gtest.h>
#include <boost/make_shared.hpp>
#include <tavixcore/NamespaceProvider.h>
#include <tavixcore/Repository.h>
#include <tavixcore/RootObject.h>
#include <tavixcore/TAVIXException.h>

using namespace NQORVTAVIX20;

namespace {

class TFakeProvider : public INamespaceProvider {
public:
  explicit TFakeProvider(const std::string& name) : fName(name) {}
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
  auto provider = boost::make_shared<TFakeProvider>("model-test-fake");
  manager->RegisterProvider(provider);
  EXPECT_EQ(provider, manager->GetProvider("model-test-fake"));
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

} // namespace
