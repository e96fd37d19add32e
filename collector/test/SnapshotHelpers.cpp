/*
 * Turns snapshot namespaces into strings, property maps and sorted lists that tests can compare
 * directly. Loading allocates an empty namespace and has the populator fill it; writing runs the
 * same document writer over memory or a gzip stream. The functions share no state, so their order
 * is free.
 */
#include "SnapshotHelpers.h"

#include <algorithm>
#include <dirent.h>
#include <sstream>

#include <cimdoc/CimDoc.h>
#include <gzstream.h>
#include <tavixcore/NamespacePopulator.h>
#include <tavixcore/Repository.h>
#include <tavixcore/TAVIXException.h>

#include "testing/ResultFile.h"

using namespace NQORVTAVIX20;

namespace harvestertest {

boost::shared_ptr<ICIMNamespace> EmptyNamespace() { return TCIMRepository::AllocateNamespace(); }

boost::shared_ptr<ICIMNamespace> SchemaNamespace() {
  boost::shared_ptr<ICIMNamespace> ns = EmptyNamespace();
  TNamespacePopulator::PopulateFromDirectory(ns, std::string(TAVIX_SOURCE_DIR) + "/data/schema");
  return ns;
}

boost::shared_ptr<ICIMNamespace> Load(const std::string& path) {
  boost::shared_ptr<ICIMNamespace> ns = EmptyNamespace();
  TNamespacePopulator::PopulateFromXMLFile(ns, path);
  return ns;
}

std::string Document(const boost::shared_ptr<ICIMNamespace>& ns) {
  std::ostringstream out;
  TCimDoc writer(out);
  writer.WriteNamespace(ns);
  return out.str();
}

std::string Gunzip(const std::string& path) { return tavixtest::UnpackResultFile(path); }

bool WriteResultFile(const boost::shared_ptr<ICIMNamespace>& ns, const std::string& path) {
  gzofstream out(path.c_str(), std::ios_base::out | std::ios_base::binary);
  if (!out.is_open())
    return false;
  TCimDoc writer(out);
  writer.WriteNamespace(ns);
  // Closing flushes the last compressed bytes, so a failed final write shows in fail() only after
  // this.
  out.close();
  return !out.fail();
}

std::vector<TProperties> Instances(const boost::shared_ptr<ICIMNamespace>& ns, const std::string& className) {
  std::vector<TProperties> found;
  boost::shared_ptr<ICIMClass> cls;
  // A missing class throws here and becomes an empty result, which callers cannot tell from a
  // class without instances.
  try {
    cls = ns->GetClass(className);
  } catch (const TTAVIXException&) {
    return found;
  }
  cls->EnumerateInstances(
      [&found](boost::shared_ptr<ICIMInstance> instance) {
        TProperties properties;
        instance->EnumerateProperties([&properties](boost::shared_ptr<ICIMProperty> p) {
          // Values the instance merely takes from its class are left out, so the map's size counts
          // what was set: the diagnostics test expects exactly 6 per record.
          if (!p->IsPropagated())
            properties[p->GetName()] = p->ToString();
          return true;
        });
        found.push_back(properties);
        return true;
      },
      false);
  return found;
}

std::vector<TProperties> LogRecords(const boost::shared_ptr<ICIMNamespace>& ns) {
  std::vector<TProperties> records = Instances(ns, "QORVEX_TAVIXLogRecord");
  std::vector<TProperties> findings = Instances(ns, "QORVEX_HeavyHittersLogRecord");
  // Findings follow all core records, whatever their times.
  records.insert(records.end(), findings.begin(), findings.end());
  return records;
}

std::vector<std::string> DirectoryEntries(const std::string& dir) {
  std::vector<std::string> names;
  // A directory that cannot be opened gives the same empty list as an empty one.
  if (DIR* d = ::opendir(dir.c_str())) {
    while (struct dirent* e = ::readdir(d)) {
      std::string name = e->d_name;
      if (name != "." && name != "..")
        names.push_back(name);
    }
    ::closedir(d);
  }
  // readdir promises no order, and the tests compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}

} // namespace harvestertest
