// A consumer that is found under FAKE_CONSUMER_NAME and writes a small
// report where the real one would go ("html": index.html and page.html in
// the directory `filename`; "text": `filename`.txt), inside the directory
// the context hands over when it does. For the tests of the hand-over it
// can say what it was given and fail:
//   TAVIX_TEST_CONSUMER_RECORD  a file to which each call appends one line,
//                               "<name> logs=<n> <key>=<type>:<value> ...",
//                               n being the number of core log instances
//                               in the current snapshot (container 0 of a
//                               comparison) and the keys in map order
//   TAVIX_TEST_CONSUMER_THROW   a status code: the call then throws
//                               TTAVIXException with it
//   TAVIX_TEST_CONSUMER_SILENT  set: the call writes nothing at all
// A context value that is the descriptor of an open directory is recorded
// as "<key>=directory", since its number says nothing.
//   TAVIX_TEST_CONSUMER_HOLD    set: once the report is written, the call
//                               prints "<name> consumer holds" on standard
//                               output and waits, a minute at most, for the
//                               test to stop the run, or, when the value is
//                               a path, until something is at that path
//   TAVIX_TEST_CONSUMER_DIFFERENCES
//                               a file to which each call appends what a
//                               comparison left in the namespace, one line
//                               each, sorted: "delta <Type> <path>
//                               <Property> <NamespaceIndices>" per
//                               difference record (the object path its
//                               InstanceName names in the current
//                               snapshot, or in the first earlier one that
//                               has it), "class <ClassName>" per
//                               class record, and "old <class>.<property>
//                               <value> <- <old value>" per property with
//                               an old value
#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <consumerbase/NamespaceConsumer.h>
#include <tavixcore/CIMModel.h>
#include <tavixcore/CIMReference.h>
#include <tavixcore/CIMValue.h>
#include <tavixcore/TAVIXException.h>

#define FAKE_STR2(x) #x
#define FAKE_STR(x) FAKE_STR2(x)
#define FAKE_CAT2(a, b) a##b
#define FAKE_CAT(a, b) FAKE_CAT2(a, b)

