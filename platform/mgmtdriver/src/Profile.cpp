/*
 * Turns the text of a machine profile into a TMachineProfileData and finds the sequence that
 * answers a request. ParseMachineProfile cuts the text into lines and feeds them in order to one
 * TParser, which splits them into tokens, dispatches on the first and fills the profile; Finish
 * must follow the last line. Helpers report bad input by throwing TBadLine, which becomes the
 * error text. The parser and TProfileIndex both use DotKey and IPMIKey, so lines merged while
 * parsing are found under the same key at replay.
 */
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
  // Nothing left after from counts as not a number, which is how Number rejects a lone "-" or
  // "0x".
  if (from >= s.size())
    return false;
  for (size_t i = from; i < s.size(); ++i) {
    const char c = s[i];
    const bool ok = (c >= '0' && c <= '9') || (hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
    if (!ok)
      return false;
  }
  return true;
}

// A digit IsDigits accepted.
int DigitValue(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  return c - 'A' + 10;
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
  // For "-0x10", at moves past the sign to 1 and past the prefix to 3; the digits 10 then give 16,
  // negated to -16.
  bool hex = token.size() > at + 1 && token[at] == '0' && (token[at + 1] == 'x' || token[at + 1] == 'X');
  if (hex)
    at += 2;
  // The limit counts digits after sign and prefix, leading zeros included. Even twelve hexadecimal
  // digits stay below 2^48.
  if (!IsDigits(token, at, hex) || token.size() - at > 12) {
    throw TBadLine(std::string("bad ") + what + " '" + token + "'");
  }
  // At most 12 digits: no overflow.
  for (size_t i = at; i < token.size(); ++i)
    value = value * (hex ? 16 : 10) + DigitValue(token[i]);
  if (negative)
    value = -value;
  // The range is tested after the sign is applied, so "-1" passes where low is -1 and fails where
  // low is 0.
  if (value < low || value > high) {
    throw TBadLine(std::string(what) + " '" + token + "' out of range " + std::to_string(low) + ".." +
                   std::to_string(high));
  }
  return value;
}

unsigned char HexByte(const std::string& token) {
  // Exactly two digits and no prefix: "7f" gives 7 * 16 + 15 = 127, while "7" and "0x7" are
  // refused.
  if (token.size() != 2 || !IsDigits(token, 0, true))
    throw TBadLine("bad byte '" + token + "'");
  return static_cast<unsigned char>(DigitValue(token[0]) * 16 + DigitValue(token[1]));
}

std::vector<unsigned char> DotPath(const std::string& token) {
  std::vector<unsigned char> path;
  size_t at = 0;
  while (true) {
    const size_t dot = token.find('.', at);
    const std::string part = token.substr(at, dot == std::string::npos ? std::string::npos : dot - at);
    // The empty test rejects "4..9" and a leading or trailing dot. The limit of three digits keeps
    // std::stoi within int, so it cannot throw an exception that ParseMachineProfile does not
    // catch.
    if (part.empty() || part.size() > 3 || !IsDigits(part, 0, false)) {
      throw TBadLine("bad dot path '" + token + "'");
    }
    const int value = std::stoi(part);
    if (value > 255)
      throw TBadLine("bad dot path '" + token + "'");
    path.push_back(static_cast<unsigned char>(value));
    if (path.size() > 255)
      throw TBadLine("dot path longer than 255 bytes");
    if (dot == std::string::npos)
      break;
    // For a token that ends in a dot, at now equals its size. substr still accepts that and
    // returns an empty part, which the next pass rejects.
    at = dot + 1;
  }
  return path;
}

bool Bool(const std::string& token) {
  if (token == "true")
    return true;
  if (token == "false")
    return false;
  throw TBadLine("expected true or false, not '" + token + "'");
}

// Reads tokens[at...] as a run of bytes until `stop` (or the end).
std::vector<unsigned char> Bytes(const std::vector<std::string>& tokens, size_t& at, const char* stop) {
  std::vector<unsigned char> bytes;
  // at is the caller's own position: it ends on the stop token, which is not consumed, or past the
  // last token. Callers must check which of the two happened.
  while (at < tokens.size() && (!stop || tokens[at] != stop))
    bytes.push_back(HexByte(tokens[at++]));
  return bytes;
}

