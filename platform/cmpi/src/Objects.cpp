// The encapsulated objects a provider holds: strings, arrays,
// enumerations, instances, object paths, argument lists, date-times,
// contexts and results, each with its function table.
#include <cmpi/Broker.h>

#include <cstdint>
#include <cstring>
#include <tavixcore/CIMDateTime.h>
#include <tavixcore/TAVIXException.h>
#include "BrokerImpl.h"

namespace NQORVTAVIX20 {
namespace NCMPIBroker {

// Gives providers their calls on the broker's handles. A call comes in through one of the tables
// at the end, wrapped by kGuarded, and Self turns the handle into its object, or into null when
// the table address shows another kind. Values coming in are copied by Capture, and for arrays and
// instances also converted to the type the target holds. Values going out are built anew by Data
// or NewString under the object's owner, so a provider never reaches the stored value itself.
// Where those new objects live, in the request's arena or until released, is decided by Make.
TStringObj* NewString(TImpl* o, const std::string& text) {
  TStringObj* s = o->Make<TStringObj>();
  s->text = text;
  return s;
}

namespace {

// Copies an object into one that outlives the request: Make is asked to keep it, so it stays until
// it is released or the broker goes. An enumeration's position is copied with it, so the clone of
// one already read up to item 2 goes on from there.
template <class T> T* CloneOf(const T* from) {
  T* c = from->owner->template Make<T>(true);
  // The assignment below copies the whole object, bookkeeping included. What Make set up for the
  // clone must be put back afterwards: with the source's hdl left in place, calls on the clone
  // would read, change and release the source instead. With permanent copied from an arena object
  // as false, Release would not delete the clone.
  T* keepHdl = c;
  const auto* ft = c->c.ft;
  *c = *from;
  c->owner = from->owner;
  c->permanent = true;
  c->c.hdl = keepHdl;
  c->c.ft = ft;
  return c;
}

// Release and clone are alike for every kind of object.
template <class T, class H> CMPIStatus ReleaseObject(H* handle) {
  // Only a permanent object is deleted at once. For one in the request's arena Release answers OK
  // and leaves it there until the outermost request ends. The handle is a member of the object, so
  // after a permanent object's release the handle is gone too and must not be used again, not even
  // for a second release.
  T* o = Self<T>(handle);
  return o ? o->owner->Release(o) : Status(CMPI_RC_ERR_INVALID_HANDLE);
}

template <class T, class H> H* CloneObject(const H* handle, CMPIStatus* rc) {
  T* o = Self<T>(handle);
  if (!o) {
    Fill(rc, CMPI_RC_ERR_INVALID_HANDLE);
    return nullptr;
  }
  // OK is filled in before the copying, which may run out of memory. That is in order because
  // TGuard then overwrites the status with CMPI_RC_ERR_FAILED and returns null. Other calls here
  // that fill OK before building their result rely on the same.
  Fill(rc, CMPI_RC_OK);
  return &CloneOf(o)->c;
}

// ---- String ------------------------------------------------------------------

const char* StrChars(const CMPIString* st, CMPIStatus* rc) {
  TStringObj* s = Self<TStringObj>(st);
  if (!s) {
    Fill(rc, CMPI_RC_ERR_INVALID_HANDLE);
    return nullptr;
  }
  Fill(rc, CMPI_RC_OK);
  // The characters belong to the string object, not to the caller: the pointer holds only as long
  // as the object does, so a provider that needs the text after the request must clone the string
  // or copy the characters.
  return s->text.c_str();
}

// ---- Array -------------------------------------------------------------------

CMPICount ArrSize(const CMPIArray* ar, CMPIStatus* rc) {
  TArrayObj* a = Self<TArrayObj>(ar);
  Fill(rc, a ? CMPI_RC_OK : CMPI_RC_ERR_INVALID_HANDLE);
  return a ? static_cast<CMPICount>(a->elements.size()) : 0;
}
CMPIType ArrType(const CMPIArray* ar, CMPIStatus* rc) {
  TArrayObj* a = Self<TArrayObj>(ar);
  Fill(rc, a ? CMPI_RC_OK : CMPI_RC_ERR_INVALID_HANDLE);
  return a ? a->elementType : CMPI_null;
}
// Elements are numbered from 0, so in an array of three, index 3 is already refused. That refusal
// still names the array's element type, while a bad handle has none to name and yields CMPI_null.
CMPIData ArrGet(const CMPIArray* ar, CMPICount index, CMPIStatus* rc) {
  TArrayObj* a = Self<TArrayObj>(ar);
  if (!a) {
    Fill(rc, CMPI_RC_ERR_INVALID_HANDLE);
    return NoData(CMPI_null, CMPI_notFound);
  }
  if (index >= a->elements.size()) {
    Fill(rc, CMPI_RC_ERR_INVALID_PARAMETER);
    return NoData(a->elementType, CMPI_notFound | CMPI_nullValue);
  }
  Fill(rc, CMPI_RC_OK);
  return Data(a->owner, a->elements[index]);
}
// Replaces an existing element and never lengthens the array: its size is fixed by whoever made
// it.
CMPIStatus ArrSet(CMPIArray* ar, CMPICount index, const CMPIValue* value, CMPIType type) {
  TArrayObj* a = Self<TArrayObj>(ar);
  if (!a)
    return Status(CMPI_RC_ERR_INVALID_HANDLE);
  if (index >= a->elements.size())
    return Status(CMPI_RC_ERR_INVALID_PARAMETER);
  // The value goes through two stages, first copied as the type the provider states, then
  // converted to the array's element type. The element is assigned only when both succeed, so a
  // refused value leaves the old one in place.
  TValue in, out;
  CMPIrc rc = Capture(value, type, in);
  if (rc == CMPI_RC_OK)
    rc = Convert(in, a->elementType, out);
  if (rc == CMPI_RC_OK)
    a->elements[index] = out;
  return Status(rc);
}

// ---- Enumeration ---------------------------------------------------------------

CMPIData EnumNext(const CMPIEnumeration* en, CMPIStatus* rc) {
  TEnumObj* e = Self<TEnumObj>(en);
  if (!e) {
    Fill(rc, CMPI_RC_ERR_INVALID_HANDLE);
    return NoData(CMPI_null, CMPI_notFound);
  }
  if (e->next >= e->items.size()) {
    Fill(rc, CMPI_RC_ERR_NOT_FOUND);
    // The end is reported with the type CMPI_instance whatever the items were, so the status or
    // the state tells the end, not the type.
    return NoData(CMPI_instance, CMPI_notFound | CMPI_nullValue);
  }
  Fill(rc, CMPI_RC_OK);
  // The position advances before Data runs. If Data throws, the item counts as read and the next
  // call gives the one after it.
  return Data(e->owner, e->items[e->next++]);
}
CMPIBoolean EnumHasNext(const CMPIEnumeration* en, CMPIStatus* rc) {
  TEnumObj* e = Self<TEnumObj>(en);
  Fill(rc, e ? CMPI_RC_OK : CMPI_RC_ERR_INVALID_HANDLE);
  // Tests the same bound as EnumNext without moving the position, so it can be asked repeatedly. A
  // bad handle answers false, which ends a provider's loop.
  return e && e->next < e->items.size();
}

// ---- Instance ------------------------------------------------------------------

CMPIStatus InstSet(const CMPIInstance* inst, const char* name, const CMPIValue* value, CMPIType type) {
  TInstanceObj* i = Self<TInstanceObj>(inst);
  if (!i)
    return Status(CMPI_RC_ERR_INVALID_HANDLE);
  // Properties can be changed but not added: the instance keeps the list it was made with. A null
  // name finds nothing and so gets the same answer as an unknown one.
  TProperty* p = FindProperty(i->d.properties, name);
  if (!p)
    return Status(CMPI_RC_ERR_NO_SUCH_PROPERTY);
  // The property's declared type decides what is stored, not the type passed in. As in ArrSet, the
  // old value stays unless both copying and conversion succeed.
  TValue in, out;
  CMPIrc rc = Capture(value, type, in);
  if (rc == CMPI_RC_OK)
    rc = Convert(in, p->declared, out);
  if (rc == CMPI_RC_OK)
    p->value = out;
  return Status(rc);
}
CMPIObjectPath* InstPath(const CMPIInstance* inst, CMPIStatus* rc) {
  TInstanceObj* i = Self<TInstanceObj>(inst);
  if (!i) {
    Fill(rc, CMPI_RC_ERR_INVALID_HANDLE);
    return nullptr;
  }
  // The path is a separate object filled from the instance as it stands now. Setting a key
  // property later does not change a path already handed out, and editing the path does not change
  // the instance.
  TPathObj* p = i->owner->Make<TPathObj>();
  p->d = PathOf(i->d);
  Fill(rc, CMPI_RC_OK);
  return &p->c;
}

// ---- Object path -------------------------------------------------------------------

CMPIStatus PathSetText(CMPIObjectPath* op, const char* text, std::string TPathData::*field) {
  TPathObj* p = Self<TPathObj>(op);
  if (!p)
    return Status(CMPI_RC_ERR_INVALID_HANDLE);
  // Null is refused because a std::string cannot be assigned from it; an empty text is accepted
  // and clears the field.
  if (!text)
    return Status(CMPI_RC_ERR_INVALID_PARAMETER);
  p->d.*field = text;
  return Status(CMPI_RC_OK);
}
CMPIString* PathGetText(const CMPIObjectPath* op, CMPIStatus* rc, std::string TPathData::*field) {
  TPathObj* p = Self<TPathObj>(op);
  if (!p) {
    Fill(rc, CMPI_RC_ERR_INVALID_HANDLE);
    return nullptr;
  }
  Fill(rc, CMPI_RC_OK);
  // Hands out a copy, so the string keeps the old text when the field is set again later.
  return &NewString(p->owner, p->d.*field)->c;
}
CMPIStatus PathSetNS(CMPIObjectPath* op, const char* ns) { return PathSetText(op, ns, &TPathData::nameSpace); }
CMPIString* PathGetNS(const CMPIObjectPath* op, CMPIStatus* rc) { return PathGetText(op, rc, &TPathData::nameSpace); }
// A null host passes the character check and is refused by PathSetText. A refused host, such as
// "box:5989", leaves the previous one standing, and a bad handle is reported ahead of a bad host,
// as in the other setters.
CMPIStatus PathSetHost(CMPIObjectPath* op, const char* hn) {
  // The text form puts the host between "//" and "/", and readers cut it
  // off at the first colon: a host holding either would change the class.
  if (hn && (std::strchr(hn, ':') || std::strchr(hn, '/')))
    return Status(Self<TPathObj>(op) ? CMPI_RC_ERR_INVALID_PARAMETER : CMPI_RC_ERR_INVALID_HANDLE);
  return PathSetText(op, hn, &TPathData::host);
}
CMPIString* PathGetHost(const CMPIObjectPath* op, CMPIStatus* rc) { return PathGetText(op, rc, &TPathData::host); }
CMPIStatus PathSetClass(CMPIObjectPath* op, const char* cn) { return PathSetText(op, cn, &TPathData::className); }
CMPIString* PathGetClass(const CMPIObjectPath* op, CMPIStatus* rc) {
  return PathGetText(op, rc, &TPathData::className);
}
const std::string& NameOf(const TNamed& e) { return e.first; }

// The named entries of an instance (its properties), an object path (its
// keys) and an argument list, as the get, get-at and count calls of each
// reach them: one way to look up, bound by the list, for all three.
struct TPropertyEntries {
  // EntryGet, EntryGetAt and EntryCount are written against these member names, so another kind of
  // list needs only a struct offering the same ones.
  typedef TInstanceObj TObj;
  typedef CMPIInstance THandle;
  static std::vector<TProperty>& List(TObj* o) { return o->d.properties; }
  static const std::string& Name(const TProperty& e) { return e.name; }
  static const TValue& Value(const TProperty& e) { return e.value; }
  // A missing property has its own code, while a missing key or argument is reported as
  // CMPI_RC_ERR_NOT_FOUND. Both get and get-at use it, the latter for an index past the end.
  static constexpr CMPIrc kMissing = CMPI_RC_ERR_NO_SUCH_PROPERTY;
  static constexpr CMPIValueState kState = CMPI_goodValue;
};
// Keys and arguments are name and value pairs.
std::vector<TNamed>& KeysOf(TPathObj* o) { return o->d.keys; }
std::vector<TNamed>& ArgumentsOf(TArgsObj* o) { return o->args; }
// The list function is a template argument because the two objects keep their lists in different
// places: a path inside its data, an argument list directly.
template <class O, class H, std::vector<TNamed>& (*kList)(O*), CMPIValueState kValueState> struct TNamedEntries {
  typedef O TObj;
  typedef H THandle;
  static std::vector<TNamed>& List(TObj* o) { return kList(o); }
  static const std::string& Name(const TNamed& e) { return e.first; }
  static const TValue& Value(const TNamed& e) { return e.second; }
  static constexpr CMPIrc kMissing = CMPI_RC_ERR_NOT_FOUND;
  static constexpr CMPIValueState kState = kValueState;
};
// Keys are handed out with the state CMPI_keyValue, by which a reader can tell them from plain
// values; arguments carry CMPI_goodValue.
typedef TNamedEntries<TPathObj, CMPIObjectPath, KeysOf, CMPI_keyValue> TKeyEntries;
typedef TNamedEntries<TArgsObj, CMPIArgs, ArgumentsOf, CMPI_goodValue> TArgumentEntries;

template <class E> CMPIData EntryGet(const typename E::THandle* handle, const char* name, CMPIStatus* rc) {
  typename E::TObj* o = Self<typename E::TObj>(handle);
  if (!o) {
    Fill(rc, CMPI_RC_ERR_INVALID_HANDLE);
    return NoData(CMPI_null, CMPI_notFound | CMPI_nullValue);
  }
  // The name is compared without regard to case and the first match wins. A null name matches
  // nothing, so it ends in kMissing.
  auto* e = FindNamed(E::List(o), name, E::Name);
  if (!e) {
    Fill(rc, E::kMissing);
    return NoData(CMPI_null, CMPI_notFound | CMPI_nullValue);
  }
  Fill(rc, CMPI_RC_OK);
  return Data(o->owner, E::Value(*e), E::kState);
}
template <class E>
CMPIData EntryGetAt(const typename E::THandle* handle, CMPICount index, CMPIString** name, CMPIStatus* rc) {
  // Cleared before anything can be refused, so a caller that ignores the status finds null and not
  // a leftover pointer.
  if (name)
    *name = nullptr;
  typename E::TObj* o = Self<typename E::TObj>(handle);
  if (!o) {
    Fill(rc, CMPI_RC_ERR_INVALID_HANDLE);
    return NoData(CMPI_null, CMPI_notFound | CMPI_nullValue);
  }
  // Valid positions run from 0 to EntryCount less one, in the order of the list. SetEntry replaces
  // in place and appends at the end, so positions already seen stay the same when keys or
  // arguments are set.
  if (index >= E::List(o).size()) {
    Fill(rc, E::kMissing);
    return NoData(CMPI_null, CMPI_notFound | CMPI_nullValue);
  }
  const auto& e = E::List(o)[index];
  // The name is optional; no string object is made for a caller that passes null.
  if (name)
    *name = &NewString(o->owner, E::Name(e))->c;
  Fill(rc, CMPI_RC_OK);
  return Data(o->owner, E::Value(e), E::kState);
}
template <class E> CMPICount EntryCount(const typename E::THandle* handle, CMPIStatus* rc) {
  typename E::TObj* o = Self<typename E::TObj>(handle);
  Fill(rc, o ? CMPI_RC_OK : CMPI_RC_ERR_INVALID_HANDLE);
  return o ? static_cast<CMPICount>(E::List(o).size()) : 0;
}
// A key of a path or an argument of a list: set when the name is there,
// appended when not.
template <class O>
CMPIStatus SetEntry(O* o, const char* name, const CMPIValue* value, CMPIType type, std::vector<TNamed>& (*list)(O*)) {
  // The callers pass on the result of Self unchecked, so a null here means a bad handle. It has to
  // be tested before list is called, which dereferences the object.
  if (!o)
    return Status(CMPI_RC_ERR_INVALID_HANDLE);
  if (!name)
    return Status(CMPI_RC_ERR_INVALID_PARAMETER);
  // Keys and arguments have no declared type, so unlike in InstSet there is no conversion: the
  // value is kept in the type the provider gave. It is captured before the list is touched, so a
  // failed capture neither changes nor adds an entry.
  TValue v;
  CMPIrc rc = Capture(value, type, v);
  if (rc != CMPI_RC_OK)
    return Status(rc);
  std::vector<TNamed>& entries = list(o);
  // Replacing keeps the name as first written: after setting "Name" to 1 and then "NAME" to 2,
  // there is one entry, "Name", with the value 2.
  if (TNamed* e = FindNamed(entries, name, NameOf))
    e->second = v;
  else
    entries.push_back(std::make_pair(std::string(name), v));
  return Status(CMPI_RC_OK);
}
CMPIStatus PathAddKey(CMPIObjectPath* op, const char* name, const CMPIValue* value, CMPIType type) {
  return SetEntry(Self<TPathObj>(op), name, value, type, KeysOf);
}
CMPIString* PathToString(const CMPIObjectPath* op, CMPIStatus* rc) {
  TPathObj* p = Self<TPathObj>(op);
  if (!p) {
    Fill(rc, CMPI_RC_ERR_INVALID_HANDLE);
    return nullptr;
  }
  Fill(rc, CMPI_RC_OK);
  return &NewString(p->owner, PathText(p->d))->c;
}

// ---- Arguments ------------------------------------------------------------------------

CMPIStatus ArgsAdd(CMPIArgs* as, const char* name, const CMPIValue* value, CMPIType type) {
  return SetEntry(Self<TArgsObj>(as), name, value, type, ArgumentsOf);
}

// ---- Date-time -----------------------------------------------------------------------------

CMPIUint64 DtBinary(const CMPIDateTime* dt, CMPIStatus* rc) {
  // The result is in microseconds: an interval gives its length, a point in time its distance from
  // the start of 1970. One second into 1970 gives 1000000.
  TDateTimeObj* d = Self<TDateTimeObj>(dt);
  if (!d) {
    Fill(rc, CMPI_RC_ERR_INVALID_HANDLE);
    return 0;
  }
  try {
    TCIMDateTime t(d->text);
    int64_t us = t.ToMicroseconds();
    if (!t.IsInterval())
      us -= TCIMDateTime(1970, 1, 1, 0, 0, 0, 0, 0).ToMicroseconds();
    Fill(rc, CMPI_RC_OK);
    // The result is unsigned, so a time before 1970 is given as 0 instead of wrapping round to a
    // huge number. The status is then OK, which sets it apart from the 0 of a failure.
    return us < 0 ? 0 : static_cast<CMPIUint64>(us);
  } catch (const TTAVIXException&) {
    // Text that does not parse is answered here with the same status TGuard would give, but
    // without a line in the core log. Other exceptions still go on to TGuard.
    Fill(rc, CMPI_RC_ERR_FAILED);
    return 0;
  }
}
CMPIString* DtString(const CMPIDateTime* dt, CMPIStatus* rc) {
  TDateTimeObj* d = Self<TDateTimeObj>(dt);
  if (!d) {
    Fill(rc, CMPI_RC_ERR_INVALID_HANDLE);
    return nullptr;
  }
  Fill(rc, CMPI_RC_OK);
  return &NewString(d->owner, d->text)->c;
}
CMPIBoolean DtIsInterval(const CMPIDateTime* dt, CMPIStatus* rc) {
  TDateTimeObj* d = Self<TDateTimeObj>(dt);
  Fill(rc, d ? CMPI_RC_OK : CMPI_RC_ERR_INVALID_HANDLE);
  // Decided from the text alone, without parsing. In the 25-character CIM form, position 21 holds
  // ":" for an interval, as in "00000001020304.000000:000", and a sign for a point in time. The
  // length is tested first, so a shorter text is never indexed there.
  return d && d->text.size() == 25 && d->text[21] == ':';
}

// ---- Context and result ----------------------------------------------------------------------

CMPIStatus ResData(const CMPIResult* rslt, const CMPIValue* value, CMPIType type) {
  TResultObj* r = Self<TResultObj>(rslt);
  if (!r)
    return Status(CMPI_RC_ERR_INVALID_HANDLE);
  // The value is copied in and then built anew under the result's owner, so the provider may
  // change or release what it passed as soon as the call returns.
  TValue v;
  CMPIrc rc = Capture(value, type, v);
  if (rc == CMPI_RC_OK)
    r->contents.data.push_back(Data(r->owner, v));
  return Status(rc);
}
CMPIStatus ResInstance(const CMPIResult* rslt, const CMPIInstance* inst) {
  TResultObj* r = Self<TResultObj>(rslt);
  TInstanceObj* i = Self<TInstanceObj>(inst);
  if (!r || !i)
    return Status(CMPI_RC_ERR_INVALID_HANDLE);
  // The result stores only a pointer to a handle, so it gets a copy of its own: the provider's
  // instance could be changed or released before the result is read. The copy belongs to the
  // broker, not to the result.
  TInstanceObj* copy = r->owner->Make<TInstanceObj>();
  copy->d = i->d;
  r->contents.instances.push_back(&copy->c);
  return Status(CMPI_RC_OK);
}
CMPIStatus ResPath(const CMPIResult* rslt, const CMPIObjectPath* op) {
  TResultObj* r = Self<TResultObj>(rslt);
  TPathObj* p = Self<TPathObj>(op);
  if (!r || !p)
    return Status(CMPI_RC_ERR_INVALID_HANDLE);
  // Copied for the same reason as the instance in ResInstance.
  TPathObj* copy = r->owner->Make<TPathObj>();
  copy->d = p->d;
  r->contents.objectPaths.push_back(&copy->c);
  return Status(CMPI_RC_OK);
}
CMPIStatus ResDone(const CMPIResult* rslt) {
  TResultObj* r = Self<TResultObj>(rslt);
  if (!r)
    return Status(CMPI_RC_ERR_INVALID_HANDLE);
  // Calls are counted, not just flagged, so the reader of the contents can tell none from one and
  // one from several.
  ++r->contents.doneCount;
  return Status(CMPI_RC_OK);
}

} // namespace

// ---- Function tables --------------------------------------------------------------------------

const CMPIStringFT TStringObj::kFT = {CMPI_VERSION, kGuarded<ReleaseObject<TStringObj, CMPIString>>,
                                      kGuarded<CloneObject<TStringObj, CMPIString>>, kGuarded<StrChars>};
// The entries are matched by position, so their order must follow the table's declaration. The
// address of each table also serves as the mark of its kind: Self compares it, so a handle needs
// to point at this very table, not at an equal copy.
const CMPIArrayFT TArrayObj::kFT = {CMPI_VERSION,
                                    kGuarded<ReleaseObject<TArrayObj, CMPIArray>>,
                                    kGuarded<CloneObject<TArrayObj, CMPIArray>>,
                                    kGuarded<ArrSize>,
                                    kGuarded<ArrType>,
                                    kGuarded<ArrGet>,
                                    kGuarded<ArrSet>};
const CMPIEnumerationFT TEnumObj::kFT = {CMPI_VERSION, kGuarded<ReleaseObject<TEnumObj, CMPIEnumeration>>,
                                         kGuarded<CloneObject<TEnumObj, CMPIEnumeration>>, kGuarded<EnumNext>,
                                         kGuarded<EnumHasNext>};
// The get, get-at and count entries are the shared templates bound to the property list; the path
// and argument tables below bind the same three to theirs.
const CMPIInstanceFT TInstanceObj::kFT = {CMPI_VERSION,
                                          kGuarded<ReleaseObject<TInstanceObj, CMPIInstance>>,
                                          kGuarded<CloneObject<TInstanceObj, CMPIInstance>>,
                                          kGuarded<EntryGet<TPropertyEntries>>,
                                          kGuarded<EntryGetAt<TPropertyEntries>>,
                                          kGuarded<EntryCount<TPropertyEntries>>,
                                          kGuarded<InstSet>,
                                          kGuarded<InstPath>};
const CMPIObjectPathFT TPathObj::kFT = {CMPI_VERSION,
                                        kGuarded<ReleaseObject<TPathObj, CMPIObjectPath>>,
                                        kGuarded<CloneObject<TPathObj, CMPIObjectPath>>,
                                        kGuarded<PathSetNS>,
                                        kGuarded<PathGetNS>,
                                        kGuarded<PathSetHost>,
                                        kGuarded<PathGetHost>,
                                        kGuarded<PathSetClass>,
                                        kGuarded<PathGetClass>,
                                        kGuarded<PathAddKey>,
                                        kGuarded<EntryGet<TKeyEntries>>,
                                        kGuarded<EntryGetAt<TKeyEntries>>,
                                        kGuarded<EntryCount<TKeyEntries>>,
                                        kGuarded<PathToString>};
const CMPIArgsFT TArgsObj::kFT = {CMPI_VERSION,
                                  kGuarded<ReleaseObject<TArgsObj, CMPIArgs>>,
                                  kGuarded<CloneObject<TArgsObj, CMPIArgs>>,
                                  kGuarded<ArgsAdd>,
                                  kGuarded<EntryGet<TArgumentEntries>>,
                                  kGuarded<EntryGetAt<TArgumentEntries>>,
                                  kGuarded<EntryCount<TArgumentEntries>>};
const CMPIDateTimeFT TDateTimeObj::kFT = {CMPI_VERSION,
                                          kGuarded<ReleaseObject<TDateTimeObj, CMPIDateTime>>,
                                          kGuarded<CloneObject<TDateTimeObj, CMPIDateTime>>,
                                          kGuarded<DtBinary>,
                                          kGuarded<DtString>,
                                          kGuarded<DtIsInterval>};
// A context offers only release and clone here.
const CMPIContextFT TContextObj::kFT = {CMPI_VERSION, kGuarded<ReleaseObject<TContextObj, CMPIContext>>,
                                        kGuarded<CloneObject<TContextObj, CMPIContext>>};
const CMPIResultFT TResultObj::kFT = {CMPI_VERSION,
                                      kGuarded<ReleaseObject<TResultObj, CMPIResult>>,
                                      kGuarded<CloneObject<TResultObj, CMPIResult>>,
                                      kGuarded<ResData>,
                                      kGuarded<ResInstance>,
                                      kGuarded<ResPath>,
                                      kGuarded<ResDone>};

} // namespace NCMPIBroker
} // namespace NQORVTAVIX20
