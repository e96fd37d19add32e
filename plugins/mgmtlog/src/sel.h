#pragma once
// libmgmtlog.pi: the service processor's event log, from the management card
// (dot commands, entries laid out by mgmtlogentry.txt beside the plug-in) as
// QORVEX_ZDKLog or from the service-processor chip (one-byte commands) as
// QORVEX_VLMLog. A plain-function plug-in.
#include <cstdint>
#include <string>
#include <vector>
#include <plugin/qpx.h>

namespace NQORVTAVIX20 {
class SPLibrary;
}

using NQORVTAVIX20::qpxiIOHandle;
using NQORVTAVIX20::qpxPluginInfo;
using NQORVTAVIX20::qpxStatus;
using NQORVTAVIX20::SPLibrary;
using NQORVTAVIX20::TCIMDateTime;
using NQORVTAVIX20::TCPluginCallbacks;

extern TCPluginCallbacks* gMgmtLogHandle;
// The chip reader's entry limit of the current read (30, or 200 for the
// full log); printStatus reads it.
extern int skarnEntries;

// Registration, run by the library's load-time constructor.
void MgmtLogPluginInit();
// The four callbacks.
qpxStatus MgmtLogPluginInit(TCPluginCallbacks* plugin);
qpxStatus MgmtLogPluginDeInit(TCPluginCallbacks* plugin);
qpxStatus MgmtLogGetData(TCPluginCallbacks* plugin, qpxiIOHandle* output, const char** classNames, int classCount);
qpxPluginInfo MgmtLogGetInfo(TCPluginCallbacks* plugin);

qpxStatus getMgmtLog(TCPluginCallbacks* plugin, qpxiIOHandle* output, const char** classNames, int classCount);
qpxStatus getMachineType(TCPluginCallbacks* plugin, std::string* machineType);
// The texts of a string set: every NUL-terminated text up to the empty one
// that ends the set, never searching past `length` bytes.
std::vector<std::string> multiStringTok(char* start, unsigned int length, char separator);
// The machine type inside a product name: 4 characters from 2 behind the
// first "-", or from the second character when there is none; fewer when
// the name ends first, "0000" when none are left.
std::string MachineTypeFromProductName(const std::string& productName);
// The machine type in a copied system structure (formatted area, string
// set), "0000" when its product name is not there.
std::string MachineTypeFromStructure(const char* structure, int32_t length);
bool IsBladeMachineType(const std::string& machineType);

// ---- The management card's log -------------------------------------------

qpxStatus getDotcommandlog(SPLibrary* sp, TCPluginCallbacks* plugin, qpxiIOHandle* output, const char** classNames,
                           int classCount);
std::string getDayTime(int day);
int checkForNULL(char* buffer, int start, int length);
void checkReturnChar(std::string* text);

// Where the reader puts its instances: the request's output handle in the
// plug-in, a recorder in the tests. Statuses as the qpx services give them.
class IMgmtLogOutput {
public:
  virtual ~IMgmtLogOutput() {}
  virtual qpxStatus GetInstance(const char* className) = 0;
  virtual qpxStatus AddProperty(const char* name, const char* value) = 0;
  virtual qpxStatus AddDateTimeProperty(const char* name, const TCIMDateTime* value) = 0;
  virtual qpxStatus AddInstance() = 0;
};

// The layout file beside the plug-in file, whose name must be
// "libmgmtlog.pi.so"; false when the path does not hold that name.
bool LayoutFilePath(const std::string& pluginPath, std::string* layoutPath);
// The card's zone bytes (minutes east of UTC, low byte first).
int ZoneOffsetMinutes(const unsigned char* bytes);

// One line of the layout file split into type, length text and
// description; a field the line lacks keeps the value it had.
struct TLayoutLine {
  bool hasType = false;
  char type = 0;
  std::string length;
  std::string description;
};
void ParseLayoutLine(const std::string& line, TLayoutLine* fields);
// The bytes a field takes: decimal text, or "x" for the rest of the reply
// less its last byte; never below 0.
int64_t LayoutFieldLength(const std::string& lengthText, int replyLength, int64_t offset);

// Steps B to D of the card reader for every discovered processor, with the
// layout file given.
qpxStatus ReadCardLogs(SPLibrary& sp, const std::string& layoutPath, IMgmtLogOutput& output);

// ---- The chip's log --------------------------------------------------------

qpxStatus getskarnLog(SPLibrary* sp, TCPluginCallbacks* plugin, qpxiIOHandle* output, const char** classNames,
                      int classCount);
qpxStatus ReadChipLog(SPLibrary& sp, IMgmtLogOutput& output);
void printStatus(int count);
// The same, drawn in place with backspaces when `terminal`, else as plain
// figures one after another.
void printStatus(int count, bool terminal);

// A chip time stamp (big-endian seconds since 1990-01-01) split in UTC.
struct TChipTime {
  int year, month, day, hour, minute, second;
};
bool ChipTimeStamp(const unsigned char* bytes, TChipTime* time);
