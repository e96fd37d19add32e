// The serial and dial settings of a service processor: the pass over the
// card's serial ports, dial-out entries, dial-in logins and dial-out alerts,
// and the four readers that make one dial protocol endpoint each.
#include <cstring>
#include <memory>
#include <string.h>
#include <pluginsupport/ByteOrder.h>
#include <pluginsupport/CardZone.h>
#include <pluginsupport/DotReply.h>
#include <mgmtdriver/SPLibrary.h>
#include <tavixcore/CIMDateTime.h>
#include <tavixcore/CIMValue.h>
#include <tavixcore/SchemaHelper.h>
#include <tavixcore/TAVIXException.h>
#include "CardTime.h"
#include "DialDecoders.h"
#include "MgmtSetupPlugin.h"
#include "MgmtSetupTables.h"
#include "SPUtil.h"

using namespace NQORVTAVIX20;
using pluginsupport::TDotItemHeader;
using pluginsupport::TDotItemReply8;

namespace {

// One size for the reply buffers, the item buffer, the capacity given to the driver and the bound
// of the item walk. Read clears this many bytes through a bare pointer, so a buffer handed to it
// must not be smaller.
const int kReplySize = 350;
// Stored as CreationClassName on endpoints of all four kinds, although each instance is allocated
// from its own numbered class.
const char kEndpointClass[] = "QORVEX_ServProc_DialProtocolEndpoint";
// The instance number travels in one byte of the command path.
const int kMaxComponentInstances = 255;

// Takes an unsigned int so that a byte argument is widened first and formatted as a number, not as
// a character.
std::string Decimal(unsigned int n) { return root_sputil::dataToString<unsigned int>(n); }

// A buffer that may hold a dial-out secret: cleared on every way out, so no
// stack copy of a password outlives the reader.
struct TWipedBuffer {
  unsigned char bytes[kReplySize];
  TWipedBuffer() { std::memset(bytes, 0, sizeof bytes); }
  // A plain memset on a buffer about to go out of scope may be dropped by the optimizer as a dead
  // store; explicit_bzero is kept.
  ~TWipedBuffer() { explicit_bzero(bytes, sizeof bytes); }
  // Copying is barred so that a reply stays in the single buffer its reader owns.
  TWipedBuffer(const TWipedBuffer&) = delete;
  TWipedBuffer& operator=(const TWipedBuffer&) = delete;
};

// Clears the reply buffer and sends one read; true when the card passed it
// with data.
bool Read(TMgmtSetupPluginCallbacks& plugin, const unsigned char* path, int pathLength, const unsigned char* data,
          unsigned char* reply, SPLibrary* spLibrary, uint8_t spInstance) {
  // Needed because a buffer can serve several reads in a row: without it, a short reply would be
  // followed by bytes of the previous one.
  std::memset(reply, 0, kReplySize);
  bool passed = false;
  const int32_t length =
      plugin.sendCommand(2, pathLength, 0, path, data, reply, kReplySize, &passed, spLibrary, spInstance);
  // A command that passed but returned length 0 counts as no data, so callers have one failure
  // case to handle.
  return passed && length != 0;
}

// The run of items of one component reply, each read into the item buffer
// before its value is taken.
class TItemRun {
public:
  // Keeps a reference to the plug-in and walks the caller's reply, so both must outlive the run.
  // The reply must span kReplySize bytes.
  TItemRun(const TMgmtSetupPluginCallbacks& plugin, const unsigned char* reply)
      : fPlugin(plugin), fWalk(reply, kReplySize) {}

  // Every item after a reply's first begins past the one before it.
  void Step() { fPosition = fWalk.Next(fPosition); }

  // A code or number item: its first data byte. The Data length line is
  // written only where the reader's items carry one.
  uint8_t Code(const std::string& name, bool dataLengthLine) {
    // Overwrites the item buffer, so the byte has to be returned before the next item is read.
    // Reading does not advance the position; the caller does that with Step.
    fWalk.CopyData(fPosition, fItem.bytes, sizeof fItem.bytes);
    const TDotItemHeader h = fWalk.Header(fPosition);
    VectorIdLine(name, h);
    if (dataLengthLine)
      fPlugin.writeVerbose("[" + name + "] Data length = " + Decimal(h.dataLength));
    return fItem.bytes[0];
  }

