// The comparison rules file (deltaspec.xml): which classes are compared,
// which of their properties, and which key properties are left out when
// instances of two snapshots are matched.
#include <cstdio>
#include <memory>
#include <new>
#include <sstream>
#include <tavixcore/DisplayText.h>
#include <tavixcore/FileIO.h>
#include <tavixcore/Logger.h>
#include <tavixcore/OSSpecific.h>
#include <tavixcore/RootObject.h>
#include <tavixcore/TAVIXException.h>
#include "DiffSaxReader.h"

namespace NQORVTAVIX20 {

namespace {

// Also the source of the figure in the refusal: 104857600 >> 20 gives 100.
const uint64_t kMaxSpecFileSize = 104857600; // 100 MiB

void LogError(const std::string& text) { TRootObject::GetCoreLogger()->WriteLog(ILogger::eError, text); }

// Separates a name the schema lacks, which is a mistake in the rules file, from other lookup
// failures, which keep their own status.
bool IsNotFound(const TTAVIXException& e) { return e.GetCode() == TTAVIXStatusCode::eStatusNotFound; }

} // namespace

typedef TCIMDiffEngine::TDiffSaxReader TReader;
typedef std::map<std::string, std::string> TAttributes;

// The default for states with nothing to finish, such as the two lists: each push at a start tag
// is undone at its end tag, which makes the enclosing element's state current again.
void TReader::TParseState::EndElement(TDiffSaxReader& reader, std::string&) { reader.Pop(); }

// Collects the text of one value element as a property name. Clearing fText in the constructor
// drops the white space and other text gathered since the last value, which would otherwise become
// part of the name.
class TReader::TStateValue : public TReader::TParseState {
public:
  TStateValue(TDiffSaxReader& reader, TCIMDiffEngine::propType type) : fType(type) { reader.fText.clear(); }

  void EndElement(TDiffSaxReader& reader, std::string&) override {
    fPropertyName = reader.fText;
    reader.fText.clear();
    // The declaration itself is not used; the lookup only has to succeed. The class was already
    // found in the schema by TStateClass::HandleAttrs, before any of its lists could open.
    try {
      reader.fSchema->GetClass(reader.fClassRules->fClassName, TContextMap())
          ->GetPropertyDecl(fPropertyName, TContextMap());
    } catch (const TTAVIXException& e) {
      if (!IsNotFound(e))
        throw TTAVIXException(e.GetCode());
      reader.Fail("Invalid property \"" + fPropertyName + "\" specified on line " + reader.LineText() + "\n",
                  "class " + QuotedName(reader.fClassRules->fClassName) + " has no property " +
                      QuotedName(fPropertyName));
    }
    // insert keeps the first entry for a name: one given in an includelist and again in a later
    // excludelist of the same class stays INCLUDE.
    reader.fClassRules->fProperties.insert(std::make_pair(fPropertyName, fType));
    reader.Pop();
  }

  std::string fPropertyName;
  TCIMDiffEngine::propType fType;
};

// The enclosing list alone decides the type of its values, so it is handed to TStateValue here;
// TStateExcludeList differs only in that type.
class TReader::TStateIncludeList : public TReader::TParseState {
public:
  void StartElement(TDiffSaxReader& reader, std::string& name, TAttributes& attributes) override {
    if (name != "value")
      reader.Fail("Unexpected element " + name, "element " + QuotedName(name) + " is not expected in an includelist");
    reader.Push(boost::shared_ptr<TParseState>(new TStateValue(reader, TCIMDiffEngine::INCLUDE)), attributes);
  }
};

class TReader::TStateExcludeList : public TReader::TParseState {
public:
  void StartElement(TDiffSaxReader& reader, std::string& name, TAttributes& attributes) override {
    if (name != "value")
      reader.Fail("Unexpected element " + name, "element " + QuotedName(name) + " is not expected in an excludelist");
    reader.Push(boost::shared_ptr<TParseState>(new TStateValue(reader, TCIMDiffEngine::EXCLUDE)), attributes);
  }
};

// Gathers one class's rules in reader.fClassRules and stores them at the end tag. A single such
// object is enough because a class element accepts only lists as children, so classes cannot nest.
class TReader::TStateClass : public TReader::TParseState {
public:
  void StartElement(TDiffSaxReader& reader, std::string& name, TAttributes& attributes) override {
    if (name == "includelist")
      reader.Push(boost::shared_ptr<TParseState>(new TStateIncludeList()), attributes);
    else if (name == "excludelist")
      reader.Push(boost::shared_ptr<TParseState>(new TStateExcludeList()), attributes);
    else
      reader.Fail("Unexpected element " + name, "element " + QuotedName(name) + " is not expected in a class");
  }