void Expect(const std::vector<std::string>& tokens, size_t at, const char* token) {
  // Checks one token without moving past it, so callers step over it themselves.
  if (at >= tokens.size())
    throw TBadLine(std::string("missing '") + token + "'");
  if (tokens[at] != token)
    throw TBadLine(std::string("expected '") + token + "', not '" + tokens[at] + "'");
}

TProfileReply Reply(const std::vector<std::string>& tokens, size_t at) {
  // at is a copy here, so the caller does not learn how far the reply went. Reply must therefore
  // account for the rest of the line, and rejects leftovers at the end.
  if (at >= tokens.size())
    throw TBadLine("missing reply after '->'");
  TProfileReply reply;
  const std::string& kind = tokens[at++];
  if (kind == "fail" || kind == "noanswer") {
    reply.kind = kind == "fail" ? TProfileReply::eFail : TProfileReply::eNoAnswer;
  } else if (kind == "pass") {
    reply.kind = TProfileReply::ePass;
    reply.bytes = Bytes(tokens, at, "claim");
    // Bytes stops at the end or on "claim", so a token still left here is that word. "pass 01 02
    // claim 8" gives two bytes and claim 8; without the word, claim stays -1. The claim is not
    // compared with the number of bytes.
    if (at < tokens.size()) {
      ++at; // "claim"
      if (at >= tokens.size())
        throw TBadLine("missing length after 'claim'");
      reply.claim = Number(tokens[at++], 0, INT_MAX, "claim");
    }
  } else {
    throw TBadLine("expected pass, fail or noanswer, not '" + kind + "'");
  }
  if (at < tokens.size())
    throw TBadLine("unexpected '" + tokens[at] + "' after the reply");
  return reply;
}

// A name's position here is its index in fProfile.probes, so the order has to follow EProbe, and
// the loop in Statement has to cover the same five entries.
const char* const kProbeNames[] = {"dotcommand", "spcomm", "skarn", "wdnstop", "zdklibrary"};

// Keeps what must be remembered between lines: whether header and first comment were seen, which
// statements were used, and where each sequence is stored. It writes straight into the caller's
// profile, so a line that throws can leave earlier results behind for ParseMachineProfile to
// discard.
class TParser {
public:
  explicit TParser(TMachineProfileData& profile) : fProfile(profile) {}

  // One line without its line end; `comment` the text after its "#".
  void Line(const std::string& line) {
    std::string body = line;
    // A "#" cuts the line wherever it stands, even inside a token. The comment is handled before
    // the statement, so "tavix-machine-profile 1 # synthetic" satisfies both opening rules on one
    // line.
    const size_t hash = body.find('#');
    if (hash != std::string::npos) {
      Comment(body.substr(hash + 1));
      body.erase(hash);
    }
    std::vector<std::string> tokens;
    size_t at = 0;
    while (at < body.size()) {
      while (at < body.size() && (body[at] == ' ' || body[at] == '\t'))
        ++at;
      size_t end = at;
      while (end < body.size() && body[end] != ' ' && body[end] != '\t')
        ++end;
      // Trailing blanks leave end equal to at, which must not add an empty token; Statement relies
      // on t[0] being a real word.
      if (end > at)
        tokens.push_back(body.substr(at, end - at));
      at = end;
    }
    if (!tokens.empty())
      Statement(tokens);
  }

  void Finish() {
    // A missing header or comment shows only once all lines are read, for instance in a text of
    // blank lines.
    if (!fHeader)
      throw TBadLine("no 'tavix-machine-profile 1' statement");
    if (!fCommentSeen)
      throw TBadLine("no 'synthetic' or 'recorded <date>' comment");
  }

private:
  void Comment(const std::string& raw) {
    // Just the first comment is held to the required form; later ones may say anything.
    if (fCommentSeen)
      return;
    fCommentSeen = true;
    size_t from = raw.find_first_not_of(" \t");
    size_t to = raw.find_last_not_of(" \t");
    const std::string text = from == std::string::npos ? std::string() : raw.substr(from, to - from + 1);
    // The text is already trimmed, so a bare "recorded" fails. Whatever follows "recorded " is
    // accepted and stored as it stands.
    if (text != "synthetic" && !(text.compare(0, 9, "recorded ") == 0 && text.size() > 9)) {
      throw TBadLine("the first comment must be 'synthetic' or 'recorded <date>'");
    }
    fProfile.origin = text;
  }

