// The plug-in loaded by the plug-in manager: its identity, the shell's
// request lines, one reading of memory per process, and the reader library
// missing or incomplete. Memory comes from the demo machine's synthetic
// image; the failure cases run in processes of their own.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>
#include <gtest/gtest.h>
#include <boost/pointer_cast.hpp>
#include <plugin/PluginManager.h>
#include <tavixcore/Logger.h>
#include <tavixcore/NamespaceProvider.h>
#include "testing/MachineProfile.h"
#include "testing/PluginRun.h"

using namespace NQORVTAVIX20;
using Strings = std::vector<std::string>;

namespace {

const std::string kDemo = TAVIX_DIST_DIR "/data/profiles/demo";

std::unique_ptr<tavixtest::PluginRun> MakeRun() {
  tavixtest::PluginRunOptions options;
  options.distDir = TAVIX_DIST_DIR;
  options.keepPlugins = {"libscalenode.pi.so"};
  ::unsetenv("TAVIX_PHYSMEM_IMAGE");
  return std::unique_ptr<tavixtest::PluginRun>(new tavixtest::PluginRun(options));
}

boost::shared_ptr<IProvider> ScalenodeProvider(const tavixtest::PluginRun::Namespaces& n) {
  return tavixtest::FindProvider(n, "libscalenode");
}

using tavixtest::Delivered;

Strings Only(const Strings& log, const std::string& part) {
  Strings out;
  std::copy_if(log.begin(), log.end(), std::back_inserter(out),
               [&](const std::string& s) { return s.find(part) != std::string::npos; });
  return out;
}

const std::string kPortRequest = "TScalenodeInfoCallbacks::GetData - Received request for class QORVEX_ZELTAPort.";
const std::string kConnRequest =
    "TScalenodeInfoCallbacks::GetData - Received request for class QORVEX_ZELTAConnection.";
const std::string kRetrieved = "TScalenodeInfoCallbacks::retrieveDataForClass - Data successfully retrieved.";
const std::string kNoInstances =
    "TScalenodeInfoCallbacks::retrieveDataForClass - No instances of the requested class were created.";
const std::string kExit = "TScalenodeInfoCallbacks::GetData - Normal exit from plugin.";

TEST(ScalenodePlugin, DemoMachinePortsAndCablesThroughTheManager) {
  tavixtest::MachineProfile machine;
  machine.CopyTree(kDemo);
  std::unique_ptr<tavixtest::PluginRun> run = MakeRun();
  boost::shared_ptr<TPluginManagerNamespace> manager =
      boost::dynamic_pointer_cast<TPluginManagerNamespace>(run->Keeper().plugins);
  ASSERT_TRUE(manager);
  TPluginManagerProvider* record = manager->SearchForPluginByName("ZELTA Port Information Collector");
  ASSERT_TRUE(record);
  EXPECT_EQ(record->GetType(), eCollector);
  EXPECT_EQ(record->GetPath(), run->Dir() + "/libscalenode.pi.so");

  tavixtest::PluginRun::Namespaces n = run->Allocate();
  boost::shared_ptr<IProvider> provider = ScalenodeProvider(n);
  ASSERT_TRUE(provider);
  size_t mark = tavixtest::CoreLogSize();
  EXPECT_EQ(Delivered(provider, "QORVEX_ZELTAPort"), 10u);
  Strings log = tavixtest::CoreLogMessages(mark);
  EXPECT_EQ(Only(log, "TScalenodeInfoCallbacks::"), (Strings{kPortRequest, kRetrieved, kExit}));
  EXPECT_EQ(Only(log, "CollectPortData: Begin").size(), 1u);

  // The cables come from the same collection: memory is not read again.
  mark = tavixtest::CoreLogSize();
  EXPECT_EQ(Delivered(provider, "QORVEX_ZELTAConnection"), 2u);
  log = tavixtest::CoreLogMessages(mark);
  EXPECT_EQ(Only(log, "TScalenodeInfoCallbacks::"), (Strings{kConnRequest, kRetrieved, kExit}));
  EXPECT_TRUE(Only(log, "TScalenodePort::").empty());
  EXPECT_EQ(Only(log, "Found Ruvane two nodes").size(), 1u);
  Strings findings;
  for (const auto& e : tavixtest::CoreLogEntries(mark))
    if (e.first == ILogger::eHeavyHitter)
      findings.push_back(e.second);
  const std::string guide = "Please refer Installation Guide for ZELTA Port connection of Chassis ";
  EXPECT_EQ(findings, (Strings{guide + "2 Scalability Controller SMP Expansion Port 2",
                               guide + "2 Scalability Controller SMP Expansion Port 1"}));
}

// In a process of its own: the reader library is not where the plug-in looks
// for it, or lacks an entry point.
void ExpectNoReader(bool replaceWithStub) {
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  EXPECT_EXIT(
      {
        tavixtest::MachineProfile machine;
        machine.CopyTree(kDemo);
        tavixtest::PluginRunOptions options;
        options.distDir = TAVIX_DIST_DIR;
        options.keepPlugins = {"libscalenode.pi.so"};
        if (replaceWithStub)
          options.extraFiles = {SCALENODE_STUB_DIR "/libphysread.so"};
        ::unsetenv("TAVIX_PHYSMEM_IMAGE");
        tavixtest::PluginRun run(options);
        if (!replaceWithStub)
          std::remove((run.Dir() + "/libphysread.so").c_str());
        run.Keeper();
        tavixtest::PluginRun::Namespaces n = run.Allocate();
        boost::shared_ptr<IProvider> provider = ScalenodeProvider(n);
        if (!provider)
          std::_Exit(2);
        size_t mark = tavixtest::CoreLogSize();
        if (Delivered(provider, "QORVEX_ZELTAPort") != 0)
          std::_Exit(3);
        Strings log = tavixtest::CoreLogMessages(mark);
        if (Only(log, "PHYSREAD failed to load properly").size() != 1)
          std::_Exit(4);
        if (Only(log, "TScalenodeInfoCallbacks::") != (Strings{kPortRequest, kNoInstances, kExit}))
          std::_Exit(5);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(ScalenodePlugin, WithoutTheReaderLibraryThereAreNoPorts) { ExpectNoReader(false); }

TEST(ScalenodePlugin, AReaderLibraryLackingAnEntryPointIsNotUsed) { ExpectNoReader(true); }

} // namespace
