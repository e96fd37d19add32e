/*
 * Declares the C interface through which providers and the broker talk: value types, object
 * structs, function tables and the macros that call through them. A call goes from an object's
 * `ft` (or the broker's `bft` or `eft`) to a function pointer, with the object itself as first
 * argument. The broker calls a provider through its MI tables; the provider builds strings, paths
 * and instances through `eft` and hands answers back through a CMPIResult. Values cross in both
 * directions as a CMPIValue paired with a CMPIType, which tells the receiver which union member to
 * read. Provider and broker must be compiled against the same layout, since struct offsets and
 * slot order are the whole contract.
 */
#ifndef TAVIX_CMPI_CMPI_H
#define TAVIX_CMPI_CMPI_H
/*
 * The CMPI 1.0 provider interface as this system uses it: the data types,
 * the encapsulated objects with their function tables, the broker, the
 * three management-interface (MI) tables a provider exports, and the
 * CM and CB convenience macros.
 *
 * Only what the diagnostics framework, its providers and our own broker
 * use is declared. The header is ours: it keeps the standard's names and
 * codes so providers read as CMPI code, but binary compatibility with
 * providers built elsewhere is not a goal.
 *
 * Every object is a pair of a handle and a function table; the broker
 * never hands out an object whose handle is null. Each function that
 * takes a CMPIStatus* fills it when it is not null, on success too.
 *
 * Usable from C and C++.
 */