  void EndElement(TDiffSaxReader& reader, std::string&) override {
    // The order matters: updateRuleset reads the entry that addToRuleset stores under this name.
    // Waiting for the end tag ensures that the subclasses receive the complete property lists.
    reader.fRuleset.addToRuleset(fClassName, reader.fClassRules, true);
    reader.fRuleset.updateRuleset(fClassName, reader.fSchema);
    reader.Pop();
  }

  void HandleAttrs(TDiffSaxReader& reader, TAttributes& attributes) override {
    // A fresh object keeps the previous class's properties out. Its default is EXCLUDE, so without
    // a default attribute only the properties in an includelist are marked INCLUDE.
    reader.fClassRules.reset(new TDiffClassRules());
    // The map yields attributes sorted by name, not in file order: default, excludekeys, name. The
    // class name is therefore not known while the others are handled, and its checks have to wait
    // until after the loop.
    for (const std::pair<const std::string, std::string>& attribute : attributes) {
      if (attribute.first == "name") {
        fClassName = attribute.second;
        reader.fClassRules->fClassName = attribute.second;
      } else if (attribute.first == "default") {
        if (attribute.second == "include")
          reader.fClassRules->fDefault = TCIMDiffEngine::INCLUDE;
        else if (attribute.second == "exclude")
          reader.fClassRules->fDefault = TCIMDiffEngine::EXCLUDE;
        else
          reader.Fail("Invalid default specified on line " + reader.LineText() + "\n",
                      "default " + QuotedName(attribute.second) + " is neither include nor exclude");
      } else if (attribute.first == "excludekeys") {
        reader.fClassRules->excludeKeys(attribute.second);
      } else {
        reader.Fail("Unknown parameter specified on line " + reader.LineText() + "\n",
                    "attribute " + QuotedName(attribute.first) + " of a class is not known");
      }
    }
    // Catches both a missing name attribute and an empty one.
    if (fClassName.empty())
      reader.Fail("Class specified on line " + reader.LineText() + "has no name\n", "a class without a name");
    // The schema may report an unknown class by a null pointer or by a not-found exception; both
    // leave found false and end in the same refusal.
    bool found = false;
    try {
      found = static_cast<bool>(reader.fSchema->GetClass(fClassName, TContextMap()));
    } catch (const TTAVIXException& e) {
      if (!IsNotFound(e))
        throw TTAVIXException(e.GetCode());
    }
    if (!found)
      reader.Fail("Class specified on line " + reader.LineText() + " was not found in the schema\n",
                  "class " + QuotedName(fClassName) + " is not in the current snapshot's schema");
  }

  std::string fClassName;
};

class TReader::TStateDTS : public TReader::TParseState {
public:
  void StartElement(TDiffSaxReader& reader, std::string& name, TAttributes& attributes) override {
    if (name != "class")
      reader.Fail("Unexpected element " + name, "element " + QuotedName(name) + " is not expected in DifftoolSpec");
    reader.Push(boost::shared_ptr<TParseState>(new TStateClass()), attributes);
  }

  // The root element's state stays on the stack.
  void EndElement(TDiffSaxReader&, std::string&) override {}

