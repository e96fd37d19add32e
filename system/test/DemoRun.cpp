/*
 * Starts the harvester as a child process, then turns what it wrote into plain values that tests
 * can compare. A run gets its own output directory and a controlled environment, and comes back as
 * the child's outcome plus the path of its result file. That path goes to the loader, which fills
 * a new namespace, and the query helpers flatten its classes and instances into strings and maps.
 * The remaining helpers work on directories and text alone and need no namespace.
 */
#include "DemoRun.h"

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

#include <tavixcore/NamespacePopulator.h>
#include <tavixcore/Repository.h>
#include <tavixcore/TAVIXException.h>

#include "testing/ResultFile.h"
#include "testing/TempDir.h"

using namespace NQORVTAVIX20;

namespace systemtest {

// A failed run is not signalled here: callers check `child` and an empty `resultFile` themselves.
// The result of mkdir is ignored, so reusing a name also reuses the directory with its old files.
THarvesterRun RunHarvester(const std::string& dir, const std::string& name, const std::string& machine,
                           const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                           const std::string& runDir) {
  THarvesterRun run;
  run.out = dir + "/" + name;
  ::mkdir(run.out.c_str(), 0700);
  tavixtest::ChildOptions o;
  o.argv = {runDir + "/harvester"};
  o.argv.insert(o.argv.end(), args.begin(), args.end());
  o.argv.push_back("-d");
  o.argv.push_back(run.out);
  o.env["TAVIX_TEST_LOCAL_TIME"] = kFixedTime;
  if (!machine.empty())
    o.env["TAVIX_MACHINE_PROFILE"] = runDir + "/data/profiles/" + machine;
  else // a run of an earlier file reads no hardware either
    o.env["TAVIX_MACHINE_PROFILE"] = dir + "/no-machine";
  // Applied last, so a caller's entry replaces a default of the same name, even the fixed clock or
  // the machine profile.
  for (const auto& e : env)
    o.env[e.first] = e.second;
  o.stdinText = "";
  o.workDir = dir;
  o.timeoutSeconds = 240;
  run.child = tavixtest::RunChild(o);
  run.resultFile = tavixtest::ResultFileOf(run.child);
  return run;
}

// Each call fills a separate namespace, so a test may alter one loaded copy while another of the
// same file stays as it was.
boost::shared_ptr<ICIMNamespace> Load(const std::string& path) {
  boost::shared_ptr<ICIMNamespace> ns = TCIMRepository::AllocateNamespace();
  TNamespacePopulator::PopulateFromXMLFile(ns, path);
  return ns;
}

boost::shared_ptr<ICIMNamespace> InstalledSchema() {
  boost::shared_ptr<ICIMNamespace> ns = TCIMRepository::AllocateNamespace();
  TNamespacePopulator::PopulateFromDirectory(ns, kDist + "/data/schema");
  return ns;
}

std::vector<boost::shared_ptr<ICIMClass>> Classes(const boost::shared_ptr<ICIMNamespace>& ns) {
  std::vector<boost::shared_ptr<ICIMClass>> classes;
  ns->EnumerateRootClasses([&](boost::shared_ptr<ICIMClass> root) {
    classes.push_back(root);
    root->EnumerateSubClasses(
        [&](boost::shared_ptr<ICIMClass> sub) {
          classes.push_back(sub);
          return true;
        },
        true);
    return true;
  });
  return classes;
}

std::vector<TProperties> Instances(const boost::shared_ptr<ICIMNamespace>& ns, const std::string& className,
                                   bool deep) {
  std::vector<TProperties> found;
  boost::shared_ptr<ICIMClass> cls;
  // A missing class may show as an exception or as a null pointer; both end in the empty list.
  try {
    cls = ns->GetClass(className);
  } catch (const TTAVIXException&) {
    return found;
  }
  if (!cls)
    return found;
  cls->EnumerateInstances(
      [&found](boost::shared_ptr<ICIMInstance> instance) {
        TProperties properties;
        instance->EnumerateProperties([&properties](boost::shared_ptr<ICIMProperty> p) {
          // Propagated properties are skipped, so a missing key means the instance does not set
          // the property itself, while "(null)" means it is set without a value.
          if (!p->IsPropagated())
            properties[p->GetName()] = p->GetValue().IsNull() ? "(null)" : p->ToString();
          return true;
        });
        found.push_back(properties);
        return true;
      },
      deep);
  // Maps compare by name, then value, so equal sets of instances line up index by index;
  // duplicates stay.
  std::sort(found.begin(), found.end());
  return found;
}

// Repeated messages are kept, so the size of the list can be compared between runs.
std::vector<std::string> Findings(const boost::shared_ptr<ICIMNamespace>& ns) {
  std::vector<std::string> messages;
  boost::shared_ptr<ICIMClass> cls;
  try {
    cls = ns->GetClass("QORVEX_HeavyHittersLogRecord");
  } catch (const TTAVIXException&) {
    return messages;
  }
  cls->EnumerateInstances(
      [&messages](boost::shared_ptr<ICIMInstance> i) {
        messages.push_back(i->GetProperty("Message")->ToString());
        return true;
      },
      false);
  return messages;
}

namespace {
void CollectFiles(const std::string& root, const std::string& prefix, int depth, std::vector<std::string>& files) {
  DIR* d = ::opendir((prefix.empty() ? root : root + "/" + prefix).c_str());
  // A directory that cannot be opened adds nothing, so a missing one looks like an empty one.
  if (!d)
    return;
  while (struct dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..")
      continue;
    const std::string relative = prefix.empty() ? name : prefix + "/" + name;
    struct stat st;
    // lstat does not follow symbolic links, so links are left out and cannot lead the walk into a
    // loop.
    if (::lstat((root + "/" + relative).c_str(), &st) != 0)
      continue;
    // The root is depth 0, so a listed path has at most eight directories before the file name;
    // deeper ones are dropped silently.
    if (S_ISDIR(st.st_mode) && depth < 8)
      CollectFiles(root, relative, depth + 1, files);
    else if (S_ISREG(st.st_mode))
      files.push_back(relative);
  }
  ::closedir(d);
}
} // namespace

std::vector<std::string> FilesBelow(const std::string& dir) {
  std::vector<std::string> files;
  CollectFiles(dir, "", 0, files);
  std::sort(files.begin(), files.end());
  return files;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The order is that of the whole property maps, not of the returned texts. A record without a Type
// reads "?" in its place.
std::vector<std::string> StandInRecords(const boost::shared_ptr<ICIMNamespace>& ns, const char* lead) {
  std::vector<std::string> records;
  for (const TProperties& r : Instances(ns, "QORVEX_TAVIXLogRecord", true)) {
    auto message = r.find("Message");
    auto type = r.find("Type");
    if (message != r.end() && message->second.compare(0, std::strlen(lead), lead) == 0)
      records.push_back((type == r.end() ? std::string("?") : type->second) + " " + message->second);
  }
  return records;
}

size_t Occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  // Matches do not overlap: "aa" occurs twice in "aaaa" and once in "aaa". The check for an empty
  // `part` yields 0 and prevents an endless loop, as the position would never advance.
  for (size_t at = text.find(part); at != std::string::npos && !part.empty(); at = text.find(part, at + part.size()))
    ++count;
  return count;
}

std::vector<std::string> CellTexts(const std::string& page) {
  std::vector<std::string> cells;
  for (size_t at = page.find("<td"); at != std::string::npos; at = page.find("<td", at + 1)) {
    const size_t begin = page.find('>', at);
    const size_t end = begin == std::string::npos ? std::string::npos : page.find("</td>", begin);
    // An unclosed cell ends the scan, keeping the cells found so far.
    if (end == std::string::npos)
      break;
    // For "<td>ab</td>" begin is 3 and end is 6, so two characters from position 4 give "ab".
    // Markup inside a cell is kept.
    cells.push_back(page.substr(begin + 1, end - begin - 1));
  }
  return cells;
}

} // namespace systemtest