  // A text item: at most M and at most D-1 bytes, up to the first zero.
  std::string Text(const std::string& name) {
    // The returned string is a copy of its own, so it stays valid when the next item reuses the
    // buffer.
    CopyTextAndTrace(name);
    // The copy is at most 254 bytes, so the buffer always holds a zero.
    return std::string(reinterpret_cast<const char*>(fItem.bytes));
  }

  // A text item whose value is a secret: traced by its lengths only, and the
  // item buffer wiped at once.
  void Secret(const std::string& name) {
    // Returns nothing, so the value never reaches a std::string, whose memory would not be wiped.
    // The position stays on this item, and the caller steps past it as past any other.
    CopyTextAndTrace(name);
    explicit_bzero(fItem.bytes, sizeof fItem.bytes);
  }

private:
  void VectorIdLine(const std::string& name, const TDotItemHeader& h) {
    fPlugin.writeVerbose("[" + name + "] Vector ID = " + Decimal(h.vectorId1) + " " + Decimal(h.vectorId2));
  }

  void CopyTextAndTrace(const std::string& name) {
    // The text is cut to the item buffer here, while the lengths traced below come from the item's
    // own header.
    fWalk.CopyText(fPosition, fItem.bytes, sizeof fItem.bytes);
    const TDotItemHeader h = fWalk.Header(fPosition);
    VectorIdLine(name, h);
    fPlugin.writeVerbose("[" + name + "] Data length = " + Decimal(h.dataLength));
    fPlugin.writeVerbose("[" + name + "] Max length of string = " + Decimal(h.maxLength));
  }

