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
// in every snapshot:   Class.K1="v1",K2="v2"
//  - keys sorted by name in byte order; no namespace;
//  - every value quoted whatever its type, with \ and " escaped by a \;
//  - a null value is empty text; a reference-valued key is the path text of
//    the reference it holds, quoted and escaped like any other value; inside
//    that text a reference key of its own stands in parentheses, unquoted:
//      Class.K="Inner.J=(Deepest.L=\"v\")"
//    so that the text grows with what it names, and a reference whose keys
//    hold no reference reads the same either way;
//  - a class without key bindings gives just "Class".
// A key name given twice keeps its first value.
class TAVIXCORE_EXPORT TCIMReference {
public:
  TCIMReference();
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
  void SetClassName(const std::string& name) { fClassName = name; }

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

  std::string GetPath() const;
  // Parses path text back into a reference (values come back as strings,
  // quoted nested paths as strings too, those in parentheses as references
  // of strings; the namespace retypes them from the class). Malformed text,
  // and parentheses nested kMaxPathDepth deep, throw status 9.
  static TCIMReference ParsePath(const std::string& path);
  // The parse recurses once per level of parentheses; the model needs a few.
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
  void AppendPath(std::string& out, bool nested) const;
  static TCIMReference ParseAt(const std::string& path, size_t& pos, unsigned int depth);

  std::string fClassName;
  std::vector<std::pair<std::string, TCIMValue>> fKeys; // sorted by name (special members out of line)
  boost::weak_ptr<ICIMNamespace> fNamespace;
};

} // namespace NQORVTAVIX20
