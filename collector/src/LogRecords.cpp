// The core log of the run as log records of the snapshot.
#include "Harvester.h"

#include <cstdint>
#include <list>
#include <set>

#include <boost/bind/bind.hpp>

#include <tavixcore/CIMModel.h>
#include <tavixcore/Console.h>
#include <tavixcore/DisplayText.h>
#include <tavixcore/Logger.h>
#include <tavixcore/RootObject.h>
#include <tavixcore/Settings.h>
#include <tavixcore/SnapshotGaps.h>
#include <tavixcore/StandIns.h>
#include <tavixcore/TAVIXException.h>

#include "Lookups.h"

namespace NQORVTAVIX20 {

using namespace boost::placeholders;

namespace {

const char kCoreLogClass[] = "QORVEX_TAVIXMessageLog";
const char kHeavyHittersLogClass[] = "QORVEX_HeavyHittersMessageLog";
const char kCoreRecordClass[] = "QORVEX_TAVIXLogRecord";
const char kCoreLogName[] = "QORV TAVIX core log";
const char kHeavyHittersLogName[] = "QORV TAVIX heavy hitters log";
// How the record of a snapshot taken from stand-ins begins; a snapshot read
// back is known by it.
const std::string kStandInsLead = "This snapshot was taken from stand-ins, not from the hardware: ";
// A snapshot read back has one such record; a file with many says a few.
const size_t kMaxStandInLines = 8;

// RecordIDs at or above this are never handed out, so one read from an
// earlier file can be passed over without any risk of meeting it again.
const uint64_t kRecordIDLimit = uint64_t(1) << 62;

// The number a RecordID stands for when it is written the way this step
// writes them (decimal digits, no sign, no leading zero); false otherwise.
bool RecordNumber(const std::string& text, uint64_t& number) {
  if (text.empty() || text.size() > 19 || (text.size() > 1 && text[0] == '0'))
    return false;
  uint64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9')
      return false;
    n = n * 10 + static_cast<uint64_t>(c - '0');
  }
  number = n;
  return true;
}

// One past the highest RecordID that the records of `cls` (and its
// subclasses) already hold.
uint64_t NextFreeRecordNumber(const boost::shared_ptr<ICIMClass>& cls, uint64_t next) {
  cls->EnumerateInstances(
      [&next](boost::shared_ptr<ICIMInstance> record) {
        boost::shared_ptr<ICIMProperty> id = record->GetProperty("RecordID", TContextMap());
        uint64_t number = 0;
        if (id && !id->GetValue().IsNull() && RecordNumber(id->ToString(), number) && number < kRecordIDLimit &&
            number + 1 > next)
          next = number + 1;
        return true;
      },
      true, TContextMap());
  return next;
}

// A record of what the snapshot is made of, kept whatever level the user
// chose for the log.
void KeepWarningRecord(const std::string& line) {
  ILogger* logger = TRootObject::GetCoreLogger();
  const int level = logger->GetLogLevel();
  if (level < ILogger::eWarning)
    logger->SetLogLevel(ILogger::eWarning);
  logger->WriteLog(ILogger::eWarning, line);
  if (level < ILogger::eWarning)
    logger->SetLogLevel(level);
}

} // namespace