  const TMgmtSetupPluginCallbacks& fPlugin;
  TDotItemReply8 fWalk;
  // Starts on the first item, so a reader takes that one without Step and calls Step once before
  // each later one.
  long long fPosition = TDotItemReply8::kFirst;
  // Shared by all items of the run and wiped once more when the run ends.
  TWipedBuffer fItem;
};

// The value line, then the string property.
void Store(const TMgmtSetupPluginCallbacks& plugin, const boost::shared_ptr<ICIMInstance>& instance,
           const std::string& name, const std::string& value) {
  // The value goes to the log as well as to the instance, so a secret must be read with Secret and
  // never be passed here.
  plugin.writeDebug(name + " = " + value);
  instance->SetPropertyValue(name, TCIMValue(value));
}

// The numbered class the collector asked for; none when the namespace lacks
// it (then no instance is made).
boost::shared_ptr<ICIMClass> EndpointClass(const TMgmtSetupPluginCallbacks& plugin,
                                           const boost::shared_ptr<ICIMNamespace>& ns, const std::string& name) {
  boost::shared_ptr<ICIMClass> cls;
  try {
    // An absent class may show as a not-found exception or as an empty pointer; both end as an
    // empty result, which callers test before they allocate. Other exceptions pass through.
    cls = ns->GetClass(name);
  } catch (const TTAVIXException& e) {
    if (e.GetStatusCode().GetCode() != TTAVIXStatusCode::eStatusNotFound)
      throw;
  }
  if (!cls)
    plugin.writeDebug("No class " + name + " in the namespace.");
  return cls;
}

// Chooses only which of Name and SourceNode is set first; the values are the same either way. The
// dial-in reader uses eNameFirst, the other three eSourceNodeFirst.
enum class EKeyOrder { eSourceNodeFirst, eNameFirst };

// The key properties every endpoint carries; `instanceNumber` 0 leaves
// `Instance` out (the dial-out alerts).
void SetKeys(const boost::shared_ptr<ICIMInstance>& endpoint, const boost::shared_ptr<ICIMNamespace>& ns,
             uint8_t spInstance, const std::string& mtm, const std::string& systemName, unsigned int instanceNumber,
             EKeyOrder order) {
  // Nodes count from 1 while driver instances count from 0: instance 1 with mtm "1234ABC" gives
  // SourceNode 2 and the name "1234ABC-Node2".
  const uint8_t node = static_cast<uint8_t>(spInstance + 1);
  const std::string nodeName = mtm + "-Node" + Decimal(node);
  endpoint->SetPropertyValue("CreationClassName", TCIMValue(kEndpointClass));
  if (order == EKeyOrder::eNameFirst) {
    endpoint->SetPropertyValue("Name", TCIMValue(nodeName));
    endpoint->SetPropertyValue("SourceNode", TCIMValue(static_cast<unsigned char>(node)));
  } else {
    endpoint->SetPropertyValue("SourceNode", TCIMValue(static_cast<unsigned char>(node)));
    endpoint->SetPropertyValue("Name", TCIMValue(nodeName));
  }
  endpoint->SetPropertyValue("SystemCreationClassName", TCIMValue(TCIMSchemaHelper::GetSystemCreationClassName(ns)));
  endpoint->SetPropertyValue("SystemName", TCIMValue(systemName));
  if (instanceNumber != 0)
    endpoint->SetPropertyValue("Instance", TCIMValue(Decimal(instanceNumber)));
}

// The card's time zone and the login's last login, as one date-time with its
// UTC offset. The reply buffer is the dial-in reader's.
void SetLastLogin(TMgmtSetupPluginCallbacks& plugin, const boost::shared_ptr<ICIMInstance>& endpoint,
                  unsigned char* reply, uint8_t instanceNumber, SPLibrary* spLibrary, uint8_t spInstance) {
  const std::string property = "LastLogin";
  // The raw zone word serves only the log lines; the stored date-time uses offset, in minutes.
  // Both stay 0 when the zone read fails, and the login time is then stored without an offset.
  unsigned int timezone = 0;
  short offset = 0;
  TCIMDateTime lastLogin;

  // The zone has to be read and copied into locals first, because the last-login read below clears
  // and refills the same reply buffer.
  if (Read(plugin, cmd_Timezone, 3, data_Timezone, reply, spLibrary, spInstance)) {
    // Low byte first: the bytes 0x2C 0x01 give 0x012C, which is logged as 300.
    timezone = pluginsupport::ReadLE16(reply, kReplySize, 0);
    offset = pluginsupport::CardZoneMinutes(reply, kReplySize);
    plugin.writeVerbose("Timezone = " + root_sputil::dataToString<unsigned int>(timezone));
  } else {
    plugin.writeDebug("No data retrieved for Timezone.");
  }

  // The fourth byte of the path selects the login. The array outlives this call, so the byte must
  // be set before each send or the command would ask for the previous login.
  cmd_LastLogin[3] = instanceNumber;
  if (!Read(plugin, cmd_LastLogin, 5, data_LastLogin, reply, spLibrary, spInstance)) {
    plugin.writeDebug("No data retrieved for Last Login.");
    // Leaves the endpoint without a LastLogin property; the dial-in reader still adds it with
    // whatever else was read.
    return;
  }
  const TCardTime t = ReadCardTime(reply, kReplySize);
  // Written before Set is tried, so the log shows the card's own figures even when they are
  // rejected. The number in parentheses is the raw zone word, not the offset in minutes.
  plugin.writeDebug(property + " = " + Decimal(t.month) + "/" + Decimal(t.day) + "/" + Decimal(t.year) + " " +
                    Decimal(t.hour) + ":" + Decimal(t.minute) + ":" + Decimal(t.second) + " GMT offset (" +
                    root_sputil::dataToString<unsigned int>(timezone) + ")");
  try {
    lastLogin.Set(t.year, t.month, t.day, t.hour, t.minute, t.second, 0, offset);
  } catch (const TTAVIXException& e) {
    // The system's stand-in for a date the card got wrong.
    plugin.writeDebug(std::string("Setting ") + property + " to default 1/2/1970 (due to caught exception " + e.what() +
                      ").");
    // The fallback is noon with offset 0. The card's zone is not applied, so the stored value is
    // the same for every rejected date.
    lastLogin.Set(1970, 1, 2, 12, 0, 0, 0, 0);
  }
  endpoint->SetPropertyValue(property, TCIMValue(lastLogin));
}

} // namespace