#ifdef __cplusplus
extern "C" {
#endif

#define CMPI_VERSION 100
#define CMPICurrentVersion CMPI_VERSION

/* ---- Scalars --------------------------------------------------------- */

typedef unsigned char CMPIBoolean;
/* The same C type as CMPIUint16, just as CMPIBoolean is the same as CMPIUint8. C++ overloads and
   templates can't tell them apart, so the CMPIType code has to travel with the value. */
typedef unsigned short CMPIChar16;
typedef unsigned char CMPIUint8;
typedef unsigned short CMPIUint16;
typedef unsigned int CMPIUint32;
/* `long long` even where `long` has 64 bits too. Where uint64_t is `unsigned long`, a uint64_t*
   doesn't convert to CMPIUint64* in C++, and printf needs %llu for this type. */
typedef unsigned long long CMPIUint64;
typedef signed char CMPISint8;
typedef short CMPISint16;
typedef int CMPISint32;
typedef long long CMPISint64;
typedef float CMPIReal32;
typedef double CMPIReal64;
/* Unsigned: on an empty array `count - 1` wraps to 4294967295, so loops should run upwards with `i
   < count`. */
typedef unsigned int CMPICount;
typedef unsigned int CMPIFlags;

/* ---- Type codes -------------------------------------------------------- */

typedef unsigned short CMPIType;

/* The casts in these codes make them unusable in #if, where the preprocessor doesn't know
   CMPIType; compare them in ordinary code. */
#define CMPI_null ((CMPIType)0)
#define CMPI_boolean ((CMPIType)2)
#define CMPI_char16 ((CMPIType)3)
#define CMPI_real32 ((CMPIType)8)
#define CMPI_real64 ((CMPIType)12)
/* The integer codes are built from bits: 0x80 marks an integer, 0x40 a signed one, and bits 4 and
   5 hold the width as 8 << n. For example 224 is 0xE0: signed, n = 2, so 32 bits, which is
   CMPI_sint32. */
#define CMPI_uint8 ((CMPIType)128)
#define CMPI_uint16 ((CMPIType)144)
#define CMPI_uint32 ((CMPIType)160)
#define CMPI_uint64 ((CMPIType)176)
#define CMPI_sint8 ((CMPIType)192)
#define CMPI_sint16 ((CMPIType)208)
#define CMPI_sint32 ((CMPIType)224)
#define CMPI_sint64 ((CMPIType)240)
/* From here on the union holds a pointer instead of the number itself, so copying a CMPIValue with
   one of these codes copies the pointer and not the object behind it. */
#define CMPI_instance ((CMPIType)0x1000)
#define CMPI_ref ((CMPIType)0x1100)
#define CMPI_args ((CMPIType)0x1200)
#define CMPI_string ((CMPIType)0x1600)
/* Goes with the plain `char*` in `chars`, while CMPI_string goes with a CMPIString* in `string`.
   Mixing them up makes the receiver treat text bytes as an object, or an object as text. */
#define CMPI_chars ((CMPIType)0x1700)
#define CMPI_dateTime ((CMPIType)0x1800)
/* A flag to be combined with the element's code: CMPI_ARRAY | CMPI_uint32 is 0x2000 | 0xA0 =
   0x20A0. The value is then in `array`, whatever the element type. Mask the flag out to get the
   element's code back. */
#define CMPI_ARRAY ((CMPIType)0x2000)

/* ---- Value states ------------------------------------------------------ */

typedef unsigned short CMPIValueState;

/* Zero, so it can't be tested with `&`; compare with ==. The other states are separate bits and
   can occur together: a key without a value would be 0x200 | 0x100 = 0x300, which is why null is
   best tested with `state & CMPI_nullValue`. */
#define CMPI_goodValue ((CMPIValueState)0)
#define CMPI_nullValue ((CMPIValueState)0x100)
#define CMPI_keyValue ((CMPIValueState)0x200)
#define CMPI_notFound ((CMPIValueState)0x400)

/* ---- Return codes ------------------------------------------------------ */

typedef enum _CMPIrc {
  /* Zero, so a status that was zero-initialised already reads as success without a message. Code
     that must report a failure has to set `rc` explicitly. */
  CMPI_RC_OK = 0,
  /* What cmpiguard::FailedStatus gives when a provider function ends in an exception; the
     exception's text then goes into `msg` if a string can be made. */
  CMPI_RC_ERR_FAILED = 1,
  CMPI_RC_ERR_INVALID_PARAMETER = 4,
  CMPI_RC_ERR_NOT_FOUND = 6,
  CMPI_RC_ERR_NOT_SUPPORTED = 7,
  CMPI_RC_ERR_NO_SUCH_PROPERTY = 12,
  CMPI_RC_ERR_METHOD_NOT_FOUND = 17,
  CMPI_RC_ERR_INVALID_HANDLE = 60
} CMPIrc;

/* ---- Message severities (CMLogMessage) --------------------------------- */

#define CMPI_SEV_ERROR 1
/* The numbers don't rank by gravity: info is 2 and warning is 3, while error is 1. Test for a
   particular severity instead of comparing with < or >. */
#define CMPI_SEV_INFO 2
#define CMPI_SEV_WARNING 3
#define CMPI_DEV_DEBUG 4

/* ---- Objects ------------------------------------------------------------ */

typedef struct _CMPIBroker CMPIBroker;
/* Declared ahead of their bodies because the tables and structs refer to each other: a table's
   functions take the object, and the object points to its table. */
typedef struct _CMPIContext CMPIContext;
typedef struct _CMPIResult CMPIResult;
typedef struct _CMPIString CMPIString;
typedef struct _CMPIArray CMPIArray;
typedef struct _CMPIEnumeration CMPIEnumeration;
typedef struct _CMPIInstance CMPIInstance;
typedef struct _CMPIObjectPath CMPIObjectPath;
typedef struct _CMPIArgs CMPIArgs;
typedef struct _CMPIDateTime CMPIDateTime;

typedef struct _CMPIInstanceMI CMPIInstanceMI;
typedef struct _CMPIMethodMI CMPIMethodMI;
typedef struct _CMPIAssociationMI CMPIAssociationMI;

/* Passed back by value from functions that have nothing else to return, and through a CMPIStatus*
   from those that return an object or data. Callers of the second kind who pass null give up the
   error code and have only the returned value to judge by. */
typedef struct _CMPIStatus {
  CMPIrc rc;
  CMPIString* msg; /* null unless a message is given */
} CMPIStatus;

/* Holds no record of which member was set; only the accompanying CMPIType says so. Writing `sint8`
   and then reading `uint32` picks up three bytes that were never set. `uint64` stands first
   because brace initialisation reaches the first member: `CMPIValue v = {0}` clears all eight
   bytes of it. */
typedef union _CMPIValue {
  CMPIUint64 uint64;
  CMPIUint32 uint32;
  CMPIUint16 uint16;
  CMPIUint8 uint8;
  CMPISint64 sint64;
  CMPISint32 sint32;
  CMPISint16 sint16;
  CMPISint8 sint8;
  CMPIReal64 real64;
  CMPIReal32 real32;
  CMPIBoolean boolean;
  CMPIChar16 char16;
  CMPIInstance* inst;
  CMPIObjectPath* ref;
  CMPIArgs* args;
  CMPIArray* array;
  CMPIString* string;
  char* chars;
  CMPIDateTime* dateTime;
} CMPIValue;

/* A value as the getters return it, by value. Look at `state` before `value`: with CMPI_nullValue
   or CMPI_notFound set, the union holds nothing to use, and following one of its pointers would be
   an error. */
typedef struct _CMPIData {
  CMPIType type;
  CMPIValueState state;
  CMPIValue value;
} CMPIData;

/* ---- Function tables of the encapsulated objects ------------------------ */

/* Every table's release: part of the published interface; nothing here calls it. */

typedef struct _CMPIStringFT {
  int ftVersion;
  CMPIStatus (*release)(CMPIString* st);
  CMPIString* (*clone)(const CMPIString* st, CMPIStatus* rc);
  /* The text is const and stays with the string object: callers neither change nor free it, and
     copy it if they need it for longer than the object. */
  const char* (*getCharPtr)(const CMPIString* st, CMPIStatus* rc);
} CMPIStringFT;

struct _CMPIString {
  void* hdl;
  const CMPIStringFT* ft;
};

/* Elements are reached by an index from 0 to getSize() - 1. There is no function to append or
   resize, so the size is settled when newArray makes the array. */
typedef struct _CMPIArrayFT {
  int ftVersion;
  CMPIStatus (*release)(CMPIArray* ar);
  CMPIArray* (*clone)(const CMPIArray* ar, CMPIStatus* rc);
  CMPICount (*getSize)(const CMPIArray* ar, CMPIStatus* rc);
  /* Part of the published interface; nothing here calls it. */
  CMPIType (*getSimpleType)(const CMPIArray* ar, CMPIStatus* rc);
  CMPIData (*getElementAt)(const CMPIArray* ar, CMPICount index, CMPIStatus* rc);
  CMPIStatus (*setElementAt)(CMPIArray* ar, CMPICount index, const CMPIValue* value, CMPIType type);
} CMPIArrayFT;

struct _CMPIArray {
  void* hdl;
  const CMPIArrayFT* ft;
};

/* Walked once from front to back: ask hasNext, then take the element with getNext. Both accept a
   const object because const covers only the handle and table pointers; the position lies behind
   `hdl`. */
typedef struct _CMPIEnumerationFT {
  int ftVersion;
  CMPIStatus (*release)(CMPIEnumeration* en);
  CMPIEnumeration* (*clone)(const CMPIEnumeration* en, CMPIStatus* rc);
  CMPIData (*getNext)(const CMPIEnumeration* en, CMPIStatus* rc);
  CMPIBoolean (*hasNext)(const CMPIEnumeration* en, CMPIStatus* rc);
} CMPIEnumerationFT;

struct _CMPIEnumeration {
  void* hdl;
  const CMPIEnumerationFT* ft;
};

typedef struct _CMPIInstanceFT {
  int ftVersion;
  CMPIStatus (*release)(CMPIInstance* inst);
  CMPIInstance* (*clone)(const CMPIInstance* inst, CMPIStatus* rc);
  CMPIData (*getProperty)(const CMPIInstance* inst, const char* name, CMPIStatus* rc);
  /* Gives the value as its result and the property's name through `name`, which takes the address
     of a CMPIString* variable. Together with getPropertyCount this lists an instance whose
     property names aren't known beforehand. */
  CMPIData (*getPropertyAt)(const CMPIInstance* inst, CMPICount index, CMPIString** name, CMPIStatus* rc);
  CMPICount (*getPropertyCount)(const CMPIInstance* inst, CMPIStatus* rc);
  /* Unlike the getters, the setters return their status directly, so a call used as a bare
     statement loses a refused property without a trace. */
  CMPIStatus (*setProperty)(const CMPIInstance* inst, const char* name, const CMPIValue* value, CMPIType type);
  CMPIObjectPath* (*getObjectPath)(const CMPIInstance* inst, CMPIStatus* rc);
} CMPIInstanceFT;

struct _CMPIInstance {
  void* hdl;
  const CMPIInstanceFT* ft;
};

/* The key functions carry what tells one instance of a class from another; the class name alone is
   enough for an enumeration. The name getters return a CMPIString*, so the characters take a
   second step through getCharPtr. */
typedef struct _CMPIObjectPathFT {
  int ftVersion;
  CMPIStatus (*release)(CMPIObjectPath* op);
  CMPIObjectPath* (*clone)(const CMPIObjectPath* op, CMPIStatus* rc);
  /* Part of the published interface; nothing here calls it. */
  CMPIStatus (*setNameSpace)(CMPIObjectPath* op, const char* ns);
  CMPIString* (*getNameSpace)(const CMPIObjectPath* op, CMPIStatus* rc);
  CMPIStatus (*setHostname)(CMPIObjectPath* op, const char* hn);
  /* Part of the published interface; nothing here calls it. */
  CMPIString* (*getHostname)(const CMPIObjectPath* op, CMPIStatus* rc);
  /* Part of the published interface; nothing here calls it. */
  CMPIStatus (*setClassName)(CMPIObjectPath* op, const char* cn);
  CMPIString* (*getClassName)(const CMPIObjectPath* op, CMPIStatus* rc);
  CMPIStatus (*addKey)(CMPIObjectPath* op, const char* name, const CMPIValue* value, CMPIType type);
  CMPIData (*getKey)(const CMPIObjectPath* op, const char* name, CMPIStatus* rc);
  /* getKeyAt and getKeyCount: part of the published interface; nothing here calls them. */
  CMPIData (*getKeyAt)(const CMPIObjectPath* op, CMPICount index, CMPIString** name, CMPIStatus* rc);
  CMPICount (*getKeyCount)(const CMPIObjectPath* op, CMPIStatus* rc);
  /* The canonical text of the path (see the broker's description). */
  CMPIString* (*toString)(const CMPIObjectPath* op, CMPIStatus* rc);
} CMPIObjectPathFT;

struct _CMPIObjectPath {
  void* hdl;
  const CMPIObjectPathFT* ft;
};

typedef struct _CMPIArgsFT {
  int ftVersion;
  CMPIStatus (*release)(CMPIArgs* as);
  CMPIArgs* (*clone)(const CMPIArgs* as, CMPIStatus* rc);
  CMPIStatus (*addArg)(CMPIArgs* as, const char* name, const CMPIValue* value, CMPIType type);
  CMPIData (*getArg)(const CMPIArgs* as, const char* name, CMPIStatus* rc);
  /* getArgAt and getArgCount: the "cmpi" namespace reads a method's output arguments with them. */
  CMPIData (*getArgAt)(const CMPIArgs* as, CMPICount index, CMPIString** name, CMPIStatus* rc);
  CMPICount (*getArgCount)(const CMPIArgs* as, CMPIStatus* rc);
} CMPIArgsFT;

struct _CMPIArgs {
  void* hdl;
  const CMPIArgsFT* ft;
};

/* Has no setter: the time is fixed when the broker makes the object, and another time needs
   another object. */
typedef struct _CMPIDateTimeFT {
  int ftVersion;
  CMPIStatus (*release)(CMPIDateTime* dt);
  CMPIDateTime* (*clone)(const CMPIDateTime* dt, CMPIStatus* rc);
  /* Part of the published interface; nothing here calls it. */
  CMPIUint64 (*getBinaryFormat)(const CMPIDateTime* dt, CMPIStatus* rc);
  /* The 25-character CIM text yyyymmddhhmmss.mmmmmmsutc. */
  CMPIString* (*getStringFormat)(const CMPIDateTime* dt, CMPIStatus* rc);
  /* Part of the published interface; nothing here calls it. */
  CMPIBoolean (*isInterval)(const CMPIDateTime* dt, CMPIStatus* rc);
} CMPIDateTimeFT;

struct _CMPIDateTime {
  void* hdl;
  const CMPIDateTimeFT* ft;
};

/* With just release and clone, a context can't be inspected through this table. A provider takes
   the one it was given and passes it on in its up-calls. */
typedef struct _CMPIContextFT {
  int ftVersion;
  CMPIStatus (*release)(CMPIContext* ctx);
  CMPIContext* (*clone)(const CMPIContext* ctx, CMPIStatus* rc);
} CMPIContextFT;

struct _CMPIContext {
  void* hdl;
  const CMPIContextFT* ft;
};

/* Where a provider delivers its answer piece by piece: one call for each instance, path or value,
   then returnDone. The object is const in these calls although it collects data, since what it
   collects lies behind `hdl`. The status a provider function returns is separate from what was
   delivered here. */
typedef struct _CMPIResultFT {
  int ftVersion;
  CMPIStatus (*release)(CMPIResult* rslt);
  CMPIResult* (*clone)(const CMPIResult* rslt, CMPIStatus* rc);
  CMPIStatus (*returnData)(const CMPIResult* rslt, const CMPIValue* value, CMPIType type);
  CMPIStatus (*returnInstance)(const CMPIResult* rslt, const CMPIInstance* inst);
  CMPIStatus (*returnObjectPath)(const CMPIResult* rslt, const CMPIObjectPath* ref);
  CMPIStatus (*returnDone)(const CMPIResult* rslt);
} CMPIResultFT;

struct _CMPIResult {
  void* hdl;
  const CMPIResultFT* ft;
};

/* ---- The broker ----------------------------------------------------------- */

/* Up-calls to the broker: the instances of a class that whoever serves it
 * delivers. */
typedef struct _CMPIBrokerFT {
  unsigned int brokerCapabilities;
  unsigned int brokerVersion;
  const char* brokerName;
  /* The answer comes back as an enumeration to walk, not through a CMPIResult as in a provider's
     own enumInstances. An empty one doesn't prove that the class has no instances: a request that
     leads back to a provider already at work is also answered with nothing. */
  CMPIEnumeration* (*enumInstances)(const CMPIBroker* mb, const CMPIContext* ctx, const CMPIObjectPath* op,
                                    const char** properties, CMPIStatus* rc);
} CMPIBrokerFT;

/* Factories and services for encapsulated objects. */
typedef struct _CMPIBrokerEncFT {
  int ftVersion;
  /* The class comes from `op`, so a provider makes the object path first and the instance from it. */
  CMPIInstance* (*newInstance)(const CMPIBroker* mb, const CMPIObjectPath* op, CMPIStatus* rc);
  CMPIObjectPath* (*newObjectPath)(const CMPIBroker* mb, const char* ns, const char* cn, CMPIStatus* rc);
  CMPIArgs* (*newArgs)(const CMPIBroker* mb, CMPIStatus* rc);
  CMPIString* (*newString)(const CMPIBroker* mb, const char* data, CMPIStatus* rc);
  /* `max` is the number of elements and `type` the code of a single element, without CMPI_ARRAY. */
  CMPIArray* (*newArray)(const CMPIBroker* mb, CMPICount max, CMPIType type, CMPIStatus* rc);
  CMPIDateTime* (*newDateTime)(const CMPIBroker* mb, CMPIStatus* rc);
  /* Takes the 25-character text that getStringFormat gives: 14 digits of date and time, a point, 6
     digits of microseconds, a sign and 3 digits of offset from UTC in minutes, so 14 + 1 + 6 + 1 +
     3 = 25. */
  CMPIDateTime* (*newDateTimeFromChars)(const CMPIBroker* mb, const char* utcTime, CMPIStatus* rc);
  CMPIBoolean (*classPathIsA)(const CMPIBroker* mb, const CMPIObjectPath* op, const char* type, CMPIStatus* rc);
  /* The message can come as plain `text` or as a CMPIString; cmpiguard::LogFailure passes its line
     as `text` and null for `string`. */
  CMPIStatus (*logMessage)(const CMPIBroker* mb, int severity, const char* id, const char* text,
                           const CMPIString* string);
} CMPIBrokerEncFT;

/* Handed to provider code as const and needed for every new object. The helpers in cmpiguard test
   the broker, `eft` and the slot before a call, so a failure can still be reported as a bare code
   where no string can be made. */
struct _CMPIBroker {
  void* hdl;
  const CMPIBrokerFT* bft;
  const CMPIBrokerEncFT* eft;
};

/* ---- Management interfaces a provider exports ----------------------------- */

typedef struct _CMPIInstanceMIFT {
  int ftVersion;
  int miVersion;
  const char* miName;
  /* Part of the published interface; nothing here calls it. */
  CMPIStatus (*cleanup)(CMPIInstanceMI* mi, const CMPIContext* ctx, CMPIBoolean terminating);
  /* Part of the published interface; nothing here calls it. */
  CMPIStatus (*enumInstanceNames)(CMPIInstanceMI* mi, const CMPIContext* ctx, const CMPIResult* rslt,
                                  const CMPIObjectPath* op);
  /* Here the direction turns round: the provider fills this table and the broker side calls it.
     `op` names the class wanted, the instances go to `rslt`, and the returned status tells whether
     the request succeeded. No exception may leave the function, which is what
     cmpiguard::GuardedStatus is for. */
  CMPIStatus (*enumInstances)(CMPIInstanceMI* mi, const CMPIContext* ctx, const CMPIResult* rslt,
                              const CMPIObjectPath* op, const char** properties);
  /* Differs from enumInstances in that the keys in `op` choose a single instance. */
  CMPIStatus (*getInstance)(CMPIInstanceMI* mi, const CMPIContext* ctx, const CMPIResult* rslt,
                            const CMPIObjectPath* op, const char** properties);
  /* createInstance to execQuery: part of the published interface; nothing here calls them. */
  CMPIStatus (*createInstance)(CMPIInstanceMI* mi, const CMPIContext* ctx, const CMPIResult* rslt,
                               const CMPIObjectPath* op, const CMPIInstance* inst);
  CMPIStatus (*modifyInstance)(CMPIInstanceMI* mi, const CMPIContext* ctx, const CMPIResult* rslt,
                               const CMPIObjectPath* op, const CMPIInstance* inst, const char** properties);
  CMPIStatus (*deleteInstance)(CMPIInstanceMI* mi, const CMPIContext* ctx, const CMPIResult* rslt,
                               const CMPIObjectPath* op);
  CMPIStatus (*execQuery)(CMPIInstanceMI* mi, const CMPIContext* ctx, const CMPIResult* rslt, const CMPIObjectPath* op,
                          const char* query, const char* lang);
} CMPIInstanceMIFT;

/* `hdl` is the provider's own and can point to its state, which its functions reach through the
   `mi` argument. */
struct _CMPIInstanceMI {
  void* hdl;
  const CMPIInstanceMIFT* ft;
};

typedef struct _CMPIMethodMIFT {
  int ftVersion;
  int miVersion;
  const char* miName;
  /* Part of the published interface; nothing here calls it. */
  CMPIStatus (*cleanup)(CMPIMethodMI* mi, const CMPIContext* ctx, CMPIBoolean terminating);
  /* Has three ways out: the method's return value goes to `rslt` with returnData, output arguments
     are added to `out`, and the status tells whether the call itself worked.
     TCMPIInstance::InvokeMethod turns a status other than 0 into an exception, so a result code
     that the CIM method defines belongs in returnData, under status 0. */
  CMPIStatus (*invokeMethod)(CMPIMethodMI* mi, const CMPIContext* ctx, const CMPIResult* rslt, const CMPIObjectPath* op,
                             const char* method, const CMPIArgs* in, CMPIArgs* out);
} CMPIMethodMIFT;

struct _CMPIMethodMI {
  void* hdl;
  const CMPIMethodMIFT* ft;
};

typedef struct _CMPIAssociationMIFT {
  int ftVersion;
  int miVersion;
  const char* miName;
  /* Every function of this table is part of the published interface; nothing here calls one. */
  CMPIStatus (*cleanup)(CMPIAssociationMI* mi, const CMPIContext* ctx, CMPIBoolean terminating);
  CMPIStatus (*associators)(CMPIAssociationMI* mi, const CMPIContext* ctx, const CMPIResult* rslt,
                            const CMPIObjectPath* op, const char* assocClass, const char* resultClass, const char* role,
                            const char* resultRole, const char** properties);
  CMPIStatus (*associatorNames)(CMPIAssociationMI* mi, const CMPIContext* ctx, const CMPIResult* rslt,
                                const CMPIObjectPath* op, const char* assocClass, const char* resultClass,
                                const char* role, const char* resultRole);
  CMPIStatus (*references)(CMPIAssociationMI* mi, const CMPIContext* ctx, const CMPIResult* rslt,
                           const CMPIObjectPath* op, const char* resultClass, const char* role,
                           const char** properties);
  CMPIStatus (*referenceNames)(CMPIAssociationMI* mi, const CMPIContext* ctx, const CMPIResult* rslt,
                               const CMPIObjectPath* op, const char* resultClass, const char* role);
} CMPIAssociationMIFT;

struct _CMPIAssociationMI {
  void* hdl;
  const CMPIAssociationMIFT* ft;
};

/* ---- Macros ----------------------------------------------------------------- */

/* CMReturn and CMSetStatus: part of the published interface; nothing here uses them. */
#define CMReturn(rcode)                                                                                                \
  do {                                                                                                                 \
    CMPIStatus stat_;                                                                                                  \
    stat_.rc = (rcode);                                                                                                \
    stat_.msg = 0;                                                                                                     \
    return stat_;                                                                                                      \
  } while (0)
/* The do/while(0) makes the body one statement, so the macro can stand in an if/else without
   braces. A null `st` is skipped, which fits the optional CMPIStatus* of the tables. `st` is
   evaluated up to three times. */
#define CMSetStatus(st, rcode)                                                                                         \
  do {                                                                                                                 \
    if (st) {                                                                                                          \
      (st)->rc = (rcode);                                                                                              \
      (st)->msg = 0;                                                                                                   \
    }                                                                                                                  \
  } while (0)

/* This and the macros below evaluate their first argument twice, once to find the table and once
   to pass the object. Give them a plain variable: with a call such as CMGetNext(...).value.inst
   inside, the enumeration would advance twice and the table and object would come from different
   elements. */
#define CMClone(obj, rc) ((obj)->ft->clone((obj), (rc)))
#define CMRelease(obj) ((obj)->ft->release((obj)))

/* Passes 0 for the status, so an error can't be seen; use CMGetCharsPtr where it matters. The 0
   instead of nullptr keeps the macro valid in C. */
#define CMGetCharPtr(st) ((st)->ft->getCharPtr((st), 0))
#define CMGetCharsPtr(st, rc) ((st)->ft->getCharPtr((st), (rc)))

#define CMGetArrayCount(ar, rc) ((ar)->ft->getSize((ar), (rc)))
#define CMGetArrayType(ar, rc) ((ar)->ft->getSimpleType((ar), (rc)))
#define CMGetArrayElementAt(ar, n, rc) ((ar)->ft->getElementAt((ar), (n), (rc)))
/* `v` is the address of a variable whose type matches `t`; the cast works because every union
   member starts at offset 0, but it also silences the compiler. For `CMPIUint32 n`, pass &n with
   CMPI_uint32; with CMPI_uint64 the callee would read 8 bytes from a 4-byte variable. The same
   holds for CMSetProperty, CMAddKey, CMAddArg and CMReturnData. */
#define CMSetArrayElementAt(ar, n, v, t) ((ar)->ft->setElementAt((ar), (n), (CMPIValue*)(v), (t)))

#define CMGetNext(en, rc) ((en)->ft->getNext((en), (rc)))
#define CMHasNext(en, rc) ((en)->ft->hasNext((en), (rc)))

/* Expands to a CMPIData by value, so `.state` and `.value` can be read straight from it; keep it
   in a variable when both are needed, or the lookup runs twice. */
#define CMGetProperty(inst, n, rc) ((inst)->ft->getProperty((inst), (n), (rc)))
#define CMGetPropertyAt(inst, num, s, rc) ((inst)->ft->getPropertyAt((inst), (num), (s), (rc)))
#define CMGetPropertyCount(inst, rc) ((inst)->ft->getPropertyCount((inst), (rc)))
#define CMSetProperty(inst, n, v, t) ((inst)->ft->setProperty((inst), (n), (CMPIValue*)(v), (t)))
#define CMGetObjectPath(inst, rc) ((inst)->ft->getObjectPath((inst), (rc)))

#define CMSetNameSpace(op, n) ((op)->ft->setNameSpace((op), (n)))
#define CMGetNameSpace(op, rc) ((op)->ft->getNameSpace((op), (rc)))
#define CMSetHostname(op, n) ((op)->ft->setHostname((op), (n)))
#define CMGetHostname(op, rc) ((op)->ft->getHostname((op), (rc)))
#define CMSetClassName(op, n) ((op)->ft->setClassName((op), (n)))
#define CMGetClassName(op, rc) ((op)->ft->getClassName((op), (rc)))
#define CMAddKey(op, n, v, t) ((op)->ft->addKey((op), (n), (CMPIValue*)(v), (t)))
#define CMGetKey(op, n, rc) ((op)->ft->getKey((op), (n), (rc)))
#define CMGetKeyAt(op, i, s, rc) ((op)->ft->getKeyAt((op), (i), (s), (rc)))
#define CMGetKeyCount(op, rc) ((op)->ft->getKeyCount((op), (rc)))
#define CMObjectPathToString(op, rc) ((op)->ft->toString((op), (rc)))

#define CMAddArg(as, n, v, t) ((as)->ft->addArg((as), (n), (CMPIValue*)(v), (t)))
#define CMGetArg(as, n, rc) ((as)->ft->getArg((as), (n), (rc)))
/* `p` is the position and `n` the address of a CMPIString* that receives the name, whereas in
   CMGetArg `n` is the name to look for. */
#define CMGetArgAt(as, p, n, rc) ((as)->ft->getArgAt((as), (p), (n), (rc)))
#define CMGetArgCount(as, rc) ((as)->ft->getArgCount((as), (rc)))

#define CMGetBinaryFormat(dt, rc) ((dt)->ft->getBinaryFormat((dt), (rc)))
#define CMGetStringFormat(dt, rc) ((dt)->ft->getStringFormat((dt), (rc)))
#define CMIsInterval(dt, rc) ((dt)->ft->isInterval((dt), (rc)))

#define CMReturnData(rslt, v, t) ((rslt)->ft->returnData((rslt), (CMPIValue*)(v), (t)))
#define CMReturnInstance(rslt, i) ((rslt)->ft->returnInstance((rslt), (i)))
#define CMReturnObjectPath(rslt, o) ((rslt)->ft->returnObjectPath((rslt), (o)))
#define CMReturnDone(rslt) ((rslt)->ft->returnDone((rslt)))

#define CMNewInstance(b, op, rc) ((b)->eft->newInstance((b), (op), (rc)))
#define CMNewObjectPath(b, n, c, rc) ((b)->eft->newObjectPath((b), (n), (c), (rc)))
#define CMNewArgs(b, rc) ((b)->eft->newArgs((b), (rc)))
#define CMNewString(b, s, rc) ((b)->eft->newString((b), (s), (rc)))
/* `c` is the element count and `t` the element type, in that order; both are integers, so the
   compiler accepts them swapped. */
#define CMNewArray(b, c, t, rc) ((b)->eft->newArray((b), (c), (t), (rc)))
#define CMNewDateTime(b, rc) ((b)->eft->newDateTime((b), (rc)))
#define CMNewDateTimeFromChars(b, d, rc) ((b)->eft->newDateTimeFromChars((b), (d), (rc)))
#define CMClassPathIsA(b, p, pn, rc) ((b)->eft->classPathIsA((b), (p), (pn), (rc)))
#define CMLogMessage(b, severity, id, text, string) ((b)->eft->logMessage((b), (severity), (id), (text), (string)))

/* The one macro that goes through `bft` instead of `eft`. `c` is the context, `p` the object path
   naming the class and `pr` the property list. */
#define CBEnumInstances(b, c, p, pr, rc) ((b)->bft->enumInstances((b), (c), (p), (pr), (rc)))

#ifdef __cplusplus
}
#endif

#endif /* TAVIX_CMPI_CMPI_H */
