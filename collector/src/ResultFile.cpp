// Earlier result files, the result file and the dump file, the comparison
// and the hand-over to the report consumers.
#include "Harvester.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>

#include <cimdoc/CimDoc.h>
#include <consumerbase/NamespaceConsumerManager.h>
#include <delta/Comparison.h>
#include <gzstream.h>
#include <tavixcore/FileIO.h>
#include <tavixcore/Logger.h>
#include <tavixcore/NamespacePopulator.h>
#include <tavixcore/NamespaceProvider.h>
#include <tavixcore/OSSpecific.h>
#include <tavixcore/RootObject.h>
#include <tavixcore/SchemaHelper.h>
#include <tavixcore/TAVIXException.h>

namespace NQORVTAVIX20 {

namespace {

// The oldest major version whose data this program reads.
const long long kMinimumMajorVersion = 2;

} // namespace

long long THarvester::LeadingInteger(const std::string& text) {
  size_t pos = 0;
  while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos])))
    ++pos;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    negative = text[pos] == '-';
    ++pos;
  }
  long long value = 0;
  for (; pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos])); ++pos) {
    const int digit = text[pos] - '0';
    if (value > (LLONG_MAX - digit) / 10) {
      value = LLONG_MAX;
      // The rest of the digits cannot make it any larger.
      break;
    }
    value = value * 10 + digit;
  }
  return negative ? -value : value;
}

void THarvester::ReadInputFile(boost::shared_ptr<ICIMNamespace> ns, std::string path) {
  std::string reason;
  TDocumentCost cost;
  try {
    TNamespacePopulator::PopulateFromXMLFile(ns, path, reason, &cost);
  } catch (const TTAVIXException& e) {
    if (e.GetCode() == TTAVIXStatusCode::eStatusFileNotFound) {
      CaptureConsole("ERROR: File '" + path + "' not found.\n");
    } else {
      CaptureConsole(std::string("ERROR: PopulateContainerFromFile returned exception code ") + e.what() + "\n");
      // The code alone does not tell a damaged file from a hostile one.
      SayCause(reason);
    }
    WaitForKeyAndExit(1);
  }
  fDocumentCost += cost;

  std::string version;
  try {
    version = TCIMSchemaHelper::GetDataSourceMajorVersion(ns, TContextMap());
  } catch (const TTAVIXException& e) {
    // Data that does not say which program wrote it cannot pass the
    // version check either.
    CaptureConsole("ERROR: Couldn't read the TAVIX version of file '" + path + "': " + e.what() + "\n");
    WaitForKeyAndExit(1);
  }
  if (LeadingInteger(version) >= kMinimumMajorVersion)
    return;
  CaptureConsole("ERROR: File '" + path + "' is from TAVIX version " + version + ".\n");
  CaptureConsole("       Only data from version " + std::to_string(kMinimumMajorVersion) + " or higher is accepted.\n");
  WaitForKeyAndExit(1);
}

void THarvester::SayCause(const std::string& reason) {
  if (!reason.empty())
    CaptureConsole("       " + reason + "\n");
}