// ---------------------------------------------------------------------------
// The pass

TTAVIXStatusCode TMgmtSetupPluginCallbacks::dialcommands(boost::shared_ptr<ICIMNamespace> ns, SPLibrary* spLibrary,
                                                         std::string mtm, std::string systemName, uint8_t spInstance) {
  // One allocation is cut into three lists of equal size, and the trailing parentheses zero it.
  // The lists must live until the last component has been counted below.
  std::unique_ptr<unsigned char[]> lists(new unsigned char[3 * kDotCommandListSize]());
  unsigned char* list1 = lists.get();
  unsigned char* list2 = list1 + kDotCommandListSize;
  unsigned char* list3 = list2 + kDotCommandListSize;
  // The lists are needed only to count dial-out entries and dial-in logins. When they cannot be
  // built, those two groups are skipped, while the serial ports and alerts, whose counts are
  // fixed, are still read.
  const bool built = spLibrary->buildDotCommandList(list1, list2, list3);
  writeVerbose(built ? "1.1 command passed : got dotcommand list."
                     : "1.1 command failed: can not build dotcommand list.");
  writeVerbose("TMgmtSetupPluginCallbacks::dialcommands entered.");

  if (built) {
    // Ties a component's command path to its log texts and its reader. The readers share one
    // signature, so the loop can call either through a member pointer.
    struct TGroup {
      unsigned char* path;
      const char* countLine;
      const char* instanceLine;
      const char* failureLine;
      TTAVIXStatusCode (TMgmtSetupPluginCallbacks::*reader)(boost::shared_ptr<ICIMNamespace>, uint8_t, SPLibrary*,
                                                            std::string, std::string, uint8_t);
    };
    const TGroup groups[] = {
        {cmd_DialOutSettings, "DialoutSettings instances = ", "DialoutSettings instance #",
         "Failed to get componentcmdlist for dialoutsettings.", &TMgmtSetupPluginCallbacks::getDialoutSettings},
        {cmd_DialinSettings, "DialinSettings instances = ", "DialinSettings instance #",
         "Failed to get componentcmdlist for dialinsettings.", &TMgmtSetupPluginCallbacks::getDialinSettings},
    };
    for (const TGroup& g : groups) {
      // The path goes with whatever instance number the last reader left in
      // it; the driver counts the component whatever that byte holds.
      const short count = spLibrary->getComponentdotCmdList(g.path, 5, list1, list2, list3);
      writeDebug(g.countLine + root_sputil::dataToString<int>(count));
      // -1 marks a failed count and moves on to the next group. A count of 0 is no failure: the
      // loop below simply does not run.
      if (count == -1) {
        writeDebug(g.failureLine);
        continue;
      }
      // Component instances count from 1. The cap keeps the cast to one byte exact: with a count
      // of 300 the loop ends after 255, since 256 would wrap to 0.
      for (int n = 1; n <= count && n <= kMaxComponentInstances; ++n) {
        writeDebug(g.instanceLine + root_sputil::dataToString<int>(n));
        (this->*g.reader)(ns, static_cast<uint8_t>(n), spLibrary, mtm, systemName, spInstance);
      }
    }
  }

  writeDebug("SerialPort instances = 2");
  // The number of ports is fixed here and not asked of the card. A port that does not answer is
  // logged by the reader and yields no instance.
  for (unsigned int n = 1; n <= 2; ++n) {
    writeDebug("SerialPort instance #" + Decimal(n));
    getSerialPortData(ns, static_cast<uint8_t>(n), spLibrary, mtm, systemName, spInstance);
  }
  writeDebug("DialOutAlerts instances = 1");
  writeDebug("DialOutAlerts instance #1");
  getDialOutAlerts(ns, 1, spLibrary, mtm, systemName, spInstance);

  writeVerbose("TMgmtSetupPluginCallbacks::dialcommands completed.");
  // The readers' results are not looked at, so a reader that got no data does not change this
  // status; only the log tells.
  return TTAVIXStatusCode::eStatusSuccess;
}