  void Once(const std::string& name) {
    // insert reports false in second when the name was already in the set, so one call both tests
    // and records it.
    if (!fSeen.insert(name).second)
      throw TBadLine("'" + name + "' given twice");
  }

  static void Count(const std::vector<std::string>& t, size_t n) {
    // n counts the verb itself, hence n - 1 in the message; t[n] is the first surplus token.
    if (t.size() < n)
      throw TBadLine("'" + t[0] + "' needs " + std::to_string(n - 1) + " values");
    if (t.size() > n)
      throw TBadLine("unexpected '" + t[n] + "'");
  }

  void Statement(const std::vector<std::string>& t) {
    const std::string& verb = t[0];
    if (!fHeader) {
      if (verb != "tavix-machine-profile")
        throw TBadLine("the first statement must be 'tavix-machine-profile 1'");
      Count(t, 2);
      if (t[1] != "1")
        throw TBadLine("unsupported profile version '" + t[1] + "'");
      fHeader = true;
      return;
    }
    if (verb == "tavix-machine-profile") {
      throw TBadLine("'tavix-machine-profile' given twice");
    } else if (verb == "probe") {
      Count(t, 3);
      for (int i = 0; i < 5; ++i) {
        if (t[1] == kProbeNames[i]) {
          // The probe's name is part of the key, so five lines for different probes pass and a
          // second line for the same probe fails.
          Once("probe " + t[1]);
          fProfile.probes[i] = Bool(t[2]);
          return;
        }
      }
      throw TBadLine("unknown probe '" + t[1] + "'");
    } else if (verb == "ipmi-driver") {
      Count(t, 2);
      Once(verb);
      if (t[1] != "0" && t[1] != "1")
        throw TBadLine("expected 0 or 1, not '" + t[1] + "'");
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
      if (t[1] != "ok" && t[1] != "fail")
        throw TBadLine("expected ok or fail, not '" + t[1] + "'");
      fProfile.dotList = t[1] == "ok";
    } else if (verb == "component") {
      Count(t, 3);
      const std::vector<unsigned char> path = DotPath(t[1]);
      if (path.size() != 3)
        throw TBadLine("a component path has 3 bytes, not '" + t[1] + "'");
      TComponentCount entry;
      std::memcpy(entry.path, path.data(), 3);
      entry.count = static_cast<short>(Number(t[2], -1, 32767, "component count"));
      // Packs the three path bytes into one number, so 4.9.3 becomes 0x040903 and different paths
      // cannot collide.
      const unsigned long key = (static_cast<unsigned long>(entry.path[0]) << 16) |
                                (static_cast<unsigned long>(entry.path[1]) << 8) | entry.path[2];
      if (!fComponents.insert(key).second)
        throw TBadLine("component '" + t[1] + "' given twice");
      fProfile.components.push_back(entry);
    } else if (verb == "dot") {
      Dot(t);
    } else if (verb == "skarn") {
      if (t.size() < 2)
        throw TBadLine("'skarn' needs a command");
      const unsigned char cmd = static_cast<unsigned char>(Number(t[1], 0, 255, "command"));
      Expect(t, 2, "->");
      TProfileReply reply = Reply(t, 3);
      // The current size is the index the new entry will get if it is appended below. If the
      // command is already known, emplace changes nothing and returns the earlier position, whose
      // sequence gets this reply at its end.
      const auto known = fSkarns.emplace(cmd, fProfile.skarns.size());
      if (!known.second) {
        fProfile.skarns[known.first->second].replies.push_back(std::move(reply));
        return;
      }
      TProfileSkarn entry;
      entry.cmd = cmd;
      entry.replies.push_back(std::move(reply));
      fProfile.skarns.push_back(std::move(entry));
    } else if (verb == "ipmi") {
      Ipmi(t);
    } else {
      throw TBadLine("unknown statement '" + verb + "'");
    }
  }

