// The controller session's states against a scripted link and the test's
// own clock: a loss, the pauses before each try, the budget of waiting and
// the requests not sent, in milliseconds. The simulator's cases
// (device_test.cpp) keep one real controller per behaviour.

#include <mgmtdriver/RequestLog.h>
#include <mgmtdriver/RequestsNotSent.h>
#include <mgmtdriver/SPLibrary.h>

#include <tavixcore/Console.h>
#include <tavixcore/Logger.h>
#include <tavixcore/RootObject.h>
#include <tavixcore/SnapshotGaps.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "Backend.h"
#include "ControllerSession.h"
#include "testing/PluginRun.h"
#include "testing/ScopedEnv.h"
#include "testing/Text.h"

using namespace NQORVTAVIX20;
using namespace NQORVTAVIX20::mgmtdriver;
using std::chrono::milliseconds;
using std::chrono::seconds;

namespace {

std::chrono::steady_clock::time_point gNow;
std::chrono::steady_clock::time_point TestNow() { return gNow; }

// The scripted controller: it answers while `up`; a request or an open it
// does not answer costs `timeout` of the test's clock, as the library's
// time-out would. With `refusesLogin` it answers, but never takes the
// password.
struct TController {
  bool up = true;
  bool refusesLogin = false;
  milliseconds timeout{5000};
  int opens = 0;
  int exchanges = 0;
  int closes = 0;
};
TController* gController = nullptr;

class TScriptedLink : public TControllerLink {
public:
  bool Open(TOpenFailure& failure) override {
    ++gController->opens;
    if (gController->up && !gController->refusesLogin)
      return true;
    gNow += gController->timeout;
    failure.reason = gController->up ? "password verification timeout" : "session timeout";
    failure.loginRefused = gController->up;
    return false;
  }
  void Close() override { ++gController->closes; }
  int Exchange(const TIPMIRequest& request, unsigned char* reply, unsigned int capacity, bool& lost,
               std::string& reason) override {
    ++gController->exchanges;
    if (!gController->up) {
      gNow += gController->timeout;
      lost = true;
      reason = "session timeout";
      return -1;
    }
    if (capacity < 3)
      return -1;
    reply[0] = request.cmd;
    reply[1] = 0x00;
    reply[2] = 0x42;
    return 3;
  }
};

std::unique_ptr<TControllerLink> MakeScriptedLink() { return std::unique_ptr<TControllerLink>(new TScriptedLink()); }

std::vector<std::string> gConsole;
void CaptureConsole(const std::string& text) { gConsole.push_back(text); }

const char kController[] = "IPMI controller 127.0.0.1:1623";

class SessionTest : public ::testing::Test {
protected:
  void SetUp() override {
    TLogger::Initialize();
    fLog = TRootObject::GetCoreLogger();
    fLog->ReleaseLogEntries();
    gController = &fController;
    gConsole.clear();
    SetConsoleWriter(CaptureConsole);
    SetSessionClock(TestNow);
  }
  void TearDown() override {
    SetConsoleWriter(nullptr);
    SetSessionClock(nullptr);
    SetControllerLinkMaker(nullptr);
    SetReopenRules(TReopenRules());
    gController = nullptr;
    fLog->ReleaseLogEntries();
  }

  std::unique_ptr<TControllerSession> Open(const TReopenRules& rules = TReopenRules()) {
    return std::unique_ptr<TControllerSession>(
        new TControllerSession(kController, "127.0.0.1:1623", MakeScriptedLink(), rules));
  }
  static TIPMIReply Ask(TControllerSession& session, unsigned char cmd = 0x01) {
    TIPMIRequest request;
    request.netFn = 0x06;
    request.cmd = cmd;
    return session.Send(request);
  }
  std::vector<std::string> Lines(ILogger::ETAVIXLogSeverity severity) const {
    return tavixtest::CoreLogMessagesAt(severity);
  }
  static std::string Said(const std::string& text) { return "WARNING: " + text + "\n"; }
  static std::string Lost(const std::string& rest) {
    return Said(std::string(kController) +
                " stopped answering (session timeout, at netfn 0x06 command 0x01): its "
                "session is closed; " +
                rest);
  }
  static std::string Waits(int seconds) {
    return "a later request opens it again (the run waits at most " + std::to_string(seconds) + " s more for it).";
  }

