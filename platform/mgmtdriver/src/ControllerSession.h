#pragma once
/*
 * The process's session with the management controller once it has been
 * opened, and how it comes back after a loss.
 *
 * The link under it carries the bytes (the library's context in the
 * program, a scripted one in the white-box tests); this class decides when
 * a request may go out, says each change of state once, and counts the
 * requests it does not send.
 *
 * A session that is lost (an exchange fails with nothing left to talk to)
 * is closed and said on the console. A later request (or a later driver
 * object's question whether IPMI can be used) opens it again once a short
 * pause has passed since the last try began: the pause starts at
 * TReopenRules::firstPause after a loss and doubles with each failed try,
 * up to longestPause, so a controller that is resetting is not flooded and
 * one that is back is found at the next request. Requests that come during
 * the pause are not sent. Every exchange that fails for want of the
 * controller (the loss itself and each failed try) is charged with the time
 * it took; once the charges reach the run's budget the controller is given
 * up and every later request fails at once. So a controller that stays away
 * costs the run about the budget, and one that resets now and then comes
 * back each time while the budget lasts. Each change of state (lost, open
 * again, given up) is one console line and one log line; a failed try that
 * leaves the controller lost is a log line only.
 */

#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include <mgmtdriver/SPLibrary.h>
#include <tavixcore/Logger.h>

#include "Backend.h"

namespace NQORVTAVIX20 {
namespace mgmtdriver {

// Why a session could not be opened.
struct TOpenFailure {
  std::string reason;        // in the library's words
  bool loginRefused = false; // the controller refused the user name or the password
  bool absent = false;       // no such device (in-band)
};

// The reason and, for a refused login, which settings to look at.
std::string Explained(const TOpenFailure& failure);

// What carries the requests of a session.
class TControllerLink {
public:
  virtual ~TControllerLink();
  // Opens a session: true, or false with why not.
  virtual bool Open(TOpenFailure& failure) = 0;
  virtual void Close() = 0;
  // One request. The number of reply bytes written to `reply` (command
  // byte, completion code, data), or a negative number when the exchange
  // failed; then `lost` says whether the session is gone and `reason` why.
  virtual int Exchange(const TIPMIRequest& request, unsigned char* reply, unsigned int capacity, bool& lost,
                       std::string& reason) = 0;
};

// How a lost session is opened again (see the head of this file).
struct TReopenRules {
  std::chrono::milliseconds firstPause{1000};
  std::chrono::milliseconds longestPause{16000};
  std::chrono::milliseconds budget{60000};
};

class TControllerSession {
public:
  // `controller` names the controller in every line ("IPMI controller
  // 127.0.0.1:623"), `where` alone in the count of requests not sent
  // ("127.0.0.1:623"); `link` holds a session that is open.
  TControllerSession(std::string controller, std::string where, std::unique_ptr<TControllerLink> link,
                     const TReopenRules& rules);
  // A controller that could not be used from the start (the driver said
  // why): it refuses and counts every request, `why` being the count's
  // reason ("the controller at 127.0.0.1:623 cannot be used").
  explicit TControllerSession(std::string why);
  ~TControllerSession();
  TControllerSession(const TControllerSession&) = delete;
  TControllerSession& operator=(const TControllerSession&) = delete;

  // Requests may be asked of it: it is open, or it is lost, given up or was
  // never usable (then it refuses them and counts them). A reopen that is
  // due is tried first.
  bool Present();

  // Sends one request when the session is open or is opened again now;
  // otherwise the request is counted as not sent and the reply says why.
  // A request whose exchange loses the session is counted as unanswered.
  TIPMIReply Send(const TIPMIRequest& request);

  // The requests not sent and those lost unanswered so far, and why.
  TIPMIRequestsNotSent NotSent();

private:
  using TTime = std::chrono::steady_clock::time_point;

  bool Usable();
  std::string Refusal() const;
  void Lose(const TIPMIRequest& request, const std::string& reason, TTime began);
  void Charge(TTime began);
  bool Spent() const;
  std::string Left() const;

  const std::string fController;
  const std::string fWhere;
  const TReopenRules fRules;
  std::unique_ptr<TControllerLink> fLink;
  std::mutex fLock;
  bool fOpen = true;
  bool fGivenUp = false;
  // Why a controller never usable refuses; empty for one that was open.
  const std::string fUnusable;
  // When the last exchange or try that found the controller away began,
  // and how long to wait from then before the next try.
  TTime fLastTry;
  std::chrono::milliseconds fPause{0};
  // What waiting on the controller has cost the run so far.
  std::chrono::steady_clock::duration fSpent{0};
  unsigned long fNotSent = 0;
  unsigned long fUnanswered = 0;
};

// The session clock (SetSessionClock, Backend.h): the test's when it set
// one, else std::chrono::steady_clock.
std::chrono::steady_clock::time_point SessionNow();

// One line in the core log; never throws.
void LogLine(ILogger::ETAVIXLogSeverity severity, const std::string& text);
// A fault the run goes on without: once in the log, once where the user
// looks.
void SayFault(const std::string& text);

} // namespace mgmtdriver
} // namespace NQORVTAVIX20
