// The controller session's states and what each change says (the head of
// ControllerSession.h tells the rules).

#include "ControllerSession.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

#include <tavixcore/Console.h>
#include <tavixcore/RootObject.h>

namespace NQORVTAVIX20 {
namespace mgmtdriver {

namespace {

std::atomic<TSessionClock> gSessionClock{nullptr};

} // namespace

TControllerLink::~TControllerLink() = default;

std::string Explained(const TOpenFailure& failure) {
  if (!failure.loginRefused)
    return failure.reason;
  return failure.reason +
         "; the login was refused: the user name or the password may be wrong (TAVIX_IPMI_USER, TAVIX_IPMI_PASSWORD)";
}

void SetSessionClock(TSessionClock clock) { gSessionClock.store(clock); }

std::chrono::steady_clock::time_point SessionNow() {
  const TSessionClock clock = gSessionClock.load();
  return clock ? clock() : std::chrono::steady_clock::now();
}

void LogLine(ILogger::ETAVIXLogSeverity severity, const std::string& text) {
  try {
    TRootObject::GetCoreLogger()->WriteLog(severity, text);
  } catch (...) {
    // Nothing left to report with.
  }
}

void SayFault(const std::string& text) {
  LogLine(ILogger::eError, text);
  ConsoleWarning(text);
}

TControllerSession::TControllerSession(std::string controller, std::string where, std::unique_ptr<TControllerLink> link,
                                       const TReopenRules& rules)
    : fController(std::move(controller)), fWhere(std::move(where)), fRules(rules), fLink(std::move(link)) {}

TControllerSession::TControllerSession(std::string why)
    : fRules(TReopenRules()), fOpen(false), fGivenUp(true), fUnusable(std::move(why)) {}

TControllerSession::~TControllerSession() = default;

bool TControllerSession::Present() {
  std::lock_guard<std::mutex> hold(fLock);
  Usable();
  return true;
}

TIPMIReply TControllerSession::Send(const TIPMIRequest& request) {
  TIPMIReply reply;
  // The largest IPMI response plus its command and completion-code bytes.
  unsigned char rs[1024];
  std::lock_guard<std::mutex> hold(fLock);
  if (!Usable()) {
    ++fNotSent;
    reply.notSent = Refusal();
    return reply;
  }
  const TTime began = SessionNow();
  bool lost = false;
  std::string reason;
  const int n = fLink->Exchange(request, rs, sizeof rs, lost, reason);
  if (n < 0) {
    if (lost) {
      // Sent, and its answer is lost with the session: the snapshot lacks
      // it as it lacks those not sent.
      ++fUnanswered;
      Lose(request, reason, began);
    }
    return reply;
  }
  // Command byte and completion code at least; anything else is no answer.
  if (n < 2 || static_cast<unsigned int>(n) > sizeof rs)
    return reply;
  reply.answered = true;
  reply.completionCode = rs[1];
  reply.data.assign(rs + 2, rs + n);
  return reply;
}

TIPMIRequestsNotSent TControllerSession::NotSent() {
  TIPMIRequestsNotSent notSent;
  std::lock_guard<std::mutex> hold(fLock);
  notSent.count = fNotSent;
  notSent.unanswered = fUnanswered;
  if (fNotSent > 0 || fUnanswered > 0)
    notSent.why = Refusal();
  return notSent;
}

// Held under fLock.
std::string TControllerSession::Refusal() const {
  if (!fUnusable.empty())
    return fUnusable;
  return "the controller at " + fWhere + (fGivenUp ? " is gone" : " did not answer");
}

// Held under fLock. Open, or opened again now.
bool TControllerSession::Usable() {
  if (fOpen)
    return true;
  if (fGivenUp)
    return false;
  const TTime now = SessionNow();
  if (now - fLastTry < fPause)
    return false;
  fLastTry = now;
  TOpenFailure failure;
  if (fLink->Open(failure)) {
    fOpen = true;
    const std::string text = fController + " answers again: its session is open once more.";
    LogLine(ILogger::eStatus, text);
    ConsoleWarning(text);
    return true;
  }
  Charge(now);
  fPause = std::min(fPause * 2, fRules.longestPause);
  const std::string why = Explained(failure);
  if (Spent()) {
    fGivenUp = true;
    SayFault(fController + " cannot be opened again: " + why + "; every later IPMI request fails at once.");
  } else {
    // Still lost: the console said so already.
    LogLine(ILogger::eError, fController + " cannot be opened again: " + why + "; " + Left());
  }
  return false;
}

// A lost session is closed at once: the library would fail every later
// request of it anyway, and the controller holds a session slot less.
void TControllerSession::Lose(const TIPMIRequest& request, const std::string& reason, TTime began) {
  fLink->Close();
  fOpen = false;
  Charge(began);
  fLastTry = began;
  fPause = fRules.firstPause;
  fGivenUp = Spent();
  char command[40];
  std::snprintf(command, sizeof command, "netfn 0x%02X command 0x%02X", request.netFn, request.cmd);
  SayFault(fController + " stopped answering (" + reason + ", at " + command + "): its session is closed; " +
           (fGivenUp ? "every later IPMI request fails at once." : Left()));
}

void TControllerSession::Charge(TTime began) {
  const std::chrono::steady_clock::duration took = SessionNow() - began;
  if (took > std::chrono::steady_clock::duration::zero())
    fSpent += took;
}

bool TControllerSession::Spent() const { return fSpent >= fRules.budget; }

// What becomes of a lost session while the budget lasts.
std::string TControllerSession::Left() const {
  const std::chrono::steady_clock::duration left = fRules.budget - fSpent;
  // Whole seconds, rounded up: never "0 s" while some is left.
  const long long seconds = std::chrono::ceil<std::chrono::seconds>(left).count();
  return "a later request opens it again (the run waits at most " + std::to_string(seconds) + " s more for it).";
}

} // namespace mgmtdriver
} // namespace NQORVTAVIX20
