/*
 * Tests how the manager finds consumer libraries by name, calls their factories and hands out
 * their objects, using real shared libraries. The fixture points the root path at the directory
 * holding them, and the tests compare what the manager returns with counters read back from the
 * loaded library and with errors in the core log. The counters last as long as the library stays
 * loaded, so they can carry over from one test to the next in the same process.
 */
#include <consumerbase/NamespaceConsumerManager.h>

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <tavixcore/OSSpecific.h>
#include <tavixcore/RootObject.h>

using namespace NQORVTAVIX20;

namespace {

class ConsumerManagerTest : public ::testing::Test {
protected:
  void SetUp() override { TOSSpecific::SetTAVIXRootPath(TEST_CONSUMER_DIR); }
  void TearDown() override { TOSSpecific::SetTAVIXRootPath(""); }
};

// A counter the test library exports, read from the copy the manager loaded.
int LibraryCounter(const std::string& name, const std::string& counter) {
  // RTLD_NOLOAD gives a handle only when the library is already loaded, so looking at a counter
  // never loads it and -1 means the manager did not keep it.
  void* lib = ::dlopen(TNamespaceConsumerManager::LibraryPath(name).c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (!lib)
    return -1;
  typedef int (*TCounter)();
  TCounter f = reinterpret_cast<TCounter>(::dlsym(lib, (name + "_" + counter).c_str()));
  // -2 sets a missing counter apart from an unloaded library (-1) and from real counts, which
  // start at 0.
  int value = f ? f() : -2;
  ::dlclose(lib); // only drops the reference RTLD_NOLOAD took
  return value;
}

bool LoggedError(const std::string& part) {
  // Searches the whole log, so a matching error from an earlier lookup counts too.
  for (const ILogger::TLogEntry& e : TRootObject::GetCoreLogger()->GetLogEntries())
    if (e.severity == ILogger::eError && e.message.find(part) != std::string::npos)
      return true;
  return false;
}

struct TLookupCase {
  const char* name;
  bool found;
  bool loaded;      // the library stays loaded after the lookup
  int factoryCalls; // after two lookups; -1 when not loaded
  const char* errorText;
};

// Found by GoogleTest through the argument's namespace; failures then show the library name
// instead of raw bytes.
void PrintTo(const TLookupCase& c, std::ostream* os) { *os << c.name; }

class ConsumerLookup : public ConsumerManagerTest, public ::testing::WithParamInterface<TLookupCase> {};

TEST_P(ConsumerLookup, FindsConsumersAndCallsEachFactoryOnce) {
  const TLookupCase& c = GetParam();
  boost::shared_ptr<TNamespaceConsumerManager> manager = TNamespaceConsumerManager::GetInstance();
  boost::shared_ptr<INamespaceConsumer> first = manager->GetConsumer(c.name);
  boost::shared_ptr<INamespaceConsumer> second = manager->GetConsumer(c.name);
  EXPECT_EQ(c.found, static_cast<bool>(first));
  // Also holds for failed lookups, where both pointers are null.
  EXPECT_EQ(first.get(), second.get());
  // A count of 1 after two lookups shows that the result is remembered, even when the factory
  // returned null or threw.
  EXPECT_EQ(c.loaded ? c.factoryCalls : -1, LibraryCounter(c.name, "FactoryCalls"));
  if (c.errorText) {
    EXPECT_TRUE(LoggedError(c.errorText)) << c.errorText;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Libraries, ConsumerLookup,
    ::testing::Values(TLookupCase{"cbtestok", true, true, 1, nullptr},
                      TLookupCase{"cbtestnull", false, true, 1, "gave no consumer"},
                      TLookupCase{"cbtestthrows", false, true, 1, "cbtestthrows_CreateINamespaceConsumer failed"},
                      TLookupCase{"cbtestnofactory", false, true, 0, "has no cbtestnofactory_CreateINamespaceConsumer"},
                      TLookupCase{"cbtestmissing", false, false, -1, nullptr}));

TEST_F(ConsumerManagerTest, RefusesNamesThatLeaveTheProgramDirectory) {
  boost::shared_ptr<TNamespaceConsumerManager> manager = TNamespaceConsumerManager::GetInstance();
  // The explicit length 10 keeps the embedded NUL (8 letters, NUL, x); without it the string would
  // end as the valid name cbtestok.
  for (const std::string& name :
       {std::string(""), std::string("../consumerbase/cbtestok"), std::string("a/b"), std::string("cbtestok\0x", 10)}) {
    EXPECT_FALSE(manager->GetConsumer(name)) << name;
    EXPECT_TRUE(LoggedError("Invalid namespace consumer name")) << name;
  }
}

TEST_F(ConsumerManagerTest, BorrowsTheLibrarysConsumer) {
  boost::shared_ptr<TNamespaceConsumerManager> manager = TNamespaceConsumerManager::GetInstance();
  EXPECT_EQ(manager.get(), TNamespaceConsumerManager::GetInstance().get());
  {
    boost::shared_ptr<INamespaceConsumer> consumer = manager->GetConsumer("cbtestok");
    ASSERT_TRUE(consumer);
    EXPECT_EQ("cbtestok", consumer->GetName(TContextMap()));
    int before = LibraryCounter("cbtestok", "Consumed");
    consumer->ConsumeNamespace(boost::shared_ptr<ICIMNamespace>(), TContextMap());
    // Compared with the earlier count, not with 1, because the counter lives as long as the
    // library.
    EXPECT_EQ(before + 1, LibraryCounter("cbtestok", "Consumed"));
  }
  // Dropping every pointer must leave the library's object alone (a delete
  // of it would be caught by the sanitizer build).
  boost::shared_ptr<INamespaceConsumer> again = manager->GetConsumer("cbtestok");
  ASSERT_TRUE(again);
  EXPECT_EQ("cbtestok", again->GetName(TContextMap()));
}

TEST(ConsumerManagerPath, LibraryLiesInTheProgramDirectory) {
  // The root ends in a slash, and the expected path must still have just one there.
  TOSSpecific::SetTAVIXRootPath("/opt/tavix/");
  EXPECT_EQ("/opt/tavix/libhtml.nsc.so", TNamespaceConsumerManager::LibraryPath("html"));
  TOSSpecific::SetTAVIXRootPath("");
}

} // namespace