// ---------------------------------------------------------------------------
// Serial port

TTAVIXStatusCode TMgmtSetupPluginCallbacks::getSerialPortData(boost::shared_ptr<ICIMNamespace> ns,
                                                              uint8_t instanceNumber, SPLibrary* spLibrary,
                                                              std::string mtm, std::string systemName,
                                                              uint8_t spInstance) {
  writeVerbose("TMgmtSetupPluginCallbacks::getSerialPortData entered. Instance #" + Decimal(instanceNumber));
  // Tested before anything is sent, so a class nobody asked for costs no card traffic.
  if (fServProc_DialProtocolEndpoint3) {
    TWipedBuffer reply;
    // Puts the port number into the shared command path; it must be set before Read sends the
    // path.
    cmd_SerialPort[3] = instanceNumber;
    // The reply comes before the class lookup: without data there is no instance at all, unlike
    // the dial-in reader, which adds its instance regardless.
    if (!Read(*this, cmd_SerialPort, 5, data_SerialPort, reply.bytes, spLibrary, spInstance)) {
      writeDebug("No data retrieved for Serial Port info.");
    } else if (boost::shared_ptr<ICIMClass> cls = EndpointClass(*this, ns, "QORVEX_ServProc_DialProtocolEndpoint3")) {
      boost::shared_ptr<ICIMInstance> endpoint = cls->AllocateInstance();
      SetKeys(endpoint, ns, spInstance, mtm, systemName, instanceNumber, EKeyOrder::eSourceNodeFirst);
      // Values are matched to properties purely by their order in the reply. Dropping, adding or
      // moving a Step would give every later property a neighbour's value.
      TItemRun items(*this, reply.bytes);
      Store(*this, endpoint, "BaudRate", dialdecode::BaudRate(items.Code("BaudRate", false)));
      items.Step();
      Store(*this, endpoint, "Parity", dialdecode::Parity(items.Code("Parity", false)));
      items.Step();
      Store(*this, endpoint, "StopBits", dialdecode::StopBits(items.Code("StopBits", false)));
      items.Step();
      Store(*this, endpoint, "NullModem", dialdecode::NullModem(items.Code("NullModem", false)));
      items.Step();
      Store(*this, endpoint, "InitializationString", items.Text("InitializationString"));
      items.Step();
      Store(*this, endpoint, "PortEnabled", dialdecode::EnabledText(items.Code("PortEnabled", false)));
      items.Step();
      Store(*this, endpoint, "ModemCallerIDString", items.Text("ModemCallerIDString"));
      items.Step();
      Store(*this, endpoint, "FactorySettingsString", items.Text("FactorySettingsString"));
      items.Step();
      Store(*this, endpoint, "ModemEscapeGuardTime", dialdecode::GuardTime(items.Code("ModemEscapeGuardTime", false)));
      // The rest of the reply is text items in the order of this table, so the order of its names
      // is part of the reply's layout. Stepping comes first because the run still stands on the
      // guard time.
      for (const std::string& name : serialPortStrings) {
        items.Step();
        Store(*this, endpoint, name, items.Text(name));
      }
      // Done last, once the properties are all set on the instance.
      endpoint->AddToNamespace();
    }
  }
  writeVerbose("TMgmtSetupPluginCallbacks::getSerialPortData completed.");
  return TTAVIXStatusCode::eStatusSuccess;
}

// ---------------------------------------------------------------------------
// Dial-out entry