// RecordIDs. A record's keys are its class, its log, its RecordID and its
// time stamp, so two records with the same RecordID and time stamp cannot
// both be kept: the second would be refused and every entry after it lost.
// That happens when this step runs more than once in a process (with
// -dumpxml after every plug-in, on a clock that has not moved on) and when
// an earlier result file read with -i holds the records of its own run.
// So the entries are numbered as one sequence with the records already in
// the namespace: the first entry gets one more than the highest RecordID
// any core or heavy-hitters record there carries, and the entries after it
// count on from there, over both kinds together. Without earlier records
// this is the entry's position in the logger's list, counted from 0.
void THarvester::AddTAVIXLogToContainer(boost::shared_ptr<ICIMNamespace> ns) {
  const TContextMap none;
  auto lookUp = [&](const char* className) {
    boost::shared_ptr<ICIMClass> cls;
    try {
      cls = ns->GetClass(className, none);
    } catch (const TTAVIXException& e) {
      if (e.GetCode() != TTAVIXStatusCode::eStatusNotFound)
        throw;
    }
    if (!cls) {
      CaptureConsole(std::string("ERROR: Couldn't find ") + className + "\n");
      WaitForKeyAndExit(1);
    }
    return cls;
  };
  auto ensureLog = [&](const char* className, const char* logName) {
    boost::shared_ptr<ICIMClass> cls = lookUp(className);
    QueryInstanceExists query;
    cls->EnumerateInstances(
        TEnumerateCallback<ICIMInstance>(boost::bind(&QueryInstanceExists::HandleInstance, &query, _1)), true, none);
    if (query.fExists)
      return;
    boost::shared_ptr<ICIMInstance> log = cls->AllocateInstance(none);
    log->SetPropertyValue("CreationClassName", TCIMValue(std::string(className)), none);
    log->SetPropertyValue("Name", TCIMValue(std::string(logName)), none);
    log->AddToNamespace(none);
  };

  try {
    ensureLog(kCoreLogClass, kCoreLogName);
    ensureLog(kHeavyHittersLogClass, kHeavyHittersLogName);
    boost::shared_ptr<ICIMClass> coreRecord = lookUp(kCoreRecordClass);
    boost::shared_ptr<ICIMClass> heavyHittersRecord = lookUp(kHeavyHittersRecordClass.c_str());

    uint64_t index = NextFreeRecordNumber(coreRecord, 0);
    index = NextFreeRecordNumber(heavyHittersRecord, index);

    ILogger* logger = TRootObject::GetCoreLogger();
    const std::list<ILogger::TLogEntry>& entries = logger->GetLogEntries();
    // Only the entries there now: anything the repository logs while the
    // records are added lands behind them and must not keep the loop going.
    size_t count = entries.size();
    size_t position = 0;
    size_t nextMark = 0;
    std::string writer;
    for (auto it = entries.begin(); count > 0 && it != entries.end(); ++it, --count, ++position) {
      for (; nextMark < fLogWriters.size() && fLogWriters[nextMark].fFirstEntry <= position; ++nextMark)
        writer = fLogWriters[nextMark].fWriter;
      const ILogger::TLogEntry& entry = *it;
      boost::shared_ptr<ICIMInstance> record;
      if (entry.severity == ILogger::eHeavyHitter) {
        record = heavyHittersRecord->AllocateInstance(none);
        record->SetPropertyValue("CreationClassName", TCIMValue(kHeavyHittersRecordClass), none);
        record->SetPropertyValue("LogName", TCIMValue(std::string(kHeavyHittersLogName)), none);
        record->SetPropertyValue("LogCreationClassName", TCIMValue(std::string(kHeavyHittersLogClass)), none);
        // A snapshot read from a file written before findings named their
        // writer has a record class without the property: its findings
        // stay unnamed, as that file's are.
        boost::shared_ptr<ICIMProperty> source;
        if (!writer.empty())
          source = record->GetProperty(kFindingWriterProperty, none);
        if (source)
          source->SetValue(TCIMValue(writer));
      } else {
        record = coreRecord->AllocateInstance(none);
        record->SetPropertyValue("Source", TCIMValue("Core"), none);
        record->SetPropertyValue(
            "Type", TCIMValue(static_cast<unsigned short>(static_cast<unsigned int>(entry.severity) & 0xFFFFu)), none);
        record->SetPropertyValue("CreationClassName", TCIMValue(std::string(kCoreRecordClass)), none);
        record->SetPropertyValue("LogName", TCIMValue(std::string(kCoreLogName)), none);
        record->SetPropertyValue("LogCreationClassName", TCIMValue(std::string(kCoreLogClass)), none);
      }
      record->SetPropertyValue("Message", TCIMValue(entry.message), none);
      record->SetPropertyValue("MessageTimestamp", TCIMValue(entry.timestamp), none);
      record->SetPropertyValue("RecordID", TCIMValue(std::to_string(index)), none);
      record->AddToNamespace(none);
      ++index;
    }
    logger->ReleaseLogEntries();
    // Positions count from the release; whoever writes now goes on writing.
    const std::string current = fLogWriters.empty() ? std::string() : fLogWriters.back().fWriter;
    fLogWriters.clear();
    if (!current.empty())
      fLogWriters.push_back(TLogWriterMark{0, current});
  } catch (const std::exception& e) {
    CaptureConsole(std::string("ERROR: Exception ") + e.what() +
                   " thrown when adding QORV TAVIX log entries to XML file.\n");
  }
}

void THarvester::SayStandIns(boost::shared_ptr<ICIMNamespace> outputRepository) {
  if (fInputFile.empty()) {
    const std::string standIns = StandInsText();
    if (standIns.empty())
      return;
    const std::string line = kStandInsLead + standIns + ".";
    CaptureConsole(LogRecordText("", line, ELogLines::eOneLine));
    KeepWarningRecord(line);
    return;
  }
  try {
    boost::shared_ptr<ICIMClass> records = outputRepository->LookupClass(kCoreRecordClass);
    if (!records)
      return;
    std::set<std::string> said;
    records->EnumerateInstances(
        [&](boost::shared_ptr<ICIMInstance> record) {
          boost::shared_ptr<ICIMProperty> message = record->GetProperty("Message", TContextMap());
          if (message && !message->GetValue().IsNull()) {
            const std::string text = message->ToString();
            if (text.compare(0, kStandInsLead.size(), kStandInsLead) == 0 && said.insert(text).second)
              CaptureConsole(LogRecordText("", text, ELogLines::eOneLine));
          }
          return said.size() < kMaxStandInLines;
        },
        true, TContextMap());
  } catch (const std::exception& e) {
    WarnOncePerProcess(std::string("The snapshot's records of what stood in for the hardware could not be read: ") +
                       e.what());
  }
}

void THarvester::SaySnapshotGaps() {
  for (const std::string& gap : SnapshotGaps()) {
    ConsoleWarning(gap);
    KeepWarningRecord(gap);
  }
}

void THarvester::SayTestSettings() {
  const std::string settings = TestSettingsInForce();
  if (settings.empty())
    return;
  const std::string line = "Test settings in force: " + settings + ".";
  CaptureConsole(LogRecordText("", line, ELogLines::eOneLine));
  KeepWarningRecord(line);
}

void THarvester::NoteLogWriter(const std::string& writer) {
  const size_t position = TRootObject::GetCoreLogger()->GetLogEntries().size();
  // A writer that logged nothing leaves no mark.
  if (!fLogWriters.empty() && fLogWriters.back().fFirstEntry == position)
    fLogWriters.back().fWriter = writer;
  else if (fLogWriters.empty() ? !writer.empty() : fLogWriters.back().fWriter != writer)
    fLogWriters.push_back(TLogWriterMark{position, writer});
}

} // namespace NQORVTAVIX20