  void Dot(const std::vector<std::string>& t) {
    if (t.size() < 4)
      throw TBadLine("'dot' needs instance, type and path");
    TProfileDot entry;
    // "*" is stored as -1, a value the range 0..255 keeps a numbered instance from taking.
    entry.instance = t[1] == "*" ? -1 : static_cast<int>(Number(t[1], 0, 255, "instance"));
    entry.type = static_cast<unsigned char>(Number(t[2], 0, 255, "command type"));
    entry.path = DotPath(t[3]);
    size_t at = 4;
    if (at < t.size() && t[at] == "data") {
      // "data ->" with no bytes still sets hasData. Such a line matches only requests with empty
      // data, whereas a line without "data" matches whatever data the request carries.
      entry.hasData = true;
      ++at;
      entry.data = Bytes(t, at, "->");
      if (entry.data.size() > 255)
        throw TBadLine("dot data longer than 255 bytes");
    }
    Expect(t, at, "->");
    TProfileReply reply = Reply(t, at + 1);
    // The key holds copies of the entry's fields, so it stays intact when entry is moved into the
    // profile below.
    const auto known = fDots.emplace(DotKey(entry), fProfile.dots.size());
    if (!known.second) {
      fProfile.dots[known.first->second].replies.push_back(std::move(reply));
      return;
    }
    entry.replies.push_back(std::move(reply));
    fProfile.dots.push_back(std::move(entry));
  }

  void Ipmi(const std::vector<std::string>& t) {
    if (t.size() < 3)
      throw TBadLine("'ipmi' needs network function and command");
    TProfileIPMI entry;
    entry.netFn = static_cast<unsigned char>(Number(t[1], 0, 255, "network function"));
    entry.cmd = static_cast<unsigned char>(Number(t[2], 0, 255, "command"));
    size_t at = 3;
    if (at < t.size() && t[at] == "data") {
      ++at;
      // No flag records the word "data" here: "data ->" and a line without it both give an empty
      // prefix, and so share one sequence.
      entry.prefix = Bytes(t, at, "->");
    }
    Expect(t, at, "->");
    ++at;
    TProfileIPMIAnswer answer;
    if (at >= t.size())
      throw TBadLine("missing reply after '->'");
    // Nothing is set for "noanswer", since a new TProfileIPMIAnswer already has answered false.
    if (t[at] == "noanswer") {
      if (at + 1 < t.size())
        throw TBadLine("unexpected '" + t[at + 1] + "' after the reply");
    } else if (t[at] == "cc") {
      if (at + 1 >= t.size())
        throw TBadLine("missing completion code after 'cc'");
      answer.answered = true;
      // The code is read by Number but the data by HexByte, so in "cc 10 10" the code is 10 and
      // the byte is 16.
      answer.completionCode = static_cast<unsigned char>(Number(t[at + 1], 0, 255, "completion code"));
      at += 2;
      // With no stop token the bytes run to the line's end, so a stray word fails in HexByte and
      // needs no check of its own.
      answer.data = Bytes(t, at, nullptr);
    } else {
      throw TBadLine("expected cc or noanswer, not '" + t[at] + "'");
    }
    const auto known = fIPMIs.emplace(IPMIKey(entry), fProfile.ipmis.size());
    if (!known.second) {
      fProfile.ipmis[known.first->second].answers.push_back(std::move(answer));
      return;
    }
    entry.answers.push_back(std::move(answer));
    fProfile.ipmis.push_back(std::move(entry));
  }

  TMachineProfileData& fProfile;
  bool fHeader = false;
  bool fCommentSeen = false;
  std::set<std::string> fSeen;
  std::set<unsigned long> fComponents;
  // Where each sequence sits in the profile's vectors, which keep file order.
  std::map<TDotKey, size_t> fDots;
  std::map<unsigned char, size_t> fSkarns;
  std::map<TIPMIKey, size_t> fIPMIs;
};

} // namespace

TDotKey DotKey(const TProfileDot& dot) { return TDotKey(dot.instance, dot.type, dot.path, dot.hasData, dot.data); }

TIPMIKey IPMIKey(const TProfileIPMI& ipmi) { return TIPMIKey(ipmi.netFn, ipmi.cmd, ipmi.prefix); }