TTAVIXStatusCode TMgmtSetupPluginCallbacks::getDialoutSettings(boost::shared_ptr<ICIMNamespace> ns,
                                                               uint8_t instanceNumber, SPLibrary* spLibrary,
                                                               std::string mtm, std::string systemName,
                                                               uint8_t spInstance) {
  writeVerbose("TMgmtSetupPluginCallbacks::getDialoutSettings entered. Instance #" + Decimal(instanceNumber));
  // Nothing has been sent or allocated at this point, so leaving early needs no cleanup.
  if (!fServProc_DialProtocolEndpoint1)
    return TTAVIXStatusCode::eStatusSuccess;

  // The reply holds the entry's passwords and PIN: it is wiped on return.
  TWipedBuffer reply;
  // Selects the dial-out entry; the pass over the entries calls this reader with 1, 2 and so on,
  // and the byte keeps the last value afterwards.
  cmd_DialOutSettings[3] = instanceNumber;
  if (!Read(*this, cmd_DialOutSettings, 5, data_DialOutSettings, reply.bytes, spLibrary, spInstance)) {
    writeDebug("No data retrieved for Dial out settings.");
  } else if (boost::shared_ptr<ICIMClass> cls = EndpointClass(*this, ns, "QORVEX_ServProc_DialProtocolEndpoint1")) {
    boost::shared_ptr<ICIMInstance> endpoint = cls->AllocateInstance();
    SetKeys(endpoint, ns, spInstance, mtm, systemName, instanceNumber, EKeyOrder::eSourceNodeFirst);
    // The reply is status, first text table, connection type, second text table and alert
    // selection, and the steps below follow exactly that order.
    TItemRun items(*this, reply.bytes);
    Store(*this, endpoint, "DialStatus", dialdecode::DialStatus(items.Code("DialStatus", false)));
    for (const std::string& name : DialoutStrings1) {
      items.Step();
      Store(*this, endpoint, name, items.Text(name));
    }
    items.Step();
    Store(*this, endpoint, "ConnectionType", dialdecode::ConnectionType(items.Code("ConnectionType", false)));
    for (const std::string& name : DialoutStrings2) {
      // Stepping happens for secret items too. They occupy a place in the reply, and skipping the
      // step would shift each value after them, perhaps putting a secret under a property that is
      // logged.
      items.Step();
      // The password, the PIN and the PPP password go neither to the log
      // nor to the snapshot.
      if (name == "DialoutPassword" || name == "PagerPIN" || name == "PPPPassword")
        items.Secret(name);
      else
        Store(*this, endpoint, name, items.Text(name));
    }
    // Moves from the last item of the second table to the closing code item.
    items.Step();
    Store(*this, endpoint, "SelectiveAlertNotification",
          dialdecode::SelectiveAlertNotification(items.Code("SelectiveAlertNotification", false)));
    endpoint->AddToNamespace();
  }
  writeVerbose("TMgmtSetupPluginCallbacks::getDialoutSettings completed.");
  return TTAVIXStatusCode::eStatusSuccess;
}

// ---------------------------------------------------------------------------
// Dial-in login