void THarvester::WriteXMLOutput(boost::shared_ptr<ICIMNamespace> ns, const std::string& path, bool replace) {
  const EOutput output = replace ? EOutput::eDumpFile : EOutput::eResultFile;
  // Where the dump file is now: someone else's entry at its name moves it.
  const std::string resultPath = replace ? fOutputs.Path(output) : path;
  const std::string base = fOutputs.Base();
  const std::string dumpName = fOutputs.DumpName();
  try {
    // Written under a fresh name in the run's staging directory and given
    // its name only once all of it is on disk: a full disk, a size limit
    // or a crash leaves no half-written result file. The dump file
    // replaces its own earlier copy.
    std::unique_ptr<TAtomicFile> file = fOutputs.StageFile(output);
    {
      gzofstream out;
      out.attach(file->Fd(), std::ios_base::out | std::ios_base::binary);
      if (out.fail() || !out.is_open())
        throw TTAVIXException(TTAVIXStatusCode::eStatusFileError);
      // The writer stops at the first failed write; the stream knows why.
      auto failure = [&out]() {
        const int error = out.rdbuf()->write_error();
        return TTAVIXException(error ? StatusOfWriteError(error) : TTAVIXStatusCode::eStatusFileError);
      };
      TCimDoc writer(out);
      try {
        writer.WriteNamespace(ns);
      } catch (const TTAVIXException& e) {
        if (e.GetCode() == TTAVIXStatusCode::eStatusFileError)
          throw failure();
        throw;
      }
      // Only the close writes the last compressed block and the gzip
      // trailer: a disk that fills up now still means no result file.
      out.close();
      if (out.fail())
        throw failure();
    }
    fOutputs.PlaceFile(output, *file);
    if (replace && fOutputs.DumpName() != dumpName) {
      CaptureConsole("A file named " + dumpName + " already exists; this run's dump file is named " +
                     fOutputs.DumpName() + ".\n");
      fDumpFile = fOutputs.Path(output);
    }
    if (!replace)
      NoteBaseMove(base);
  } catch (const TTAVIXException& e) {
    if (e.GetCode() == TTAVIXStatusCode::eStatusAccessDenied) {
      CaptureConsole("ERROR: Access denied trying to write XML files.\n");
    } else if (e.GetCode() == TTAVIXStatusCode::eStatusNoSpace) {
      CaptureConsole(NoSpaceMessage("XML file", resultPath));
    } else {
      CaptureConsole(std::string("ERROR: XML WriteContainer returned exception code ") + e.what() + "\n");
      const std::string why = fOutputs.FailureReason();
      CaptureConsole("       The file '" + resultPath + "' was not written" + (why.empty() ? "" : ": " + why) + ".\n");
    }
    WaitForKeyAndExit(1);
  }
}

std::string THarvester::NoSpaceMessage(const std::string& what, const std::string& path) {
  return "ERROR: " + what + " not written: no space left on '" + path + "'.\n";
}

std::string THarvester::PlacementFailureLine(const std::string& path) const {
  const std::string why = fOutputs.FailureReason();
  return why.empty() ? std::string() : "       '" + path + "' was not written: " + why + ".\n";
}

void THarvester::RemoveDumpFile(const std::string& dumpFile) {
  // Only the file this run wrote: what else stands at the name is
  // someone else's.
  if (!dumpFile.empty())
    fOutputs.RemoveDumpFile();
  fDumpFile.clear();
}

void THarvester::RunComparison(boost::shared_ptr<ICIMNamespace>& reportNamespace) {
  std::vector<boost::shared_ptr<ICIMNamespace>> compared;
  for (const std::string& file : fCompareFiles) {
    boost::shared_ptr<ICIMNamespace> ns = TRootObject::GetNamespaceProviderManager()
                                              ->GetProvider(kOutputRepositoryNamespaceName)
                                              ->AllocateNamespace(TContextMap());
    compared.push_back(ns);
    CaptureConsole("Reading input file for comparison. (" + file + ")\n");
    ReadInputFile(ns, file);
  }

  CaptureConsole("Running DiffEngine\n");
  boost::shared_ptr<IDeltaComparison> delta;
  try {
    boost::shared_ptr<INamespaceProvider> provider =
        TRootObject::GetNamespaceProviderManager()->GetProvider(kDeltaNamespaceName);
    if (!provider)
      throw TTAVIXException(TTAVIXStatusCode::eStatusNotFound);
    boost::shared_ptr<ICIMNamespace> differences = provider->AllocateNamespace(TContextMap());
    delta = GetComparison(differences);
    // Some other provider under the name: nothing that could compare.
    if (!delta)
      throw TTAVIXException(TTAVIXStatusCode::eStatusFailed);
    delta->SetSpecFileName(fDeltaSpecFile);
    // The current snapshot is the master, against which the earlier ones
    // are compared, in the order of the command line.
    delta->AddNamespaceToCompareList(reportNamespace);
    for (const boost::shared_ptr<ICIMNamespace>& ns : compared)
      delta->AddNamespaceToCompareList(ns);
    // A snapshot collected now was read from no document: what the
    // comparison may build is reckoned on the files read.
    delta->SetComparedDocuments(fDocumentCost);
    delta->FindDifferences();
    // With one earlier file the changed values are on the snapshot as its
    // properties' old values, but what was added or vanished only the delta
    // namespace holds: the report gets it, and reads the snapshot through it.
    reportNamespace = differences;
  } catch (const TTAVIXException& e) {
    CaptureConsole(std::string("ERROR: DiffEngine returned exception code ") + e.what() + "\n");
    if (delta)
      SayCause(delta->GetFailureReason());
    // At once, without the key wait, and leaving the console log for
    // whoever looks into the failure; nothing else of the run stays.
    EndProcess(1, true);
  }
}

