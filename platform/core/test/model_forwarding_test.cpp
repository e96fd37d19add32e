// The bases of the model's decorators: what a decorator leaves alone is
// the inner object's, and refused writes never reach it.
#include <functional>
#include <gtest/gtest.h>
#include <tavixcore/ForwardingModel.h>
#include <tavixcore/Repository.h>
#include <tavixcore/TAVIXException.h>
#include "testing/ModelBuilder.h"
#include "testing/Status.h"

using namespace NQORVTAVIX20;
using namespace tavixtest;

namespace {

// Runs the same writes through both decorator bases, once with eWritesForwarded and once with
// eWritesRefused, over a repository namespace built anew for each case. The two derived classes
// here add only access to the inner object, so what the tests see is the behaviour of the bases.
// Each class write in the table is paired with a probe that looks at the inner class, so a write
// is judged by its effect as well as by its status. StatusOf turns a call into a number, 0 when it
// goes through and the failing status otherwise.
class TShownClass : public TForwardingClass {
public:
  TShownClass(boost::shared_ptr<ICIMClass> inner, EWrites writes) : TForwardingClass(inner, writes) {}
};

// The class base is handed its inner object, but this base is given only the write mode and asks
// for the inner namespace through the Inner() override.
class TShownNamespace : public TForwardingNamespace {
public:
  TShownNamespace(boost::shared_ptr<ICIMNamespace> inner, EWrites writes)
      : TForwardingNamespace(writes), fInner(inner) {}

private:
  boost::shared_ptr<ICIMNamespace> Inner() const override { return fInner; }
  boost::shared_ptr<ICIMNamespace> fInner;
};

const TCIMValue::TCIMType kForwardedUint32(TCIMValue::TCIMType::eUint32);

// The qualifiers are declared before the class; the tests also look up Description and Key among
// them later.
boost::shared_ptr<ICIMNamespace> ForwardedSchema() {
  boost::shared_ptr<ICIMNamespace> ns = TCIMRepository::AllocateNamespace();
  DeclareStandardQualifiers(ns);
  // Size starts as an unset null, so its IsPropagated() is true until something writes it. The
  // SetPropertyValue probe depends on that.
  AddClass(ns, "T_Shown", "", {KeyProp("Name", TCIMValue("")), Prop("Size", TCIMValue::Null(kForwardedUint32))});
  return ns;
}

// One write through the decorator, and whether the inner class shows it.
struct TClassWrite {
  const char* what;
  std::function<void(ICIMClass& shown, ICIMNamespace& ns)> write;
  // Must be false on a fresh ForwardedSchema() and true after the write, because the refused test
  // expects false and the forwarded test true.
  std::function<bool(ICIMClass& inner)> shows;
};

const TClassWrite kForwardedClassWrites[] = {
    {"AddQualifier",
     [](ICIMClass& shown, ICIMNamespace& ns) {
       // The qualifier is allocated from the class in the namespace, so AddQualifier is the one
       // call that goes through the decorator.
       shown.AddQualifier(
           ns.GetClass("T_Shown")->AllocateQualifier(ns.GetQualifierDecl("Description"), TCIMValue("shown")));
     },
     [](ICIMClass& inner) { return bool(inner.LookupQualifier("Description")); }},
    {"AllocatePropertyDecl",
     [](ICIMClass& shown, ICIMNamespace&) { shown.AllocatePropertyDecl("Added", TCIMValue(7u)); },
     [](ICIMClass& inner) { return StatusOf([&] { inner.GetPropertyDecl("Added"); }) == 0; }},
    {"SetPropertyValue", [](ICIMClass& shown, ICIMNamespace&) { shown.SetPropertyValue("Size", TCIMValue(7u)); },
     [](ICIMClass& inner) { return !inner.GetProperty("Size")->IsPropagated(); }},
    {"AllocateMethodDecl", [](ICIMClass& shown, ICIMNamespace&) { shown.AllocateMethodDecl("Run", kForwardedUint32); },
     [](ICIMClass& inner) { return StatusOf([&] { inner.GetMethodDecl("Run"); }) == 0; }},
};

TEST(ForwardingModelTest, ClassReadsAndWritesGoToTheInnerClass) {
  for (const TClassWrite& c : kForwardedClassWrites) {
    SCOPED_TRACE(c.what);
    // Each case gets its own schema, since a forwarded write changes the inner class for good.
    boost::shared_ptr<ICIMNamespace> ns = ForwardedSchema();
    boost::shared_ptr<ICIMClass> inner = ns->GetClass("T_Shown");
    TShownClass shown(inner, eWritesForwarded);
    EXPECT_EQ(0, StatusOf([&] { c.write(shown, *ns); }));
    EXPECT_TRUE(c.shows(*inner));
    // Compares addresses: the decorator must hand out the inner class's own string and not a copy
    // of it.
    EXPECT_EQ(&inner->GetName(), &shown.GetName());
    EXPECT_EQ(inner->GetPropertyDecl("Size"), shown.GetPropertyDecl("Size"));
    EXPECT_EQ(inner->GetNamespace(), shown.GetNamespace());
    EXPECT_TRUE(shown.AllocateInstance());
  }
}

TEST(ForwardingModelTest, RefusedClassWritesAreStatus31AndNeverReachTheInnerClass) {
  for (const TClassWrite& c : kForwardedClassWrites) {
    SCOPED_TRACE(c.what);
    boost::shared_ptr<ICIMNamespace> ns = ForwardedSchema();
    boost::shared_ptr<ICIMClass> inner = ns->GetClass("T_Shown");
    TShownClass shown(inner, eWritesRefused);
    EXPECT_EQ(TTAVIXStatusCode::eStatusNotSupported, StatusOf([&] { c.write(shown, *ns); }));
    // The status alone would not show whether the inner class was changed before the refusal.
    EXPECT_FALSE(c.shows(*inner));
  }
  boost::shared_ptr<ICIMNamespace> ns = ForwardedSchema();
  boost::shared_ptr<ICIMClass> inner = ns->GetClass("T_Shown");
  const TShownClass shown(inner, eWritesRefused);
  // Two views of one decorator: a call through shown can pick only const members, while one
  // through writable prefers the non-const overload where both exist.
  TShownClass& writable = const_cast<TShownClass&>(shown);
  // The table has no probe for these calls, so only their status is checked. Allocating a property
  // declaration or an instance counts as a write here.
  const std::function<void()> others[] = {
      [&] { writable.AddToNamespace(); },
      [&] { writable.RemoveFromNamespace(); },
      [&] { writable.ModifyClass(inner); },
      [&] { shown.AllocatePropertyDecl(inner->GetPropertyDecl("Size")); },
      [&] { writable.AllocateInstance(); },
      [&] { shown.AllocateInstance(boost::shared_ptr<const ICIMInstance>()); },
      [&] { writable.AddAssociationClass(inner); },
  };
  for (const auto& write : others)
    EXPECT_EQ(TTAVIXStatusCode::eStatusNotSupported, StatusOf(write));
  // The reads still answer.
  EXPECT_EQ("T_Shown", shown.GetName());
  // Allocating a qualifier is not treated as a write: it attaches nothing until AddQualifier is
  // called.
  EXPECT_TRUE(bool(shown.AllocateQualifier(ns->GetQualifierDecl("Description"), TCIMValue("x"))));
}

TEST(ForwardingModelTest, NamespaceWritesAreForwardedOrRefused) {
  for (EWrites writes : {eWritesForwarded, eWritesRefused}) {
    SCOPED_TRACE(writes);
    boost::shared_ptr<ICIMNamespace> inner = ForwardedSchema();
    TShownNamespace shown(inner, writes);
    // Used twice below: as the status a write must give, and, compared with 0, as whether the
    // inner namespace must show the new element.
    const int expected = writes == eWritesRefused ? TTAVIXStatusCode::eStatusNotSupported : 0;
    EXPECT_EQ(expected, StatusOf([&] {
                shown.AllocateQualifierDecl("Shown", TCIMValue(false), ICIMQualifierDecl::eScopeAny,
                                            ICIMQualifierDecl::eFlavorDefault);
              }));
    EXPECT_EQ(expected == 0, bool(inner->LookupQualifierDecl("Shown")));
    // Allocation and adding share one lambda, so this accepts a refusal from either step.
    EXPECT_EQ(expected,
              StatusOf([&] { shown.AllocateClass("T_New", boost::shared_ptr<ICIMClass>())->AddToNamespace(); }));
    EXPECT_EQ(expected == 0, bool(inner->LookupClass("T_New")));
    // What the repository itself refuses comes back as it is.
    EXPECT_EQ(TTAVIXStatusCode::eStatusNotSupported, StatusOf([&] { shown.SetUpcallNamespace(inner); }));
    // The status is the same in both modes, so Subscribe is passed on even where writes are
    // refused.
    EXPECT_EQ(TTAVIXStatusCode::eStatusNotImplemented, StatusOf([&] {
                shown.Subscribe(boost::shared_ptr<ICIMIndicationFilter>(), TEnumerateCallback<ICIMInstance>());
              }));
    // The name differs in case, yet the very object that the inner namespace holds must come back.
    EXPECT_EQ(inner->GetClass("T_Shown"), shown.GetClass("t_shown"));
    EXPECT_EQ(inner->GetQualifierDecl("Key"), shown.GetQualifierDecl("Key"));
  }
}

} // namespace