// Keeps positions, not the profile itself, so results apply to this profile only while its vectors
// keep their order.
TProfileIndex::TProfileIndex(const TMachineProfileData& profile) {
  // The parser merged equal keys, so every key is new here; emplace keeps
  // the first of any a hand-made profile repeats, as a scan would find it.
  for (size_t i = 0; i < profile.dots.size(); ++i)
    fDots.emplace(DotKey(profile.dots[i]), static_cast<int>(i));
  for (size_t i = 0; i < profile.skarns.size(); ++i)
    fSkarns.emplace(profile.skarns[i].cmd, static_cast<int>(i));
  for (size_t i = 0; i < profile.ipmis.size(); ++i) {
    const TProfileIPMI& p = profile.ipmis[i];
    TIPMICommand& command = fIPMIs[std::make_pair(p.netFn, p.cmd)];
    command.byPrefix.emplace(p.prefix, static_cast<int>(i));
    // Being a set, it holds each length once however many prefixes share it, which bounds the
    // tries in FindIPMI.
    command.prefixLengths.insert(p.prefix.size());
  }
}

int TProfileIndex::FindDot(int instance, unsigned char type, const std::vector<unsigned char>& path,
                           const std::vector<unsigned char>& data) const {
  // Must equal what the parser stores for a line without "data": hasData false and an empty
  // vector.
  static const std::vector<unsigned char> kNoData;
  // Best first: this instance with the data, this instance, "*" with the
  // data, "*".
  const TDotKey candidates[] = {TDotKey(instance, type, path, true, data),
                                TDotKey(instance, type, path, false, kNoData), TDotKey(-1, type, path, true, data),
                                TDotKey(-1, type, path, false, kNoData)};
  // For instance 2 with data 01, a line for instance 2 without data wins over a "*" line that
  // names 01.
  for (const TDotKey& key : candidates) {
    const auto found = fDots.find(key);
    if (found != fDots.end())
      return found->second;
  }
  return -1;
}

int TProfileIndex::FindSkarn(unsigned char cmd) const {
  const auto found = fSkarns.find(cmd);
  return found == fSkarns.end() ? -1 : found->second;
}

int TProfileIndex::FindIPMI(unsigned char netFn, unsigned char cmd, const std::vector<unsigned char>& data) const {
  const auto command = fIPMIs.find(std::make_pair(netFn, cmd));
  if (command == fIPMIs.end())
    return -1;
  // Only the prefix lengths the profile uses are tried, longest first.
  for (auto length = command->second.prefixLengths.rbegin(); length != command->second.prefixLengths.rend(); ++length) {
    // Skipping longer prefixes also keeps the range below inside data. With lengths 0 and 2 and
    // data 01 02 03, the prefix 01 02 is tried first, then the empty one, which fits any request.
    if (*length > data.size())
      continue;
    const std::vector<unsigned char> prefix(data.begin(), data.begin() + static_cast<long>(*length));
    const auto found = command->second.byPrefix.find(prefix);
    if (found != command->second.byPrefix.end())
      return found->second;
  }
  return -1;
}

bool ParseMachineProfile(const std::string& text, const std::string& path, TMachineProfileData& profile,
                         std::string& error) {
  // Clears whatever the caller's profile held, so absent statements read as their defaults.
  profile = TMachineProfileData();
  TParser parser(profile);
  size_t lineNumber = 0;
  size_t at = 0;
  try {
    while (at < text.size()) {
      ++lineNumber;
      size_t end = text.find('\n', at);
      if (end == std::string::npos)
        end = text.size();
      std::string line = text.substr(at, end - at);
      // Without a final line feed, at passes the text's size and the loop ends; with one, at
      // equals the size and no extra empty line is counted.
      at = end + 1;
      // Must come before the character test, which would refuse the carriage return of a CRLF line
      // end.
      if (!line.empty() && line.back() == '\r')
        line.pop_back();
      if (line.size() > kMaxLine)
        throw TBadLine("line longer than 16384 bytes");
      // Runs before the line is split at "#", so comments must be printable ASCII too.
      for (unsigned char c : line) {
        if ((c < 0x20 && c != '\t') || c > 0x7E)
          throw TBadLine("not a printable ASCII line");
      }
      parser.Line(line);
    }
    if (lineNumber == 0)
      lineNumber = 1;
    parser.Finish();
  } catch (const TBadLine& bad) {
    error = "profile " + path + " line " + std::to_string(lineNumber) + ": " + bad.what();
    // Drops what earlier lines had filled in, so a failed parse leaves a default profile and not
    // half of one.
    profile = TMachineProfileData();
    return false;
  }
  return true;
}

} // namespace mgmtdriver
} // namespace NQORVTAVIX20
