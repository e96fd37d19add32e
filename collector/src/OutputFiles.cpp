// Output directory, time stamp, console log and the names of the files a
// run writes.
#include "Harvester.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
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
  const int fd = OpenOutputDirectory(path, true, 0777, &refusal);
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
  fOutputDirFd = OpenOutputDirectory(fOutputDir, !exists, 0777, &refusal);
  if (fOutputDirFd >= 0)
    return;
  if (refusal.fKind == TWriteRefusal::eLink || refusal.fKind == TWriteRefusal::eNotOurs ||
      refusal.fKind == TWriteRefusal::eOthersWrite)
    // Anyone who can swap what the run makes there would choose where the
    // snapshot goes, or read it first.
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
  if (fConsoleLog.Open(fOutputDirFd, name, fConsoleLogPath)) {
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
  // Someone else's entry at the name is passed by, as at the result
  // file's: the next number is this run's.
  const std::string stem = "TAVIX_Output_" + TimeStampText(fStartTime);
  std::string name = stem + ".xml.gz";
  struct stat st;
  for (unsigned number = 2;
       number <= kMaxNumberedNames && ::fstatat(fOutputDirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0; ++number)
    name = stem + "_" + std::to_string(number) + ".xml.gz";
  const std::string path = fOutputDir + kFileSeparator + name;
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

std::vector<std::string> THarvester::OutputPathsFor(const std::string& base) const {
  const std::string stem = fOutputDir + kFileSeparator + base;
  std::vector<std::string> paths;
  if (fWriteXML && fCompareFiles.size() <= 1)
    paths.push_back(stem + ".xml.gz");
  // A web site goes into the output directory itself, under fixed names.
  if (fWriteHTML && !fWebsite)
    paths.push_back(stem);
  if (fWriteText)
    paths.push_back(stem + ".txt");
  return paths;
}

void THarvester::ChooseFreeBaseName() {
  fFormedBaseName = fBaseName;
  // Whatever stands at a name, a link or another user's entry as much as
  // an earlier run's file, only makes the run take the next one: nothing
  // is written through it, and it never costs the snapshot.
  auto isFree = [this](const std::string& base) {
    for (const std::string& path : OutputPathsFor(base))
      if (!IsFreeName(GetFileName(path)))
        return false;
    return true;
  };
  if (isFree(fBaseName))
    return;
  // The pattern holds with the time of now when the clock has moved on
  // since the start; a numeric suffix only where it has not.
  std::string chosen;
  const std::string startStamp = TimeStampText(fStartTime);
  if (fBaseName.size() > startStamp.size() &&
      fBaseName.compare(fBaseName.size() - startStamp.size(), startStamp.size(), startStamp) == 0) {
    const std::string nowStamp = TimeStampText(TOSSpecific::GetLocalTime());
    const std::string byClock = fBaseName.substr(0, fBaseName.size() - startStamp.size()) + nowStamp;
    if (nowStamp > startStamp && isFree(byClock))
      chosen = byClock;
  }
  for (unsigned number = 2; chosen.empty() && number <= kMaxNumberedNames; ++number)
    if (isFree(fBaseName + "_" + std::to_string(number)))
      chosen = fBaseName + "_" + std::to_string(number);
  if (chosen.empty()) {
    CaptureConsole("ERROR: No free name for the files of " + fBaseName + " in '" + fOutputDir + "'.\n");
    WaitForKeyAndExit(1);
  }
  CaptureConsole("Files named " + fBaseName + " already exist; this run's are named " + chosen + ".\n");
  fBaseName = chosen;
}

namespace {

// What a base name stands for, whatever one run writes of it: a run takes a
// base only while none of these is there, so that one base never holds the
// files of two runs.
const char* const kBaseSuffixes[] = {".xml.gz", "", ".txt"};

} // namespace

std::string THarvester::OutputPath(const std::string& base, const std::string& suffix) const {
  return fOutputDir + kFileSeparator + base + suffix;
}

std::string THarvester::StagedPath(const std::string& suffix) {
  // Private to the run (0700, a name nobody can guess, made exclusively):
  // what is made here cannot be reached, replaced or planted by anyone
  // before it takes its name.
  if (!fStaging)
    fStaging.reset(new TAtomicDirectory(fOutputDirFd, fOutputDir, fBaseName, 0700));
  return fStaging->Path() + kFileSeparator + fBaseName + suffix;
}

bool THarvester::BaseIsFree(const std::string& base) const {
  for (const char* suffix : kBaseSuffixes) {
    const bool ours =
        base == fBaseName && std::find(fPlacedSuffixes.begin(), fPlacedSuffixes.end(), suffix) != fPlacedSuffixes.end();
    if (!ours && !IsFreeName(base + suffix))
      return false;
  }
  return true;
}

bool THarvester::IsFreeName(const std::string& name) const {
  struct stat st;
  return ::fstatat(fOutputDirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT;
}

namespace {

// Holds the output directory's lock: runs that share the directory choose
// and take their names one at a time. A file system without locks leaves
// the check after each rename to tell two runs apart.
class TNameLock {
public:
  explicit TNameLock(int dirFd) : fFd(dirFd) {
    while (::flock(fFd, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  ~TNameLock() { (void)::flock(fFd, LOCK_UN); }
  TNameLock(const TNameLock&) = delete;
  TNameLock& operator=(const TNameLock&) = delete;

private:
  int fFd;
};

} // namespace

std::string THarvester::PlaceOutput(const std::string& staged, const std::string& suffix) {
  struct stat st;
  // A consumer that wrote nothing under its name leaves nothing to name.
  if (::lstat(staged.c_str(), &st) != 0 && errno == ENOENT)
    return OutputPath(fBaseName, suffix);
  const TNameLock lock(fOutputDirFd);
  const std::string intended = fBaseName;
  const std::string& formed = fFormedBaseName.empty() ? intended : fFormedBaseName;
  for (unsigned number = 1; number <= kMaxNumberedNames; ++number) {
    const std::string base = number == 1 ? intended : formed + "_" + std::to_string(number);
    if ((number > 1 && base == intended) || !BaseIsFree(base))
      continue;
    // What the run placed before goes along, so its files keep one base.
    std::vector<std::pair<std::string, std::string>> moved;
    int error = 0;
    if (base != fBaseName)
      for (const std::string& earlier : fPlacedSuffixes) {
        if (!RenameNoReplaceAt(fOutputDirFd, fBaseName + earlier, fOutputDirFd, base + earlier)) {
          error = errno;
          break;
        }
        moved.emplace_back(fBaseName + earlier, base + earlier);
      }
    bool placed = false;
    if (error == 0) {
      if (RenameNoReplaceAt(AT_FDCWD, staged, fOutputDirFd, base + suffix))
        placed = true;
      else
        error = errno;
    }
    if (error == 0) {
      const std::string previous = fBaseName;
      fBaseName = base;
      fPlacedSuffixes.push_back(suffix);
      // Another run that looked at the same moment may have taken one of
      // the other names of this base: then this one moves on.
      if (BaseIsFree(base)) {
        // The result file is on disk only once its name is.
        if (suffix == ".xml.gz")
          (void)::fsync(fOutputDirFd);
        if (base != intended)
          CaptureConsole("Files named " + intended + " already exist; this run's are named " + base + ".\n");
        return OutputPath(base, suffix);
      }
      fPlacedSuffixes.pop_back();
      fBaseName = previous;
    }
    // Back where they were, the last first; each of those names was this
    // run's a moment ago.
    if (placed)
      (void)RenameNoReplaceAt(fOutputDirFd, base + suffix, AT_FDCWD, staged);
    for (auto back = moved.rbegin(); back != moved.rend(); ++back)
      (void)RenameNoReplaceAt(fOutputDirFd, back->second, fOutputDirFd, back->first);
    if (error != 0 && error != EEXIST && error != ENOTEMPTY)
      throw TTAVIXException(StatusOfWriteError(error));
  }
  CaptureConsole("ERROR: No free name for the files of " + intended + " in '" + fOutputDir + "'.\n");
  WaitForKeyAndExit(1);
}

} // namespace NQORVTAVIX20