void THarvester::WriteHTMLReport(boost::shared_ptr<ICIMNamespace> ns) {
  const EOutput output = fWebsite ? EOutput::eWebsite : EOutput::eHTMLTree;
  fHTMLReportPath = fOutputs.Path(output);
  const std::string path = fHTMLReportPath;
  CaptureConsole("Writing HTML files to directory " + path + "\n");
  TContextMap context;
  context["nNamespaces"] = TCIMValue(static_cast<unsigned short>(fCompareFiles.size() + 1));
  // The report names the earlier files it compared with.
  if (!fCompareFiles.empty()) {
    std::vector<TCIMValue> files;
    for (const std::string& file : fCompareFiles)
      files.push_back(TCIMValue(file));
    context["compareFiles"] = TCIMValue(TCIMValue::TCIMType(TCIMValue::TCIMType::eString), 0, files);
  }
  if (fWebsite)
    context["mode"] = TCIMValue("qel");
  // A web site goes into the output directory itself, under fixed names,
  // told apart from what was there before; a tree of the run's own is made
  // apart and takes its name when whole.
  try {
    struct stat coreLog;
    if (fWebsite && TLogger::LogFileStatus(coreLog))
      fOutputs.IgnoreInWebsite(coreLog);
    fOutputs.GiveConsumer(output, context);
    boost::shared_ptr<INamespaceConsumer> consumer = TNamespaceConsumerManager::GetInstance()->GetConsumer("html");
    // Found at start-up; the manager keeps what it found.
    if (!consumer)
      throw TTAVIXException(TTAVIXStatusCode::eStatusNotFound);
    consumer->ConsumeNamespace(ns, context);
    fOutputs.PlaceConsumerOutput(output);
  } catch (const TTAVIXException& e) {
    SayReportFailure(output, e);
    WaitForKeyAndExit(1);
  }
}

void THarvester::WriteTextReport(boost::shared_ptr<ICIMNamespace> ns) {
  fTextReportBase = fOutputs.BasePath();
  const std::string path = fTextReportBase + ".txt";
  CaptureConsole("Writing Text report file " + path + "\n");
  TContextMap context;
  context["nNamespaces"] = TCIMValue(static_cast<unsigned short>(fCompareFiles.size() + 1));
  try {
    // Made apart, as the HTML tree, and named when whole.
    fOutputs.GiveConsumer(EOutput::eTextReport, context);
    boost::shared_ptr<INamespaceConsumer> consumer = TNamespaceConsumerManager::GetInstance()->GetConsumer("text");
    if (!consumer)
      throw TTAVIXException(TTAVIXStatusCode::eStatusNotFound);
    consumer->ConsumeNamespace(ns, context);
    fOutputs.PlaceConsumerOutput(EOutput::eTextReport);
  } catch (const TTAVIXException& e) {
    SayReportFailure(EOutput::eTextReport, e);
    // The HTML report written before is whole: it keeps its name.
    PlaceReports();
    WaitForKeyAndExit(1);
  }
}

void THarvester::PlaceReports() {
  const std::string before = fOutputs.Base();
  try {
    fOutputs.PlaceReports();
  } catch (const TTAVIXException& e) {
    SayReportFailure(fOutputs.FailedOutput(), e);
    WaitForKeyAndExit(1);
  }
  NoteBaseMove(before);
}

void THarvester::SayReportFailure(EOutput output, const TTAVIXException& e) {
  const bool text = output == EOutput::eTextReport;
  const std::string path = text ? fTextReportBase + ".txt" : fHTMLReportPath;
  if (e.GetCode() == TTAVIXStatusCode::eStatusAccessDenied)
    CaptureConsole(text ? "ERROR: Access denied trying to write Text files.\n"
                        : "ERROR: Access denied trying to write HTML files.\n");
  else if (e.GetCode() == TTAVIXStatusCode::eStatusNoSpace)
    CaptureConsole(NoSpaceMessage(text ? "Text report" : "HTML files", path));
  else
    CaptureConsole(std::string(text ? "ERROR: Text WriteContainer returned exception code "
                                    : "ERROR: HTML WriteContainer returned exception code ") +
                   e.what() + "\n" + PlacementFailureLine(path));
}

} // namespace NQORVTAVIX20
