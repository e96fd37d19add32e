#pragma once
// The rules-file parser: a state machine with one state per open element.
#include <map>
#include <stack>
#include <string>
#include <boost/shared_ptr.hpp>
#include "DiffEngine.h"
#include <saxreader/SaxReader.h>
#include <tavixcore/TAVIXException.h>

namespace NQORVTAVIX20 {

// A class nested in an exported one is exported with it unless it says
// otherwise; the parser is the engine's own business.
class __attribute__((visibility("hidden"))) TCIMDiffEngine::TDiffSaxReader : public TSaxReader {
public:
  class TParseState {
  public:
    virtual ~TParseState() {}
    virtual void StartElement(TDiffSaxReader&, std::string&, std::map<std::string, std::string>&) {}
    virtual void EndElement(TDiffSaxReader& reader, std::string&);
    virtual void HandleAttrs(TDiffSaxReader&, std::map<std::string, std::string>&) {}
  };
  class TStateStart;
  class TStateDTS;
  class TStateClass;
  class TStateIncludeList;
  class TStateExcludeList;
  class TStateValue;

  explicit TDiffSaxReader(boost::shared_ptr<ICIMNamespace> schema);
  ~TDiffSaxReader() override;

  TRuleset getRuleset() const { return fRuleset; }

  void StartElement(const char* name, std::map<std::string, std::string>& attributes) override;
  void EndElement(const char* name) override;
  void processingInstruction(const char* target, const char* data) override;
  void characters(const char* text, unsigned int length) override;
  void notationDecl(const char* name, const char* publicId, const char* systemId) override;
  // Logs the message with the line and ends the parse with status 9.
  [[noreturn]] void FatalError(const char* message) override;

  // Pushes the state and hands it the element's attributes.
  void Push(boost::shared_ptr<TParseState> state, std::map<std::string, std::string>& attributes);
  void Pop() { fStates.pop(); }
  // Every error of the states goes through FatalError, so the first one
  // ends the parse: `message` for the log, `reason` for the user.
  [[noreturn]] void Fail(const std::string& message, const std::string& reason);
  std::string LineText() const;

  TRuleset fRuleset;
  boost::shared_ptr<TDiffClassRules> fClassRules;
  std::stack<boost::shared_ptr<TParseState>> fStates;
  std::string fText;
  boost::shared_ptr<ICIMNamespace> fSchema;
  // Why the parse ended, as the user is told it: "line 54: ...".
  std::string fReason;
};

} // namespace NQORVTAVIX20