  // A root without attributes is accepted. As strings, "0.9" and "1" pass because they sort before
  // "1.0", while "10" fails at its second character, since '0' sorts after '.'.
  void HandleAttrs(TDiffSaxReader& reader, TAttributes& attributes) override {
    // A byte-wise comparison, not a numeric one: "1.00" and "10" are newer.
    for (const std::pair<const std::string, std::string>& attribute : attributes)
      if (attribute.first != "version" || attribute.second > std::string("1.0"))
        reader.Fail("Unknown TCIMDiffEngineSpec version",
                    attribute.first != "version"
                        ? "attribute " + QuotedName(attribute.first) + " of DifftoolSpec is not known"
                        : "version " + QuotedName(attribute.second) + " is newer than 1.0");
  }
};

// The bottom of the stack, which accepts only the root element. It is never popped, because the
// root's end tag goes to TStateDTS, so fStates.top() stays valid throughout the parse.
class TReader::TStateStart : public TReader::TParseState {
public:
  void StartElement(TDiffSaxReader& reader, std::string& name, TAttributes& attributes) override {
    if (name != "DifftoolSpec")
      reader.Fail("Unexpected element " + name, "the root element is " + QuotedName(name) + ", not DifftoolSpec");
    reader.Push(boost::shared_ptr<TParseState>(new TStateDTS()), attributes);
  }
};

TReader::TDiffSaxReader(boost::shared_ptr<ICIMNamespace> schema) : fSchema(schema) {
  fStates.push(boost::shared_ptr<TParseState>(new TStateStart()));
}

TReader::~TDiffSaxReader() {}

// Attributes are handled before any child element or text arrives, so a state's checks on them
// hold for everything nested in it.
void TReader::Push(boost::shared_ptr<TParseState> state, TAttributes& attributes) {
  fStates.push(state);
  state->HandleAttrs(*this, attributes);
}

std::string TReader::LineText() const {
  std::ostringstream text;
  text << GetCurLine();
  return text.str();
}

void TReader::StartElement(const char* name, TAttributes& attributes) {
  std::string element(name);
  try {
    // The state may be popped while it works; keep it until it returns.
    boost::shared_ptr<TParseState> state = fStates.top();
    state->StartElement(*this, element, attributes);
  } catch (const TTAVIXException& e) {
    // Only the status travels on in the new exception. The explanation for the user, if a state
    // gave one, waits in fReason for ReadSpecFile.
    LogError(std::string("TDiffSaxReader: Thrown exception in StartElement ") + e.what() + " on line " + LineText());
    throw TTAVIXException(e.GetCode());
  }
}

void TReader::EndElement(const char* name) {
  std::string element(name);
  try {
    // This copy keeps the state alive when its EndElement calls Pop, which drops the stack's
    // reference while the method is still running.
    boost::shared_ptr<TParseState> state = fStates.top();
    state->EndElement(*this, element);
  } catch (const TTAVIXException& e) {
    LogError(std::string("TDiffSaxReader: Threw exception in EndElement") + e.what() + " on line " + LineText());
    throw TTAVIXException(e.GetCode());
  }
}

void TReader::processingInstruction(const char*, const char*) {}

// Appends because a parser may deliver one run of text in several pieces. Text outside value
// elements lands here too and is discarded when the next value begins.
void TReader::characters(const char* text, unsigned int length) { fText.append(text, length); }

void TReader::notationDecl(const char*, const char*, const char*) {}

// Reached in two ways: from Fail, with fReason already set, and from the parser itself, with
// fReason still empty.
void TReader::FatalError(const char* message) {
  LogError("Diff-XML Parser line " + LineText() + ":" + message);
  // The parser's own refusals are said as they come.
  if (fReason.empty())
    fReason = "line " + LineText() + ": " + message;
  throw TTAVIXException(TTAVIXStatusCode::eStatusParseError);
}

void TReader::Fail(const std::string& message, const std::string& reason) {
  // Must be set before the call below, or FatalError would fill it with the log wording instead.
  fReason = "line " + LineText() + ": " + reason;
  FatalError(message.c_str());
  throw TTAVIXException(TTAVIXStatusCode::eStatusParseError); // FatalError always throws
}

TCIMDiffEngine::TRuleset TCIMDiffEngine::ReadSpecFile(const std::string& path) {
  std::string buffer;
  TFileReadError error;
  if (!ReadWholeFile(path, static_cast<std::size_t>(kMaxSpecFileSize), buffer, &error)) {
    // A missing or unreadable rules file is a file error like one that
    // cannot be opened.
    if (error.fKind == TFileReadError::eTooLarge)
      throw TRefusal(TTAVIXStatusCode::eStatusParseError, path + ": larger than " +
                                                              std::to_string(kMaxSpecFileSize >> 20) +
                                                              " MiB, the most a rules file may hold");
    throw TRefusal(TTAVIXStatusCode::eStatusFileError, path + ": " + error.Reason());
  }

  // Names are checked against the schema of container 0, the master. The reader is declared
  // outside the try block so that the handler can still ask it for the reason and the line.
  TDiffSaxReader reader(fCompareList[0]);
  std::string refusal;
  try {
    // A plain false becomes an exception, so that both kinds of failure pass through the one
    // handler that builds the user's text.
    if (!ParseDataFile(reader, path, buffer, &refusal))
      throw TTAVIXException(TTAVIXStatusCode::eStatusParseError);
  } catch (const TTAVIXException& e) {
    LogError("Previous error was while parsing file '" + path + "'");
    // Said once, after the comparison's own line: where, and why.
    std::string why = reader.fReason.empty() ? refusal : path + " " + reader.fReason;
    if (why.empty())
      why = path + " line " + reader.LineText() + ": " + e.what();
    throw TRefusal(e.GetCode(), why);
  }
  // The returned copy shares the rules objects through their shared pointers, so they outlive the
  // reader.
  return reader.getRuleset();
}

} // namespace NQORVTAVIX20
