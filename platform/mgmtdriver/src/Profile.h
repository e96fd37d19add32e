#pragma once
/*
 * The machine profile sp.profile: what one recorded or synthetic machine's
 * service processors answer.
 *
 * ASCII text, one statement a line, tokens separated by blanks or tabs, "#"
 * starts a comment that runs to the line's end, no line longer than 16 KiB.
 * The first statement is "tavix-machine-profile 1"; the first comment says
 * where the machine comes from: "synthetic" or "recorded <date>".
 * Numbers are decimal or 0x-hexadecimal; bytes two hexadecimal digits; dot
 * paths dotted decimal (4.9.3.1.3).
 *
 *   probe dotcommand|spcomm|skarn|wdnstop|zdklibrary true|false   (absent: false)
 *   ipmi-driver 0|1          instances N (0-255)      box-id B (absent: 0xFF)
 *   dotlist ok|fail (absent: fail)                    component P.Q.R N (-1..32767)
 *   dot I|* TYPE PATH [data HEX...] -> REPLY
 *   skarn CMD -> REPLY
 *   ipmi NETFN CMD [data HEX...] -> cc CC [HEX...]  |  -> noanswer
 *   REPLY: pass [HEX...] [claim N] | fail | noanswer
 *
 * Every statement but dot, skarn and ipmi may appear once. dot, skarn and
 * ipmi lines with the same left-hand side form a sequence, replayed in file
 * order, its last reply repeating.
 */

#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "Backend.h"

namespace NQORVTAVIX20 {
namespace mgmtdriver {

struct TProfileReply {
  enum EKind { ePass, eFail, eNoAnswer };
  EKind kind = eNoAnswer;
  std::vector<unsigned char> bytes;
  long long claim = -1;
};

struct TProfileDot {
  int instance = -1; // -1: "*"
  unsigned char type = 0;
  std::vector<unsigned char> path;
  bool hasData = false;
  std::vector<unsigned char> data;
  std::vector<TProfileReply> replies; // the sequence, at least one
};

struct TProfileSkarn {
  unsigned char cmd = 0;
  std::vector<TProfileReply> replies;
};

struct TProfileIPMIAnswer {
  bool answered = false;
  unsigned char completionCode = 0;
  std::vector<unsigned char> data;
};

struct TProfileIPMI {
  unsigned char netFn = 0;
  unsigned char cmd = 0;
  std::vector<unsigned char> prefix; // request data prefix ("data" bytes)
  std::vector<TProfileIPMIAnswer> answers;
};

struct TMachineProfileData {
  std::string origin;                                   // the first comment: "synthetic" or "recorded <date>"
  bool probes[5] = {false, false, false, false, false}; // indexed by EProbe
  bool ipmiDriver = false;
  int instances = 0;
  unsigned char boxId = 0xFF;
  bool dotList = false;
  std::vector<TComponentCount> components;
  std::vector<TProfileDot> dots;
  std::vector<TProfileSkarn> skarns;
  std::vector<TProfileIPMI> ipmis;
};

// Parses `text`; false with "profile <path> line <n>: <reason>" in `error`.
// Each line costs a few map look-ups, so a profile of n lines loads in
// O(n log n) whatever its statements.
bool ParseMachineProfile(const std::string& text, const std::string& path, TMachineProfileData& profile,
                         std::string& error);

// What identifies a dot, skarn or ipmi sequence: two lines with equal keys
// belong to one sequence.
using TDotKey = std::tuple<int, unsigned char, std::vector<unsigned char>, bool, std::vector<unsigned char>>;
using TIPMIKey = std::tuple<unsigned char, unsigned char, std::vector<unsigned char>>;
TDotKey DotKey(const TProfileDot& dot);
TIPMIKey IPMIKey(const TProfileIPMI& ipmi);

// The sequences of a parsed profile keyed for replay, so a request finds
// its sequence in a few look-ups instead of a scan of every line. Indices
// are into the profile's dots, skarns and ipmis; -1 is "no such line".
class TProfileIndex {
public:
  explicit TProfileIndex(const TMachineProfileData& profile);

  // An exact instance beats "*"; among those, a line that names the data
  // beats one that does not.
  int FindDot(int instance, unsigned char type, const std::vector<unsigned char>& path,
              const std::vector<unsigned char>& data) const;
  int FindSkarn(unsigned char cmd) const;
  // The line with the longest data prefix the request's data begins with.
  int FindIPMI(unsigned char netFn, unsigned char cmd, const std::vector<unsigned char>& data) const;

private:
  struct TIPMICommand {
    std::map<std::vector<unsigned char>, int> byPrefix;
    std::set<size_t> prefixLengths;
  };
  std::map<TDotKey, int> fDots;
  std::map<unsigned char, int> fSkarns;
  std::map<std::pair<unsigned char, unsigned char>, TIPMICommand> fIPMIs;
};

} // namespace mgmtdriver
} // namespace NQORVTAVIX20
