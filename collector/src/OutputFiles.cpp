// Output directory, time stamp, console log and the names of the files a
// run writes.
#include "Harvester.h"

#include <cerrno>
#include <cstdio>
#include <unistd.h>

#include <consumerbase/NamespaceConsumerManager.h>
#include <tavixcore/FileIO.h>
#include <tavixcore/Logger.h>
#include <tavixcore/OSSpecific.h>
#include <tavixcore/RootObject.h>
#include <tavixcore/SchemaHelper.h>
#include <tavixcore/TAVIXException.h>

#include "Banner.h"

namespace NQORVTAVIX20 {

void THarvester::SplitPath(const std::string& path, std::vector<std::string>& parts, std::string separator,
                           bool keepSeparator) {
  if (separator.empty()) {
    if (!path.empty())
      parts.push_back(path);
    return;
  }
  const char sep = separator[0];
  size_t pos = 0;
  while (pos < path.size()) {
    size_t found = path.find(sep, pos);
    if (found == std::string::npos) {
      parts.push_back(path.substr(pos));
      return;
    }
    parts.push_back(path.substr(pos, found - pos + (keepSeparator ? 1 : 0)));
    pos = found + 1;
  }
}

void THarvester::MkDirHier(const std::string& path) {
  // Level by level, each made or entered without following a link nobody
  // trusted made.
  TWriteRefusal refusal;
  const int fd = OpenOutputDirectory(path, true, 0755, &refusal);
  if (fd < 0)
    throw TTAVIXException(refusal.Status());
  ::close(fd);
}

std::string THarvester::GetFileName(std::string path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string THarvester::TimeStampText(const TCIMDateTime& time) {
  char text[32];
  std::snprintf(text, sizeof text, "%04u%02u%02u-%02u%02u%02u", static_cast<unsigned>(time.GetYear()),
                static_cast<unsigned>(time.GetMonth()), time.GetDay(), static_cast<unsigned>(time.GetHour()),
                static_cast<unsigned>(time.GetMinute()), static_cast<unsigned>(time.GetSecond()));
  return text;
}

std::string THarvester::FileNamePart(const std::string& text) {
  std::string out = text;
  for (char& c : out)
    if (c == '/' || c == '\0')
      c = '-';
  return out;
}

void THarvester::PrepareOutputDirectory() {
  if (fOutputDir.empty()) {
    fOutputDir = kDefaultOutputDir;
    fCreateDir = true;
  }
  bool exists = false;
  try {
    exists = TOSSpecific::DirExists(fOutputDir);
  } catch (const TTAVIXException& e) {
    if (e.GetCode() == TTAVIXStatusCode::eStatusFileError)
      CaptureConsole("ERROR: Invalid directory '" + fOutputDir + "' specified.\n");
    else
      CaptureConsole(std::string("ERROR: DirExists returned exception code ") + e.what() + "\n");
    WaitForKeyAndExit(1);
  }
  if (!exists && !fCreateDir) {
    CaptureConsole("Directory '" + fOutputDir + "' doesn't exist.\n");
    CaptureConsole("Specify -c to have it created.\n");
    WaitForKeyAndExit(1);
  }
  // Opened once, level by level, and made where missing: every file of the
  // run is made inside what this opened, whatever the path leads to later.
  TWriteRefusal refusal;
  fOutputs.SayThrough([this](const std::string& text) { CaptureConsole(text); });
  if (fOutputs.OpenDirectory(fOutputDir, !exists, refusal))
    return;
  if (refusal.Untrusted())
    // Anyone who can swap what the run makes there, or the directory
    // itself on the way to it, would choose where the snapshot goes, read
    // it first, or have the run's console name files of theirs.
    CaptureConsole("ERROR: Output directory refused: " + refusal.Text() + ".\n");
  else if (!exists)
    CaptureConsole("Couldn't create directory '" + fOutputDir + "'.\n");
  else
    CaptureConsole("ERROR: Invalid directory '" + fOutputDir + "' specified.\n");
  WaitForKeyAndExit(1);
}

void THarvester::OpenConsoleLog() {
  fStartTime = TOSSpecific::GetLocalTime();
  const std::string name = "TAVIX_Output_" + TimeStampText(fStartTime) + ".txt";
  fConsoleLogPath = fOutputDir + kFileSeparator + name;
  if (fConsoleLog.Open(fOutputs.DirectoryFd(), name, fConsoleLogPath)) {
    fOutputs.NoteConsoleLog(name, fConsoleLog.Fd());
    fConsoleLog.Write(std::string(kBannerLine1) + kBannerLine2 + "\n" + "Loading plug-ins.\n");
  } else {
    CaptureConsole("WARNING: Couldn't open file '" + fConsoleLogPath + "' for logging.\n\n");
    if (fConsoleLog.Refusal())
      TRootObject::GetCoreLogger()->WriteLog(ILogger::eWarning,
                                             "Console log refused: " + fConsoleLog.Refusal().Text() + ".");
  }
  CaptureConsole("\n");
  CaptureConsole("Logging console output to file " + fConsoleLogPath + "\n");
  CaptureConsole("Logging level set to " + TLogger::SeverityName(TRootObject::GetCoreLogger()->GetLogLevel()) +
                 ".\n\n");
}

void THarvester::BeginStaging() {
  std::vector<std::string> removed;
  fOutputs.BeginStaging(TimeStampText(fStartTime), removed);
  if (removed.empty())
    return;
  std::string names;
  for (const std::string& name : removed)
    names += (names.empty() ? "" : ", ") + name;
  CaptureConsole("Removed the unfinished files of an earlier run that was stopped: " + names + ".\n");
}

void THarvester::CheckProgramDirectory() {
  // Plug-ins, providers and consumers are loaded from there by path: a
  // library anyone else could put or change there would run as root.
  const std::string refusal = TOSSpecific::ProgramDirectoryRefusal();
  if (refusal.empty())
    return;
  CaptureConsole("ERROR: Program directory refused: " + refusal + ".\n");
  WaitForKeyAndExit(1);
}

void THarvester::CheckReportConsumers() {
  // Only their presence counts here; the report steps ask for them again.
  if (fWriteHTML && !TNamespaceConsumerManager::GetInstance()->GetConsumer("html")) {
    CaptureConsole("ERROR: Couldn't find HTML plug-in.\n");
    WaitForKeyAndExit(1);
  }
  if (fWriteText && !TNamespaceConsumerManager::GetInstance()->GetConsumer("text")) {
    CaptureConsole("ERROR: Couldn't find Text plug-in.\n");
    WaitForKeyAndExit(1);
  }
}

std::string THarvester::FormDumpFilePath() {
  if (!fDumpXML)
    return std::string();
  // Claimed as it is chosen: someone else's entry at the name is passed
  // by, as at the result file's, and nothing put there later can stop the
  // run's writes.
  const std::string path = fOutputs.ReserveDumpFile("TAVIX_Output_" + TimeStampText(fStartTime));
  if (path.empty()) {
    CaptureConsole("ERROR: No free name for the dump file in '" + fOutputDir + "'.\n");
    WaitForKeyAndExit(1);
  }
  CaptureConsole("Writing TAVIX data after each plugin runs to file:\n" + path + "\n\n");
  fDumpFile = path;
  return path;
}

void THarvester::LoadNamespaceProviders() {
  // A library that cannot be loaded is reported in the core log by the
  // loader; the namespace set-up then finds its provider missing.
  for (const std::string& path : TOSSpecific::FindNSPs())
    TOSSpecific::LoadNSPLibrary(path);
}

void THarvester::FormResultBaseName(boost::shared_ptr<ICIMNamespace> outputRepository) {
  if (!fBaseName.empty())
    return;
  ILogger* logger = TRootObject::GetCoreLogger();
  TContextMap none;

  std::string mtm = "Unknown";
  std::string serial = "Unknown";
  if (!outputRepository) {
    // No snapshot was taken, so there is nothing to read either value from.
    logger->WriteLog(ILogger::eError, "Invalid MTM string '<NULL>'.");
    logger->WriteLog(ILogger::eError, "Invalid serial number '<NULL>'.");
  } else {
    try {
      mtm = TCIMSchemaHelper::GetMTM(outputRepository);
    } catch (const TTAVIXException&) {
      std::string raw = "<NULL>";
      try {
        raw = TCIMSchemaHelper::GetRawMTMString(outputRepository);
      } catch (const TTAVIXException&) {
      }
      logger->WriteLog(ILogger::eError, "Invalid MTM string '" + raw + "'.");
    }
    try {
      serial = TCIMSchemaHelper::GetSerialNumber(outputRepository, none);
    } catch (const TTAVIXException&) {
      std::string raw = "<NULL>";
      try {
        raw = TCIMSchemaHelper::GetRawSerialNumberString(outputRepository, none);
      } catch (const TTAVIXException&) {
      }
      logger->WriteLog(ILogger::eError, "Invalid serial number '" + raw + "'.");
    }
  }
  // Both values come from the hardware or from an -i file, which is
  // outside input: neither may steer the result file out of the directory.
  fBaseName = FileNamePart(mtm) + "_" + FileNamePart(serial) + "_" + TimeStampText(fStartTime);
}

void THarvester::ChooseFreeBaseName(bool preset) {
  if (fWriteXML && fCompareFiles.size() <= 1)
    fOutputs.Want(EOutput::eResultFile);
  // A web site goes into the output directory itself, under fixed names.
  if (fWriteHTML)
    fOutputs.Want(fWebsite ? EOutput::eWebsite : EOutput::eHTMLTree);
  if (fWriteText)
    fOutputs.Want(EOutput::eTextReport);
  // Whatever stands at a name, a link or another user's entry as much as
  // an earlier run's file, only makes the run take the next one: nothing
  // is written through it, and it never costs the snapshot. The pattern
  // holds with the time of now when the clock has moved on since the
  // start; a numeric suffix only where it has not.
  const std::string formed = fBaseName;
  std::string byClock;
  const std::string startStamp = TimeStampText(fStartTime);
  if (!preset && fBaseName.size() > startStamp.size() &&
      fBaseName.compare(fBaseName.size() - startStamp.size(), startStamp.size(), startStamp) == 0) {
    const std::string nowStamp = TimeStampText(TOSSpecific::GetLocalTime());
    if (nowStamp > startStamp)
      byClock = fBaseName.substr(0, fBaseName.size() - startStamp.size()) + nowStamp;
  }
  if (!fOutputs.ChooseBase(formed, byClock, preset)) {
    CaptureConsole("ERROR: No free name for the files of " + formed + " in '" + fOutputDir + "'.\n");
    WaitForKeyAndExit(1);
  }
  NoteBaseMove(formed);
}

void THarvester::NoteBaseMove(const std::string& before) {
  fBaseName = fOutputs.Base();
  if (fBaseName == before)
    return;
  CaptureConsole("Files named " + before + " already exist; this run's are named " + fBaseName + ".\n");
  if (!fHTMLReportPath.empty() && !fWebsite)
    fHTMLReportPath = fOutputs.Path(EOutput::eHTMLTree);
  if (!fTextReportBase.empty())
    fTextReportBase = fOutputs.BasePath();
}

} // namespace NQORVTAVIX20