namespace {

using namespace NQORVTAVIX20;

// The current snapshot: a comparison's namespace holds it as container 0.
boost::shared_ptr<ICIMNamespace> Snapshot(const boost::shared_ptr<ICIMNamespace>& ns) {
  try {
    TContextMap first;
    first["nsIndex"] = TCIMValue(static_cast<unsigned short>(0));
    boost::shared_ptr<ICIMClass> cls = ns->GetClass("QORVEX_OperatingSystem", first);
    if (cls && cls->GetNamespace())
      return cls->GetNamespace();
  } catch (const TTAVIXException&) {
  }
  return ns;
}

size_t CoreLogs(const boost::shared_ptr<ICIMNamespace>& ns) {
  size_t n = 0;
  try {
    ns->GetClass("QORVEX_TAVIXMessageLog")
        ->EnumerateInstances(
            [&n](boost::shared_ptr<ICIMInstance>) {
              ++n;
              return true;
            },
            true);
  } catch (const TTAVIXException&) {
  }
  return n;
}

std::string Text(const boost::shared_ptr<ICIMInstance>& instance, const char* name) {
  boost::shared_ptr<ICIMProperty> p = instance->GetProperty(name);
  return p ? p->ToString() : "<none>";
}

void AddRecords(const boost::shared_ptr<ICIMNamespace>& ns, const std::string& className,
                const std::vector<const char*>& properties, const std::string& tag, std::vector<std::string>& lines) {
  try {
    boost::shared_ptr<ICIMClass> cls = ns->GetClass(className);
    if (!cls)
      return;
    cls->EnumerateInstances(
        [&](boost::shared_ptr<ICIMInstance> instance) {
          std::string line = tag;
          for (const char* name : properties)
            line += " " + Text(instance, name);
          lines.push_back(line);
          return true;
        },
        false);
  } catch (const TTAVIXException&) {
    // Not a comparison's namespace.
  }
}

// Each difference record, reached as a report reaches it: from its class
// record, and to the instance its name names in a compared snapshot.
void AddDifferences(const boost::shared_ptr<ICIMNamespace>& ns, std::vector<std::string>& lines) {
  try {
    boost::shared_ptr<ICIMClass> links = ns->GetClass("QORVEX_DeltaClassAssocToDelta");
    boost::shared_ptr<ICIMClass> classes = ns->GetClass("QORVEX_DeltaClass");
    boost::shared_ptr<ICIMClass> deltas = ns->GetClass("QORVEX_Delta");
    if (!links || !classes || !deltas)
      return;
    links->EnumerateInstances(
        [&](boost::shared_ptr<ICIMInstance> link) {
          boost::shared_ptr<ICIMInstance> cls =
              classes->GetInstance(static_cast<TCIMReference>(link->GetProperty("Class")->GetValue()));
          boost::shared_ptr<ICIMInstance> delta =
              deltas->GetInstance(static_cast<TCIMReference>(link->GetProperty("Delta")->GetValue()));
          const TCIMValue& indices = delta->GetProperty("NamespaceIndices")->GetValue();
          TContextMap context;
          context["nsIndex"] =
              TCIMValue(static_cast<unsigned short>(Text(delta, "Type") == "2" && indices.GetArraySize() > 0
                                                        ? static_cast<unsigned short>(indices.GetArrayElements()[0])
                                                        : 0));
          const TCIMReference named = TCIMReference::ParsePath(Text(delta, "InstanceName"));
          lines.push_back(
              "delta " + Text(delta, "Type") + " " +
              ns->GetClass(Text(cls, "ClassName"), context)->GetInstance(named, context)->GetReference().GetPath() +
              " " + Text(delta, "Property") + " " + Text(delta, "NamespaceIndices"));
          return true;
        },
        false);
  } catch (const TTAVIXException&) {
    // Not a comparison's namespace.
  }
}

void AddOldValues(const boost::shared_ptr<ICIMNamespace>& ns, std::vector<std::string>& lines) {
  std::vector<boost::shared_ptr<ICIMClass>> classes;
  try {
    ns->EnumerateRootClasses([&classes](boost::shared_ptr<ICIMClass> root) {
      classes.push_back(root);
      root->EnumerateSubClasses(
          [&classes](boost::shared_ptr<ICIMClass> sub) {
            classes.push_back(sub);
            return true;
          },
          true);
      return true;
    });
    for (const boost::shared_ptr<ICIMClass>& cls : classes)
      cls->EnumerateInstances(
          [&](boost::shared_ptr<ICIMInstance> instance) {
            instance->EnumerateProperties([&](boost::shared_ptr<ICIMProperty> p) {
              if (p->HasOldValue())
                lines.push_back("old " + cls->GetName() + "." + p->GetName() + " " + p->ToString() + " <- " +
                                p->GetOldValue().ToString(10));
              return true;
            });
            return true;
          },
          false);
  } catch (const TTAVIXException&) {
    // A namespace that cannot be walked without naming one of its parts.
  }
}

void WriteAt(int dirFd, const std::string& name, const std::string& text) {
  const int fd = ::openat(dirFd, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0)
    return;
  const ssize_t written = ::write(fd, text.data(), text.size());
  (void)written;
  ::close(fd);
}

void WriteReport(const std::string& name, const TContextMap& context) {
  TContextMap::const_iterator filename = context.find("filename");
  if (filename == context.end())
    return;
  const std::string path = filename->second.ToString();
  const std::string::size_type slash = path.rfind('/');
  const std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  int dirFd = ConsumerDirectory(context);
  const bool own = dirFd < 0;
  if (own)
    dirFd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0)
    return;
  if (name == "text") {
    WriteAt(dirFd, last + ".txt", "Fake text report\n");
  } else {
    if (!last.empty())
      ::mkdirat(dirFd, last.c_str(), 0755);
    const int tree =
        ::openat(dirFd, last.empty() ? "." : last.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (tree >= 0) {
      WriteAt(tree, "index.html", "<html>fake report</html>\n");
      WriteAt(tree, "page.html", "<html>fake page</html>\n");
      ::close(tree);
    }
  }
  if (own)
    ::close(dirFd);
}

std::string Recorded(const TCIMValue& value) {
  struct stat st;
  if (value.GetType().GetCode() == TCIMValue::TCIMType::eSint32 && !value.IsNull() &&
      ::fstat(static_cast<int>(value), &st) == 0 && S_ISDIR(st.st_mode))
    return "directory";
  return value.GetType().ToString() + ":" + value.ToString();
}

class TFakeConsumer : public INamespaceConsumer {
public:
  const std::string& GetName(TContextMap) const override {
    static const std::string name = FAKE_STR(FAKE_CONSUMER_NAME);
    return name;
  }

  void ConsumeNamespace(boost::shared_ptr<ICIMNamespace> ns, TContextMap context) override {
    if (const char* record = std::getenv("TAVIX_TEST_CONSUMER_RECORD")) {
      std::string line = GetName(TContextMap()) + " logs=" + std::to_string(ns ? CoreLogs(Snapshot(ns)) : 0);
      for (const auto& kv : context)
        line += " " + kv.first + "=" + Recorded(kv.second);
      std::ofstream(record, std::ios_base::app) << line << "\n";
    }
    if (const char* status = std::getenv("TAVIX_TEST_CONSUMER_THROW"))
      throw TTAVIXException(std::atoi(status));
    if (!std::getenv("TAVIX_TEST_CONSUMER_SILENT"))
      WriteReport(GetName(TContextMap()), context);
    if (const char* hold = std::getenv("TAVIX_TEST_CONSUMER_HOLD")) {
      std::cout << GetName(TContextMap()) << " consumer holds\n" << std::flush;
      struct stat released;
      for (int tenth = 0; tenth < 600 && !(hold[0] == '/' && ::lstat(hold, &released) == 0); ++tenth)
        ::usleep(100000);
    }
    const char* differences = std::getenv("TAVIX_TEST_CONSUMER_DIFFERENCES");
    if (differences && ns) {
      std::vector<std::string> lines;
      AddDifferences(ns, lines);
      AddRecords(ns, "QORVEX_DeltaClass", {"ClassName"}, "class", lines);
      AddOldValues(Snapshot(ns), lines);
      std::sort(lines.begin(), lines.end());
      std::ofstream out(differences, std::ios_base::app);
      for (const std::string& line : lines)
        out << line << "\n";
    }
  }
};

TFakeConsumer gConsumer;

} // namespace

extern "C" __attribute__((visibility("default"))) NQORVTAVIX20::INamespaceConsumer*
FAKE_CAT(FAKE_CONSUMER_NAME, _CreateINamespaceConsumer)() {
  return &gConsumer;
}
