// The "scratch" provider as the collector uses it: loaded at run time,
// registered by its load-time constructor, allocating empty namespaces.
#include <dlfcn.h>
#include <string>
#include <gtest/gtest.h>
#include <tavixcore/CIMCopy.h>
#include <tavixcore/CIMModel.h>
#include <tavixcore/NamespaceProvider.h>
#include <tavixcore/RootObject.h>
#include <tavixcore/TAVIXException.h>
#include "testing/ModelBuilder.h"

using namespace NQORVTAVIX20;
using namespace tavixtest;

namespace {

// Loads the plug-in on the first call and then asks the manager for the provider by name. The flag
// is set only when dlopen succeeded, so a failed load is tried again by the next test instead of
// being taken as done.
boost::shared_ptr<INamespaceProvider> LoadScratch() {
  static bool loaded = false;
  if (!loaded) {
    const std::string path = std::string(TAVIX_DIST_DIR) + "/libscratch.nsp.so";
    // Opened once and never closed, as the collector does.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    // EXPECT and not ASSERT, because a function that returns a value cannot use the ASSERT macros.
    // After a failed load the lookup below still runs.
    EXPECT_NE(nullptr, handle) << dlerror();
    loaded = handle != nullptr;
  }
  // This has to come after dlopen, since the provider is registered by the library's load-time
  // constructor.
  return TRootObject::GetNamespaceProviderManager()->GetProvider("scratch");
}

TEST(ScratchProviderTest, LibraryRegistersTheProviderWhenLoaded) {
  boost::shared_ptr<INamespaceProvider> provider;
  ASSERT_NO_THROW(provider = LoadScratch());
  ASSERT_TRUE(provider);
  EXPECT_EQ("scratch", provider->GetName());
  // The addresses are compared, not the texts: both calls must hand out the same string object, so
  // a caller may keep the reference.
  EXPECT_EQ(&provider->GetName(), &provider->GetName(TContextMap()));
  EXPECT_EQ(provider, TNamespaceProviderManager::GetInstance()->GetProvider("scratch"));
}

TEST(ScratchProviderTest, AllocatesANewEmptyNamespaceForEveryContext) {
  auto provider = LoadScratch();
  TContextMap collector;
  collector["DBLocation"] = TCIMValue("/var/log/QORV_Support/tavixSQLCollected");
  collector["NameSpaceID"] = TCIMValue(1);
  collector["SchemaName"] = TCIMValue("/var/log/QORV_Support");
  // The first round passes an empty context, the second the three keys the collector sets; both
  // must give the same result.
  const TContextMap contexts[] = {TContextMap(), collector};
  boost::shared_ptr<ICIMNamespace> previous;
  for (const TContextMap& context : contexts) {
    boost::shared_ptr<ICIMNamespace> ns = provider->AllocateNamespace(context);
    ASSERT_TRUE(ns);
    // In the first round previous is null, so this check only bites in the second. Holding the
    // first namespace in previous keeps it alive, so its address cannot be reused for the second
    // one.
    EXPECT_NE(previous, ns);
    EXPECT_EQ(provider, ns->GetNamespaceProvider());
    std::vector<boost::shared_ptr<ICIMClass>> roots;
    ns->EnumerateRootClasses(TAddToVectorCallback<ICIMClass>(roots));
    EXPECT_TRUE(roots.empty());
    // A class that is not there is reported by an exception with code 15, not by a null result, so
    // a normal return counts as a failure.
    try {
      ns->GetClass("QORVEX_DeltaClass");
      ADD_FAILURE() << "an empty namespace has a class";
    } catch (const TTAVIXException& e) {
      EXPECT_EQ(15, e.GetCode());
    }
    previous = ns;
  }
  // The overload that takes another namespace must also make a new one and not hand back its
  // argument.
  auto other = provider->AllocateNamespace(previous, TContextMap());
  ASSERT_TRUE(other);
  EXPECT_NE(previous, other);
}

TEST(ScratchProviderTest, CopiesClassesAndInstancesBetweenTwoScratchNamespaces) {
  auto provider = LoadScratch();
  auto source = provider->AllocateNamespace(TContextMap());
  auto target = provider->AllocateNamespace(TContextMap());
  DeclareStandardQualifiers(source);
  AddClass(source, "CIM_System", "", {KeyProp("Name", TCIMValue::Null(TCIMValue::TCIMType::eString))});
  AddClass(source, "QORVEX_ComputerSystem", "CIM_System",
           {Prop("MachineTypeModel", TCIMValue::Null(TCIMValue::TCIMType::eString))});
  // The classes go over before the instance, so the target has its own QORVEX_ComputerSystem for
  // the copy to belong to.
  TCIMCopy::CopyClasses(source, target);
  auto sourceInstance = AddInstance(source, "QORVEX_ComputerSystem",
                                    {{"Name", TCIMValue("srv1")}, {"MachineTypeModel", TCIMValue("8863-1RU")}});
  auto copy = TCIMCopy::CopyInstance(sourceInstance, target);
  EXPECT_EQ(target->GetClass("QORVEX_ComputerSystem"), copy->GetClass());
  // The source's reference is looked up through the base class in the target, and must find the
  // instance of the derived class.
  EXPECT_EQ(copy, target->GetClass("CIM_System")->GetInstance(sourceInstance->GetReference()));
  // The property was declared as MachineTypeModel; the lower-case name here checks that the lookup
  // ignores case.
  EXPECT_EQ("8863-1RU", copy->GetProperty("machinetypemodel")->ToString());
  EXPECT_EQ(target->GetClass("CIM_System"), target->GetClass("QORVEX_ComputerSystem")->GetSuperClass());
}

} // namespace
