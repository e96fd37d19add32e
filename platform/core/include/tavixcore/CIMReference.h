#pragma once
#include <tavixcore/Export.h>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>
#include <boost/function.hpp>
#include <tavixcore/Fwd.h>

namespace NQORVTAVIX20 {

// A reference: a class name plus key bindings naming one instance.
//
// Path text (GetPath) is canonical so the same instance gives the same text
// in every snapshot, and ParsePath reads exactly that text:
//   path    := name [ '.' binding { ',' binding } ]
//   binding := name '=' ( '"' { byte but " and \ | '\"' | '\\' } '"' | '(' path ')' )
//   name    := one or more bytes, none of them a blank, a control byte, DEL
//              or one of  . , = " \ ( )
//  - keys sorted by name in byte order; no namespace;
//  - a key that holds a reference is the path text of that reference in
//    parentheses, at every level, so the text grows with what it names:
//      Class.K=(Inner.J=(Deepest.L="v"),M="w")
//  - every other value is quoted whatever its type, with \ and " escaped by
//    a \; a null value is empty text;
//  - a class without key bindings gives just "Class".
// A key name given twice keeps its first value.
//
// Names are checked where they are given: a class or key name that the
// grammar cannot hold, a key holding a reference without a class, and a
// reference key that would nest more than kMaxPathDepth references throw
// status 3. So every reference with a class prints a text that ParsePath
// reads back to an equal reference. (A reference made without a class has
// none until SetClassName or SetClass gives it one; its text does not parse.)
//
// Files written by earlier versions kept the reference keys of the outermost
// level quoted and escaped, the deeper ones already in parentheses:
//      Class.K="Inner.J=(Deepest.L=\"v\"),M=\"w\""
// That is a quoted value of the grammar: ParsePath reads it as a string
// holding the key's path text, and a namespace types it back into a
// reference from the class's key declaration, as it types every quoted
// value, so those texts name the same instance as before.
class TAVIXCORE_EXPORT TCIMReference {
public:
  TCIMReference();
  // The class names, here and below, are checked (status 3, see above).
  explicit TCIMReference(const std::string& className);
  // Bound to the namespace the reference was made in; held weakly.
  TCIMReference(const std::string& className, const boost::shared_ptr<ICIMNamespace>& ns);
  // Bound to a namespace (may be empty) with the given key bindings; the
  // class name is set afterwards (SetClassName or SetClass).
  TCIMReference(const boost::shared_ptr<ICIMNamespace>& ns, const std::map<std::string, TCIMValue>& keyBindings);
  TCIMReference(const TCIMReference&);
  TCIMReference(TCIMReference&&) noexcept;
  TCIMReference& operator=(const TCIMReference&);
  TCIMReference& operator=(TCIMReference&&) noexcept;
  ~TCIMReference();

  const std::string& GetClassName() const { return fClassName; }
  void SetClassName(const std::string& name);

  // Checks the name, and a reference value for its class and nesting.
  void AddKeyValue(const std::string& name, const TCIMValue& value);
  // Calls back with (name, value) in name order until the callback returns false.
  void EnumerateKeyBindings(const boost::function<bool(const std::string&, const TCIMValue&)>& cb) const;
  // The same, handing each binding over as one (name, value) pair.
  void EnumerateKeyBindings(const boost::function<bool(std::pair<std::string, TCIMValue>)>& cb) const;
  // Any other callable: takes (name, value) or one pair, whichever it accepts.
  template <class F> void EnumerateKeyBindings(const F& cb) const {
    typedef typename std::decay<F>::type TFunctor;
    if constexpr (std::is_invocable<TFunctor&, const std::string&, const TCIMValue&>::value)
      EnumerateKeyBindings(boost::function<bool(const std::string&, const TCIMValue&)>(cb));
    else
      EnumerateKeyBindings(boost::function<bool(std::pair<std::string, TCIMValue>)>(cb));
  }
  // The bound value of a key, null when there is no such key (exact name).
  bool HasKey(const std::string& name) const;
  const TCIMValue& GetKeyValue(const std::string& name) const; // throws 15 when absent
  size_t GetKeyCount() const;

  // True when path text can hold the class or key name (the grammar above).
  static bool IsName(const std::string& name);

  std::string GetPath() const;
  // Parses path text back into a reference (quoted values come back as
  // strings, those in parentheses as references; the namespace retypes them
  // from the class). Malformed text, and parentheses nested kMaxPathDepth
  // deep, throw status 9.
  static TCIMReference ParsePath(const std::string& path);
  // At most this many references in a chain of reference keys, the
  // outermost one included: printing and parsing recurse once per level, and
  // the model needs a few.
  static const unsigned int kMaxPathDepth = 32;

  void SetNamespace(const boost::shared_ptr<ICIMNamespace>& ns) { fNamespace = ns; }
  boost::shared_ptr<ICIMNamespace> GetNamespace() const { return fNamespace.lock(); }
  // Resolves the class through the namespace the reference is bound to;
  // throws 15 when unbound or when the namespace has no such class.
  boost::shared_ptr<ICIMClass> GetClass() const;
  // Takes the class's name, and its namespace when the reference has none
  // (or its namespace is gone); an empty class throws 3.
  void SetClass(const boost::shared_ptr<ICIMClass>& cls);

  // Equal when the canonical paths are equal.
  bool operator==(const TCIMReference& other) const;
  bool operator!=(const TCIMReference& other) const { return !(*this == other); }
  bool operator<(const TCIMReference& other) const;

private:
  void AppendPath(std::string& out) const;
  static TCIMReference ParseAt(const std::string& path, size_t& pos, unsigned int depth);

  std::string fClassName;
  std::vector<std::pair<std::string, TCIMValue>> fKeys; // sorted by name (special members out of line)
  boost::weak_ptr<ICIMNamespace> fNamespace;
  unsigned int fNesting; // references below this one in its longest chain of reference keys
};

} // namespace NQORVTAVIX20
