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

#include <string>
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
  std::string origin; // the first comment: "synthetic" or "recorded <date>"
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
bool ParseMachineProfile(const std::string& text, const std::string& path, TMachineProfileData& profile,
                         std::string& error);

} // namespace mgmtdriver
} // namespace NQORVTAVIX20