TTAVIXStatusCode TMgmtSetupPluginCallbacks::getDialinSettings(boost::shared_ptr<ICIMNamespace> ns,
                                                              uint8_t instanceNumber, SPLibrary* spLibrary,
                                                              std::string mtm, std::string systemName,
                                                              uint8_t spInstance) {
  writeVerbose("TMgmtSetupPluginCallbacks::getDialinSettings entered. Instance #" + Decimal(instanceNumber));
  if (fServProc_DialProtocolEndpoint2) {
    // The class is looked up before any command is sent, so without it none of the four reads
    // below takes place.
    if (boost::shared_ptr<ICIMClass> cls = EndpointClass(*this, ns, "QORVEX_ServProc_DialProtocolEndpoint2")) {
      // The login exists whatever the card then answers: the instance is
      // made first and added in every case.
      boost::shared_ptr<ICIMInstance> endpoint = cls->AllocateInstance();
      SetKeys(endpoint, ns, spInstance, mtm, systemName, instanceNumber, EKeyOrder::eNameFirst);
      // One buffer serves four reads in turn: settings, authority levels, time zone and last
      // login. Each Read clears it, so values must be stored before the next command goes out.
      TWipedBuffer reply;

      cmd_DialinSettings[3] = instanceNumber;
      // A failed read only leaves its own properties unset; the commands after it are still tried.
      if (!Read(*this, cmd_DialinSettings, 5, data_DialinSettings, reply.bytes, spLibrary, spInstance)) {
        writeDebug("No data retrieved for Dial in settings.");
      } else {
        // The run must end before the reply buffer is refilled, which this block's scope ensures.
        TItemRun items(*this, reply.bytes);
        Store(*this, endpoint, "LoginID", items.Text("LoginID"));
        items.Step();
        Store(*this, endpoint, "LoginFlags", dialdecode::LoginFlags(items.Code("LoginFlags", false)));
        items.Step();
        Store(*this, endpoint, "DialBackNumber", items.Text("DialBackNumber"));
      }

      cmd_AuthorityLevels[3] = instanceNumber;
      if (!Read(*this, cmd_AuthorityLevels, 5, data_AuthorityLevels, reply.bytes, spLibrary, spInstance)) {
        writeDebug("No data retrieved for Authority Levels.");
      } else {
        // This reply is no item run but a plain 16-bit word, low byte first. The bytes 0x05 0x02
        // give 0x0205, so bits 0, 2 and 9 are set and names 0, 2 and 9 of the table become
        // "Enabled", the rest "Disabled".
        const unsigned int levels = pluginsupport::ReadLE16(reply.bytes, kReplySize, 0);
        writeVerbose("Authority Levels value = " + Decimal(levels));
        // Bit i belongs to name i, so the table needs at least ten entries in bit order. Bits 10
        // to 15 show up only in the logged number.
        for (unsigned int i = 0; i < 10; ++i)
          endpoint->SetPropertyValue(AuthorityLevelsStrings[i],
                                     TCIMValue(std::string((levels & (1u << i)) ? "Enabled" : "Disabled")));
      }

      // Runs even if both earlier reads failed, and overwrites the reply buffer twice.
      SetLastLogin(*this, endpoint, reply.bytes, instanceNumber, spLibrary, spInstance);
      endpoint->AddToNamespace();
    }
  }
  writeVerbose("TMgmtSetupPluginCallbacks::getDialinSettings completed.");
  return TTAVIXStatusCode::eStatusSuccess;
}

// ---------------------------------------------------------------------------
// Dial-out alerts

TTAVIXStatusCode TMgmtSetupPluginCallbacks::getDialOutAlerts(boost::shared_ptr<ICIMNamespace> ns,
                                                             uint8_t instanceNumber, SPLibrary* spLibrary,
                                                             std::string mtm, std::string systemName,
                                                             uint8_t spInstance) {
  writeVerbose("TMgmtSetupPluginCallbacks::getDialOutAlerts entered. Instance #" + Decimal(instanceNumber));
  if (fServProc_DialProtocolEndpoint4) {
    TWipedBuffer reply;
    // The path is sent with length 4 here, against 5 in the other readers, so this byte is the
    // last one that goes out.
    cmd_DialoutAlerts[3] = instanceNumber;
    if (!Read(*this, cmd_DialoutAlerts, 4, data_DialoutAlerts, reply.bytes, spLibrary, spInstance)) {
      writeDebug("No data retrieved for Dialout Alerts.");
    } else if (boost::shared_ptr<ICIMClass> cls = EndpointClass(*this, ns, "QORVEX_ServProc_DialProtocolEndpoint4")) {
      boost::shared_ptr<ICIMInstance> endpoint = cls->AllocateInstance();
      SetKeys(endpoint, ns, spInstance, mtm, systemName, 0, EKeyOrder::eSourceNodeFirst);
      TItemRun items(*this, reply.bytes);
      // The run already stands on the first item, so the step is left out once; otherwise the
      // first alert would be lost and each name would get its neighbour's value.
      bool first = true;
      for (const std::string& name : DialoutAlertsStrings) {
        if (!first)
          items.Step();
        first = false;
        // Passing true asks for the data length line, which the other readers' code items do not
        // log.
        Store(*this, endpoint, name, dialdecode::EnabledText(items.Code(name, true)));
      }
      endpoint->AddToNamespace();
    }
  }
  writeVerbose("TMgmtSetupPluginCallbacks::getDialOutAlerts completed.");
  return TTAVIXStatusCode::eStatusSuccess;
}