  ILogger* fLog = nullptr;
  TController fController;
};

TEST_F(SessionTest, AHealthyControllerGetsEveryRequestAndNothingIsSaid) {
  std::unique_ptr<TControllerSession> session = Open();
  for (int i = 0; i < 11; ++i) {
    const TIPMIReply reply = Ask(*session);
    ASSERT_TRUE(reply.answered);
    EXPECT_EQ(0x00, reply.completionCode);
    EXPECT_EQ(std::vector<unsigned char>{0x42}, reply.data);
  }
  EXPECT_TRUE(session->Present());
  EXPECT_EQ(11, fController.exchanges);
  EXPECT_EQ(0, fController.opens);
  EXPECT_EQ(0u, session->NotSent().count);
  EXPECT_EQ("", session->NotSent().why);
  EXPECT_TRUE(gConsole.empty());
  EXPECT_TRUE(Lines(ILogger::eError).empty());
}

// A controller that resets again and again, two and three times in one
// run: each loss costs its time-out, the next request finds it back (the
// pause after a loss is shorter than the time-out that found it) and no
// request is lost but the one that met the loss. Each change of state is
// one console line; the budget left shrinks by what each loss cost.
TEST_F(SessionTest, AControllerLostAgainAndAgainIsOpenedAgainEachTime) {
  for (int losses : {2, 3}) {
    SCOPED_TRACE(std::to_string(losses) + " losses");
    fLog->ReleaseLogEntries();
    gConsole.clear();
    fController = TController();
    std::unique_ptr<TControllerSession> session = Open();
    ASSERT_TRUE(Ask(*session).answered);
    std::vector<std::string> expected;
    for (int loss = 1; loss <= losses; ++loss) {
      SCOPED_TRACE("loss " + std::to_string(loss));
      fController.up = false;
      EXPECT_FALSE(Ask(*session).answered);
      expected.push_back(Lost(Waits(60 - 5 * loss)));
      EXPECT_EQ(expected, gConsole);
      fController.up = true;
      const TIPMIReply again = Ask(*session);
      EXPECT_TRUE(again.answered);
      EXPECT_EQ(std::vector<unsigned char>{0x42}, again.data);
      expected.push_back(Said(std::string(kController) + " answers again: its session is open once more."));
      EXPECT_EQ(loss, fController.opens);
      EXPECT_EQ(loss, fController.closes);
    }
    EXPECT_EQ(expected, gConsole);
    // Every line said is in the log once: the losses as errors, the
    // reopens as status.
    EXPECT_EQ(static_cast<size_t>(losses), Lines(ILogger::eError).size());
    EXPECT_EQ(static_cast<size_t>(losses), Lines(ILogger::eStatus).size());
    EXPECT_EQ(0u, session->NotSent().count);
    // Each request that met a loss was sent and is lost unanswered.
    EXPECT_EQ(static_cast<unsigned long>(losses), session->NotSent().unanswered);
    EXPECT_EQ("the controller at 127.0.0.1:1623 did not answer", session->NotSent().why);
  }
}

// Between a loss and the next try the driver sends nothing: the requests
// of the pause are counted, the controller never sees them. The pause
// runs from when the last try began and doubles with each failed try, up
// to the longest; the first try after it is the next request's.
TEST_F(SessionTest, RequestsOfThePauseAreNotSentAndThePauseGrows) {
  fController.timeout = milliseconds(0); // a controller that refuses at once
  std::unique_ptr<TControllerSession> session = Open();
  fController.up = false;
  EXPECT_FALSE(Ask(*session).answered);
  ASSERT_EQ(1u, gConsole.size());
  unsigned long notSent = 0;
  const int pauses[] = {1, 2, 4, 8, 16, 16, 16};
  int tries = 0;
  for (int pause : pauses) {
    SCOPED_TRACE("a pause of " + std::to_string(pause) + " s");
    gNow += milliseconds(pause * 1000 - 1);
    for (int i = 0; i < 3; ++i) {
      EXPECT_FALSE(Ask(*session).answered);
      ++notSent;
    }
    EXPECT_TRUE(session->Present()); // a question in the pause tries nothing
    EXPECT_EQ(tries, fController.opens);
    EXPECT_EQ(1, fController.exchanges);
    gNow += milliseconds(1);
    // The try fails: its request, too, is not sent.
    EXPECT_FALSE(Ask(*session).answered);
    ++notSent;
    EXPECT_EQ(++tries, fController.opens);
    EXPECT_EQ(notSent, session->NotSent().count);
  }
  EXPECT_EQ("the controller at 127.0.0.1:1623 did not answer", session->NotSent().why);
  // Failed tries with budget left are the log's; the console said the loss.
  EXPECT_EQ(1u, gConsole.size());
  const std::vector<std::string> errors = Lines(ILogger::eError);
  ASSERT_EQ(1u + tries, errors.size());
  for (size_t i = 1; i < errors.size(); ++i)
    EXPECT_EQ(std::string(kController) + " cannot be opened again: session timeout; " + Waits(60), errors[i]);
  // Back after all: the pause still holds the next request off, the one
  // after it opens the session.
  fController.up = true;
  EXPECT_FALSE(Ask(*session).answered);
  gNow += seconds(16);
  EXPECT_TRUE(Ask(*session).answered);
  EXPECT_EQ(2u, gConsole.size());
  EXPECT_EQ(notSent + 1, session->NotSent().count);
}

// A controller that stays away: the loss and each failed try cost their
// time-out, the tries come as soon as their pause allows, and once the
// waiting reaches the budget it is given up (one console line), after
// which no request reaches it and each is counted.
TEST_F(SessionTest, AControllerThatStaysAwayCostsTheBudgetAndIsGivenUp) {
  struct Case {
    const char* what;
    milliseconds timeout;
    int tries; // failed tries after the loss before it is given up
  } const cases[] = {
      {"the driver's own time-out", milliseconds(4000), 14},
      {"the library's own time-out", milliseconds(20000), 2},
      {"a time-out of 5 s", milliseconds(5000), 11},
      {"a time-out that does not divide the budget", milliseconds(7000), 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fLog->ReleaseLogEntries();
    gConsole.clear();
    fController = TController();
    fController.timeout = c.timeout;
    std::unique_ptr<TControllerSession> session = Open();
    ASSERT_TRUE(Ask(*session).answered);
    fController.up = false;
    const std::chrono::steady_clock::time_point lost = gNow;
    EXPECT_FALSE(Ask(*session).answered);
    // Questions a second apart: each is a try once its pause has passed.
    int waited = 0;
    for (int i = 0; i < 200 && gConsole.size() < 2; ++i) {
      const int opens = fController.opens;
      EXPECT_TRUE(session->Present());
      if (fController.opens == opens) {
        gNow += seconds(1);
        ++waited;
      }
    }
    EXPECT_EQ(c.tries, fController.opens);
    // What the run waited on it: the budget, and at most one time-out more.
    const std::chrono::steady_clock::duration charged = gNow - lost - seconds(waited);
    EXPECT_GE(charged, seconds(60));
    EXPECT_LT(charged, seconds(60) + c.timeout);
    ASSERT_EQ(2u, gConsole.size());
    EXPECT_EQ(Said(std::string(kController) + " cannot be opened again: session timeout; every later IPMI request "
                                              "fails at once."),
              gConsole[1]);
    // Given up: nothing more reaches it, however long the run goes on.
    const int exchanges = fController.exchanges;
    for (int i = 0; i < 6; ++i) {
      gNow += seconds(120);
      EXPECT_TRUE(session->Present());
      EXPECT_FALSE(Ask(*session).answered);
    }
    EXPECT_EQ(c.tries, fController.opens);
    EXPECT_EQ(exchanges, fController.exchanges);
    EXPECT_EQ(6u, session->NotSent().count);
    EXPECT_EQ("the controller at 127.0.0.1:1623 is gone", session->NotSent().why);
    EXPECT_EQ(2u, gConsole.size());
  }
}

// Losses that have spent the budget between them: the last one gives the
// controller up at once, and says so in its one line.
TEST_F(SessionTest, ALossThatSpendsTheBudgetGivesUpAtOnce) {
  fController.timeout = milliseconds(20000);
  std::unique_ptr<TControllerSession> session = Open();
  std::vector<std::string> expected;
  for (int loss = 1; loss <= 3; ++loss) {
    fController.up = false;
    EXPECT_FALSE(Ask(*session).answered);
    fController.up = true;
    if (loss < 3) {
      expected.push_back(Lost(Waits(60 - 20 * loss)));
      expected.push_back(Said(std::string(kController) + " answers again: its session is open once more."));
      EXPECT_TRUE(Ask(*session).answered);
    } else {
      expected.push_back(Lost("every later IPMI request fails at once."));
      EXPECT_FALSE(Ask(*session).answered);
    }
  }
  EXPECT_EQ(expected, gConsole);
  EXPECT_EQ(2, fController.opens);
  EXPECT_EQ(1u, session->NotSent().count);
}

// The rules are the session's: a shorter budget gives up sooner, a longer
// first pause holds requests off longer.
TEST_F(SessionTest, TheRulesSetThePausesAndTheBudget) {
  TReopenRules rules;
  rules.firstPause = seconds(3);
  rules.longestPause = seconds(5);
  rules.budget = seconds(10);
  fController.timeout = milliseconds(4000);
  std::unique_ptr<TControllerSession> session = Open(rules);
  fController.up = false;
  EXPECT_FALSE(Ask(*session).answered); // 4 s spent; the pause ran out meanwhile
  ASSERT_EQ(1u, gConsole.size());
  EXPECT_EQ(Lost(Waits(6)), gConsole[0]);
  EXPECT_FALSE(Ask(*session).answered); // a try: 8 s spent
  EXPECT_EQ(1, fController.opens);
  EXPECT_FALSE(Ask(*session).answered); // 4 s after the try began: within its pause of 5 s
  EXPECT_EQ(1, fController.opens);
  gNow += seconds(1);
  EXPECT_FALSE(Ask(*session).answered); // a try: 12 s spent, given up
  EXPECT_EQ(2, fController.opens);
  ASSERT_EQ(2u, gConsole.size());
  EXPECT_NE(std::string::npos, gConsole[1].find("every later IPMI request fails at once."));
}

// The driver objects over a session: one a controller was open for in this
// run still takes requests (so what they would have brought is counted),
// and a plug-in's collection says once what the driver refused of it.
class SessionObjectsTest : public SessionTest {
protected:
  void SetUp() override {
    SessionTest::SetUp();
    for (const char* name : {"TAVIX_MACHINE_PROFILE", "TAVIX_MACHINE_PROFILE_RECORD", "TAVIX_IPMI_USER",
                             "TAVIX_IPMI_PASSWORD", "TAVIX_IPMI_DEVICE"})
      fEnv.Unset(name);
    // A host of its own, so this test's session is made anew.
    fEnv.Set("TAVIX_IPMI_HOST", "127.0.0.1:1623");
    SetControllerLinkMaker(MakeScriptedLink);
  }
  void TearDown() override {
    // The next test with these settings starts with a new session.
    fEnv.Set("TAVIX_IPMI_HOST", "127.0.0.1:1624");
    { SPLibrary forget; }
    SessionTest::TearDown();
  }
  static bool Ask(SPLibrary& lib) {
    unsigned char block[64] = {1, 0x20, 0x06, 0, 0x01};
    int length = 0;
    return lib.sendIPMICommand(block, &length, sizeof block, true);
  }
  // The note of what the snapshot lacks of `plugin`; empty when none.
  static std::string Gap(const std::string& plugin) {
    std::string found;
    for (const std::string& gap : SnapshotGaps())
      if (gap.compare(0, plugin.size() + 2, plugin + ": ") == 0) {
        EXPECT_EQ("", found) << "noted twice: " << gap;
        found = gap;
      }
    return found;
  }
  tavixtest::ScopedEnv fEnv;
};

TEST_F(SessionObjectsTest, APluginNotesTheWholeOfWhatTheDriverDidNotSendOrLostOfItsCollections) {
  fController.timeout = milliseconds(20000);
  const std::string missing = "the tests are missing from this snapshot";
  {
    SPLibrary lib;
    ASSERT_EQ(1, lib.fIPMIDriverPresent);
    const TIPMIRequestsNotSentNotice notice("libhealthy", missing.c_str());
    for (int i = 0; i < 5; ++i)
      EXPECT_TRUE(Ask(lib));
  }
  EXPECT_TRUE(gConsole.empty());
  EXPECT_EQ(0u, SPLibrary::ipmiRequestsNotSent().count);
  EXPECT_EQ("", Gap("libhealthy"));

  fController.up = false;
  {
    const TIPMIRequestsNotSentNotice notice("liblosing", missing.c_str());
    SPLibrary lib;
    EXPECT_EQ(1, lib.fIPMIDriverPresent);
    EXPECT_FALSE(Ask(lib)); // meets the loss: sent, never answered
    gController->timeout = milliseconds(0);
    EXPECT_FALSE(Ask(lib)); // a try, failed at once
    for (int i = 0; i < 5; ++i)
      EXPECT_FALSE(Ask(lib)); // in the pause
  }
  // The driver says the loss; what the plug-in lacks waits for the program.
  ASSERT_EQ(1u, gConsole.size());
  EXPECT_EQ("liblosing: 7 IPMI requests not sent or not answered: the controller at 127.0.0.1:1623 did not answer; " +
                missing + ".",
            Gap("liblosing"));
  {
    const TIPMIRequestsNotSentNotice notice("libgivenup", missing.c_str());
    SPLibrary lib;
    EXPECT_EQ(1, lib.fIPMIDriverPresent);
    gNow += seconds(2);
    gController->timeout = milliseconds(40000);
    EXPECT_FALSE(Ask(lib)); // the last try: the budget is spent
  }
  ASSERT_EQ(2u, gConsole.size());
  EXPECT_NE(std::string::npos, gConsole[1].find("every later IPMI request fails at once.")) << gConsole[1];
  EXPECT_EQ("libgivenup: 1 IPMI request not sent: the controller at 127.0.0.1:1623 is gone; " + missing + ".",
            Gap("libgivenup"));
  EXPECT_EQ(7u, SPLibrary::ipmiRequestsNotSent().count);
  EXPECT_EQ(1u, SPLibrary::ipmiRequestsNotSent().unanswered);
  EXPECT_EQ("the controller at 127.0.0.1:1623 is gone", SPLibrary::ipmiRequestsNotSent().why);
  // Nothing of the notes is in the log before the program says them.
  for (const std::string& line : Lines(ILogger::eWarning))
    EXPECT_EQ(std::string::npos, line.find("IPMI request")) << line;
  // An object made now still counts as IPMI set up, so no plug-in calls the
  // loss a missing driver.
  SPLibrary later;
  EXPECT_EQ(1, later.fIPMIDriverPresent);
}

// A controller lost and back again: the request that met the loss is in
// the request log as sent and unanswered, those of the pause as not sent
// with the plug-in's reason, and the plug-in's one note, over both of its
// collections, counts them all.
TEST_F(SessionObjectsTest, ALossWithReturnIsLoggedRequestByRequestAndNotedOnce) {
  const std::string missing = "the tests are missing from this snapshot";
  const std::string notSent = "-> not sent: the controller at 127.0.0.1:1623 did not answer";
  const struct {
    const char* what;
    const char* plugin;
    int pauseRequests; // asked between the loss and the return
    std::string gap;
  } cases[] = {
      {"only the request that met the loss", "libreturn0", 0,
       "libreturn0: 2 IPMI requests not answered: the controller at 127.0.0.1:1623 did not answer; " + missing + "."},
      {"requests in the pause too", "libreturn3", 3,
       "libreturn3: 8 IPMI requests not sent or not answered: the controller at 127.0.0.1:1623 did not answer; " +
           missing + "."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fEnv.Set("TAVIX_IPMI_HOST", std::string("127.0.0.1:1623"));
    { SPLibrary forget; }
    fController = TController();
    std::vector<std::string> expected;
    // Collected once per class, as the plug-ins are.
    for (int collection = 0; collection < 2; ++collection) {
      const TIPMIRequestsNotSentNotice notice(c.plugin, missing.c_str());
      SPLibrary lib;
      ClearRequestLog();
      EXPECT_TRUE(Ask(lib));
      fController.up = false;
      fController.timeout = milliseconds(2000);
      EXPECT_FALSE(Ask(lib));
      fController.timeout = milliseconds(0); // tries fail at once
      for (int i = 0; i < c.pauseRequests; ++i)
        EXPECT_FALSE(Ask(lib));
      fController.up = true;
      gNow += seconds(16); // past any pause
      EXPECT_TRUE(Ask(lib));
      std::vector<std::string> logged;
      for (const TRequestRecord& record : RequestLogRecords())
        logged.push_back(FormatRequestRecord(record));
      expected = {"ipmi 0x06 0x01 lun 0 flag 1 -> answered 1 of 64", "ipmi 0x06 0x01 lun 0 flag 1 -> no answer of 64"};
      for (int i = 0; i < c.pauseRequests; ++i)
        expected.push_back("ipmi 0x06 0x01 lun 0 flag 1 " + notSent);
      expected.push_back("ipmi 0x06 0x01 lun 0 flag 1 -> answered 1 of 64");
      EXPECT_EQ(expected, logged);
    }
    EXPECT_EQ(c.gap, Gap(c.plugin));
    fEnv.Set("TAVIX_IPMI_HOST", "127.0.0.1:1624");
  }
}

// A controller that cannot be used from the start: not a missing driver.
// The driver says once why, naming the settings to look at when the login
// was refused, and tries no more; every request is refused at once and
// counted, and each plug-in whose requests were refused says once what the
// snapshot lacks, as for a controller lost mid-run (a plug-in that collects
// again for another class says it again in the log only).
TEST_F(SessionObjectsTest, AControllerThatCannotBeUsedIsSaidOnceAndEachPluginSaysWhatItLacks) {
  const std::string user = "; the login was refused: the user name or the password may be wrong "
                           "(TAVIX_IPMI_USER, TAVIX_IPMI_PASSWORD)";
  const struct {
    const char* what;
    bool up;
    const char* host;
    std::string said;
    std::string why;
    const char* first;
    const char* second;
  } cases[] = {
      {"a refused login", true, "127.0.0.1:1625",
       "IPMI controller 127.0.0.1:1625 cannot be used: password verification timeout" + user,
       "the controller at 127.0.0.1:1625 cannot be used", "librefused1", "librefused2"},
      {"no answer", false, "127.0.0.1:1626", "IPMI controller 127.0.0.1:1626 cannot be used: session timeout",
       "the controller at 127.0.0.1:1626 cannot be used", "libsilent1", "libsilent2"},
      {"no host", true, "bad host", "TAVIX_IPMI_HOST 'bad host' is not host[:port]: no IPMI controller is used.",
       "TAVIX_IPMI_HOST names no controller", "libnohost1", "libnohost2"},
  };
  const std::string missing = "the tests are missing from this snapshot";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fLog->ReleaseLogEntries();
    gConsole.clear();
    fController = TController();
    fController.up = c.up;
    fController.refusesLogin = true;
    fEnv.Set("TAVIX_IPMI_HOST", c.host);
    // The first object of the settings tries the controller.
    { SPLibrary first; }
    ClearRequestLog();
    for (const char* plugin : {c.first, c.second, c.first}) {
      const TIPMIRequestsNotSentNotice notice(plugin, missing.c_str());
      SPLibrary lib;
      EXPECT_EQ(1, lib.fIPMIDriverPresent);
      EXPECT_FALSE(Ask(lib));
      EXPECT_FALSE(Ask(lib));
    }
    EXPECT_EQ(std::string(c.host) == "bad host" ? 0 : 1, fController.opens);
    EXPECT_EQ(0, fController.exchanges);
    EXPECT_EQ(std::vector<std::string>{Said(c.said)}, gConsole);
    EXPECT_EQ(std::vector<std::string>{c.said}, Lines(ILogger::eError));
    // Each request is in the request log as not sent, for the reason the
    // plug-ins' notes give.
    const std::vector<TRequestRecord> records = RequestLogRecords();
    EXPECT_EQ(6u, records.size());
    for (const TRequestRecord& record : records)
      EXPECT_EQ("ipmi 0x06 0x01 lun 0 flag 1 -> not sent: " + c.why, FormatRequestRecord(record));
    // A plug-in collected twice notes the whole once.
    EXPECT_EQ(std::string(c.first) + ": 4 IPMI requests not sent: " + c.why + "; " + missing + ".", Gap(c.first));
    EXPECT_EQ(std::string(c.second) + ": 2 IPMI requests not sent: " + c.why + "; " + missing + ".", Gap(c.second));
  }
}

// A login refused when a lost session is opened again names the same
// settings in the line that says so.
TEST_F(SessionTest, ALoginRefusedOnReopeningNamesTheSettings) {
  TReopenRules rules;
  rules.budget = seconds(8);
  std::unique_ptr<TControllerSession> session = Open(rules);
  fController.up = false;
  EXPECT_FALSE(Ask(*session).answered); // 5 s spent
  fController.up = true;
  fController.refusesLogin = true;
  EXPECT_FALSE(Ask(*session).answered); // the try: 10 s spent, given up
  ASSERT_EQ(2u, gConsole.size());
  EXPECT_EQ(Said(std::string(kController) +
                 " cannot be opened again: password verification timeout; the login was refused: the user name or "
                 "the password may be wrong (TAVIX_IPMI_USER, TAVIX_IPMI_PASSWORD); every later IPMI request fails "
                 "at once."),
            gConsole[1]);
}

} // namespace
