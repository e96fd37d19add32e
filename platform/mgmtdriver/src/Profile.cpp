#include "Profile.h"

#include <climits>
#include <cstring>
#include <stdexcept>

namespace NQORVTAVIX20 {
namespace mgmtdriver {

namespace {

const size_t kMaxLine = 16 * 1024;

// A statement that cannot be read; the parser adds path and line.
struct TBadLine : std::runtime_error {
  explicit TBadLine(const std::string& why) : std::runtime_error(why) {}
};

bool IsDigits(const std::string& s, size_t from, bool hex) {
  if (from >= s.size()) return false;
  for (size_t i = from; i < s.size(); ++i) {
    const char c = s[i];
    const bool ok = (c >= '0' && c <= '9') || (hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
    if (!ok) return false;
  }
  return true;
}

// Decimal or 0x-hexadecimal, optionally negative, within [low, high].
long long Number(const std::string& token, long long low, long long high, const char* what) {
  size_t at = 0;
  bool negative = false;
  if (!token.empty() && token[0] == '-') {
    negative = true;
    at = 1;
  }
  long long value = 0;
  bool hex = token.size() > at + 1 && token[at] == '0' && (token[at + 1] == 'x' || token[at + 1] == 'X');
  if (hex) at += 2;
  if (!IsDigits(token, at, hex) || token.size() - at > 12) {
    throw TBadLine(std::string("bad ") + what + " '" + token + "'");
  }
  value = std::stoll(token.substr(at), nullptr, hex ? 16 : 10);
  if (negative) value = -value;
  if (value < low || value > high) {
    throw TBadLine(std::string(what) + " '" + token + "' out of range " + std::to_string(low) + ".." +
                   std::to_string(high));
  }
  return value;
}

unsigned char HexByte(const std::string& token) {
  if (token.size() != 2 || !IsDigits(token, 0, true)) throw TBadLine("bad byte '" + token + "'");
  return static_cast<unsigned char>(std::stoi(token, nullptr, 16));
}

std::vector<unsigned char> DotPath(const std::string& token) {
  std::vector<unsigned char> path;
  size_t at = 0;
  while (true) {
    const size_t dot = token.find('.', at);
    const std::string part = token.substr(at, dot == std::string::npos ? std::string::npos : dot - at);
    if (part.empty() || part.size() > 3 || !IsDigits(part, 0, false)) {
      throw TBadLine("bad dot path '" + token + "'");
    }
    const int value = std::stoi(part);
    if (value > 255) throw TBadLine("bad dot path '" + token + "'");
    path.push_back(static_cast<unsigned char>(value));
    if (path.size() > 255) throw TBadLine("dot path longer than 255 bytes");
    if (dot == std::string::npos) break;
    at = dot + 1;
  }
  return path;
}

bool Bool(const std::string& token) {
  if (token == "true") return true;
  if (token == "false") return false;
  throw TBadLine("expected true or false, not '" + token + "'");
}

// Reads tokens[at...] as a run of bytes until `stop` (or the end).
std::vector<unsigned char> Bytes(const std::vector<std::string>& tokens, size_t& at, const char* stop) {
  std::vector<unsigned char> bytes;
  while (at < tokens.size() && (!stop || tokens[at] != stop)) bytes.push_back(HexByte(tokens[at++]));
  return bytes;
}

void Expect(const std::vector<std::string>& tokens, size_t at, const char* token) {
  if (at >= tokens.size()) throw TBadLine(std::string("missing '") + token + "'");
  if (tokens[at] != token) throw TBadLine(std::string("expected '") + token + "', not '" + tokens[at] + "'");
}

TProfileReply Reply(const std::vector<std::string>& tokens, size_t at) {
  if (at >= tokens.size()) throw TBadLine("missing reply after '->'");
  TProfileReply reply;
  const std::string& kind = tokens[at++];
  if (kind == "fail" || kind == "noanswer") {
    reply.kind = kind == "fail" ? TProfileReply::eFail : TProfileReply::eNoAnswer;
  } else if (kind == "pass") {
    reply.kind = TProfileReply::ePass;
    reply.bytes = Bytes(tokens, at, "claim");
    if (at < tokens.size()) {
      ++at; // "claim"
      if (at >= tokens.size()) throw TBadLine("missing length after 'claim'");
      reply.claim = Number(tokens[at++], 0, INT_MAX, "claim");
    }
  } else {
    throw TBadLine("expected pass, fail or noanswer, not '" + kind + "'");
  }
  if (at < tokens.size()) throw TBadLine("unexpected '" + tokens[at] + "' after the reply");
  return reply;
}

const char* const kProbeNames[] = {"dotcommand", "spcomm", "skarn", "wdnstop", "zdklibrary"};

class TParser {
public:
  explicit TParser(TMachineProfileData& profile) : fProfile(profile) {}

  // One line without its line end; `comment` the text after its "#".
  void Line(const std::string& line) {
    std::string body = line;
    const size_t hash = body.find('#');
    if (hash != std::string::npos) {
      Comment(body.substr(hash + 1));
      body.erase(hash);
    }
    std::vector<std::string> tokens;
    size_t at = 0;
    while (at < body.size()) {
      while (at < body.size() && (body[at] == ' ' || body[at] == '\t')) ++at;
      size_t end = at;
      while (end < body.size() && body[end] != ' ' && body[end] != '\t') ++end;
      if (end > at) tokens.push_back(body.substr(at, end - at));
      at = end;
    }
    if (!tokens.empty()) Statement(tokens);
  }

  void Finish() {
    if (!fHeader) throw TBadLine("no 'tavix-machine-profile 1' statement");
    if (!fCommentSeen) throw TBadLine("no 'synthetic' or 'recorded <date>' comment");
  }

private:
  void Comment(const std::string& raw) {
    if (fCommentSeen) return;
    fCommentSeen = true;
    size_t from = raw.find_first_not_of(" \t");
    size_t to = raw.find_last_not_of(" \t");
    const std::string text = from == std::string::npos ? std::string() : raw.substr(from, to - from + 1);
    if (text != "synthetic" && !(text.compare(0, 9, "recorded ") == 0 && text.size() > 9)) {
      throw TBadLine("the first comment must be 'synthetic' or 'recorded <date>'");
    }
    fProfile.origin = text;
  }

  void Once(const std::string& name) {
    for (const std::string& seen : fSeen) {
      if (seen == name) throw TBadLine("'" + name + "' given twice");
    }
    fSeen.push_back(name);
  }

  static void Count(const std::vector<std::string>& t, size_t n) {
    if (t.size() < n) throw TBadLine("'" + t[0] + "' needs " + std::to_string(n - 1) + " values");
    if (t.size() > n) throw TBadLine("unexpected '" + t[n] + "'");
  }

  void Statement(const std::vector<std::string>& t) {
    const std::string& verb = t[0];
    if (!fHeader) {
      if (verb != "tavix-machine-profile") throw TBadLine("the first statement must be 'tavix-machine-profile 1'");
      Count(t, 2);
      if (t[1] != "1") throw TBadLine("unsupported profile version '" + t[1] + "'");
      fHeader = true;
      return;
    }
    if (verb == "tavix-machine-profile") {
      throw TBadLine("'tavix-machine-profile' given twice");
    } else if (verb == "probe") {
      Count(t, 3);
      for (int i = 0; i < 5; ++i) {
        if (t[1] == kProbeNames[i]) {
          Once("probe " + t[1]);
          fProfile.probes[i] = Bool(t[2]);
          return;
        }
      }
      throw TBadLine("unknown probe '" + t[1] + "'");
    } else if (verb == "ipmi-driver") {
      Count(t, 2);
      Once(verb);
      if (t[1] != "0" && t[1] != "1") throw TBadLine("expected 0 or 1, not '" + t[1] + "'");
      fProfile.ipmiDriver = t[1] == "1";
    } else if (verb == "instances") {
      Count(t, 2);
      Once(verb);
      fProfile.instances = static_cast<int>(Number(t[1], 0, 255, "instance count"));
    } else if (verb == "box-id") {
      Count(t, 2);
      Once(verb);
      fProfile.boxId = static_cast<unsigned char>(Number(t[1], 0, 255, "box id"));
    } else if (verb == "dotlist") {
      Count(t, 2);
      Once(verb);
      if (t[1] != "ok" && t[1] != "fail") throw TBadLine("expected ok or fail, not '" + t[1] + "'");
      fProfile.dotList = t[1] == "ok";
    } else if (verb == "component") {
      Count(t, 3);
      const std::vector<unsigned char> path = DotPath(t[1]);
      if (path.size() != 3) throw TBadLine("a component path has 3 bytes, not '" + t[1] + "'");
      TComponentCount entry;
      std::memcpy(entry.path, path.data(), 3);
      entry.count = static_cast<short>(Number(t[2], -1, 32767, "component count"));
      for (const TComponentCount& c : fProfile.components) {
        if (std::memcmp(c.path, entry.path, 3) == 0) throw TBadLine("component '" + t[1] + "' given twice");
      }
      fProfile.components.push_back(entry);
    } else if (verb == "dot") {
      Dot(t);
    } else if (verb == "skarn") {
      if (t.size() < 2) throw TBadLine("'skarn' needs a command");
      const unsigned char cmd = static_cast<unsigned char>(Number(t[1], 0, 255, "command"));
      Expect(t, 2, "->");
      TProfileReply reply = Reply(t, 3);
      for (TProfileSkarn& s : fProfile.skarns) {
        if (s.cmd == cmd) {
          s.replies.push_back(reply);
          return;
        }
      }
      TProfileSkarn entry;
      entry.cmd = cmd;
      entry.replies.push_back(reply);
      fProfile.skarns.push_back(entry);
    } else if (verb == "ipmi") {
      Ipmi(t);
    } else {
      throw TBadLine("unknown statement '" + verb + "'");
    }
  }

  void Dot(const std::vector<std::string>& t) {
    if (t.size() < 4) throw TBadLine("'dot' needs instance, type and path");
    TProfileDot entry;
    entry.instance = t[1] == "*" ? -1 : static_cast<int>(Number(t[1], 0, 255, "instance"));
    entry.type = static_cast<unsigned char>(Number(t[2], 0, 255, "command type"));
    entry.path = DotPath(t[3]);
    size_t at = 4;
    if (at < t.size() && t[at] == "data") {
      entry.hasData = true;
      ++at;
      entry.data = Bytes(t, at, "->");
      if (entry.data.size() > 255) throw TBadLine("dot data longer than 255 bytes");
    }
    Expect(t, at, "->");
    TProfileReply reply = Reply(t, at + 1);
    for (TProfileDot& d : fProfile.dots) {
      if (d.instance == entry.instance && d.type == entry.type && d.path == entry.path &&
          d.hasData == entry.hasData && d.data == entry.data) {
        d.replies.push_back(reply);
        return;
      }
    }
    entry.replies.push_back(reply);
    fProfile.dots.push_back(entry);
  }

  void Ipmi(const std::vector<std::string>& t) {
    if (t.size() < 3) throw TBadLine("'ipmi' needs network function and command");
    TProfileIPMI entry;
    entry.netFn = static_cast<unsigned char>(Number(t[1], 0, 255, "network function"));
    entry.cmd = static_cast<unsigned char>(Number(t[2], 0, 255, "command"));
    size_t at = 3;
    if (at < t.size() && t[at] == "data") {
      ++at;
      entry.prefix = Bytes(t, at, "->");
    }
    Expect(t, at, "->");
    ++at;
    TProfileIPMIAnswer answer;
    if (at >= t.size()) throw TBadLine("missing reply after '->'");
    if (t[at] == "noanswer") {
      if (at + 1 < t.size()) throw TBadLine("unexpected '" + t[at + 1] + "' after the reply");
    } else if (t[at] == "cc") {
      if (at + 1 >= t.size()) throw TBadLine("missing completion code after 'cc'");
      answer.answered = true;
      answer.completionCode = static_cast<unsigned char>(Number(t[at + 1], 0, 255, "completion code"));
      at += 2;
      answer.data = Bytes(t, at, nullptr);
    } else {
      throw TBadLine("expected cc or noanswer, not '" + t[at] + "'");
    }
    for (TProfileIPMI& i : fProfile.ipmis) {
      if (i.netFn == entry.netFn && i.cmd == entry.cmd && i.prefix == entry.prefix) {
        i.answers.push_back(answer);
        return;
      }
    }
    entry.answers.push_back(answer);
    fProfile.ipmis.push_back(entry);
  }

  TMachineProfileData& fProfile;
  bool fHeader = false;
  bool fCommentSeen = false;
  std::vector<std::string> fSeen;
};

} // namespace

bool ParseMachineProfile(const std::string& text, const std::string& path, TMachineProfileData& profile,
                         std::string& error) {
  profile = TMachineProfileData();
  TParser parser(profile);
  size_t lineNumber = 0;
  size_t at = 0;
  try {
    while (at < text.size()) {
      ++lineNumber;
      size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(at, end - at);
      at = end + 1;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.size() > kMaxLine) throw TBadLine("line longer than 16384 bytes");
      for (unsigned char c : line) {
        if ((c < 0x20 && c != '\t') || c > 0x7E) throw TBadLine("not a printable ASCII line");
      }
      parser.Line(line);
    }
    if (lineNumber == 0) lineNumber = 1;
    parser.Finish();
  } catch (const TBadLine& bad) {
    error = "profile " + path + " line " + std::to_string(lineNumber) + ": " + bad.what();
    profile = TMachineProfileData();
    return false;
  }
  return true;
}

} // namespace mgmtdriver
} // namespace NQORVTAVIX20
