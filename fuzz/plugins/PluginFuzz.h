#pragma once
// What the plug-in harnesses share beyond FuzzInput.h: the shipped schema in
// a namespace that is swept clean after each input, and a service-processor
// machine whose replies come from the input.
//
// The reply machine starts from a machine profile (a demo machine's or one
// the harness writes) and replaces the replies the input names. The input
// is a run of records:
//   selector (1 byte)  which request of the machine, modulo their number
//   length (2 bytes, low byte first)  0xFFFF: the request fails;
//                                     0xFFFE: nothing answers
//   the reply bytes (as many as the length says, or as are left)
// A dot or one-byte command passes with the bytes; an IPMI request is
// answered with the first byte as completion code and the rest as data.
// The empty input is the profile itself. The requests a harness sends are
// found by running it once on the profile (Discover), so the input can
// answer those the profile does not.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>
#include <mgmtdriver/RequestLog.h>
#include <tavixcore/CIMModel.h>
#include <tavixcore/Callbacks.h>
#include <tavixcore/NamespacePopulator.h>
#include <tavixcore/Repository.h>
#include <tavixcore/TAVIXException.h>

#include "FuzzInput.h"

namespace plugfuzz {

using NQORVTAVIX20::ICIMClass;
using NQORVTAVIX20::ICIMInstance;
using NQORVTAVIX20::ICIMNamespace;
using NQORVTAVIX20::TCIMValue;

inline std::string ReadWhole(const std::string& path) {
  std::string text;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f)
    std::abort();
  char buffer[8192];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
    text.append(buffer, n);
  std::fclose(f);
  return text;
}

inline std::string Source(const std::string& relative) { return std::string(TAVIX_SOURCE_DIR) + "/" + relative; }

// ---- The schema --------------------------------------------------------------

// Every instance of the namespace, deep from each top-level class.
inline std::vector<boost::shared_ptr<ICIMInstance>> AllInstances(const boost::shared_ptr<ICIMNamespace>& ns) {
  std::vector<boost::shared_ptr<ICIMClass>> roots;
  ns->EnumerateRootClasses(NQORVTAVIX20::TAddToVectorCallback<ICIMClass>(roots));
  std::vector<boost::shared_ptr<ICIMInstance>> all;
  for (const auto& cls : roots)
    cls->EnumerateInstances(NQORVTAVIX20::TAddToVectorCallback<ICIMInstance>(all), true);
  return all;
}

// The shipped schema with one computer system of the machine type (none
// when empty). Sweep() removes every instance added since the snapshot was
// made (or since Keep()), so each input meets the same namespace.
class TSnapshot {
public:
  explicit TSnapshot(const std::string& machineTypeModel) {
    fNamespace = NQORVTAVIX20::TCIMRepository::AllocateNamespace();
    NQORVTAVIX20::TNamespacePopulator::PopulateFromDirectory(fNamespace, Source("data/schema"));
    SetMachine(machineTypeModel);
  }
  const boost::shared_ptr<ICIMNamespace>& Namespace() const { return fNamespace; }

  // The computer system now names this machine type (the schema is read
  // once for all the machines of a harness).
  void SetMachine(const std::string& machineTypeModel) {
    if (fSystem && machineTypeModel == fMachineTypeModel)
      return;
    if (fSystem) {
      fSystem->RemoveFromNamespace();
      fSystem.reset();
    }
    fMachineTypeModel = machineTypeModel;
    if (!machineTypeModel.empty()) {
      fSystem = fNamespace->GetClass("QORVEX_ComputerSystem")->AllocateInstance();
      fSystem->SetPropertyValue("CreationClassName", TCIMValue("QORVEX_ComputerSystem"));
      fSystem->SetPropertyValue("Name", TCIMValue("fuzzhost"));
      fSystem->SetPropertyValue("MachineTypeModel", TCIMValue(machineTypeModel));
      fSystem->AddToNamespace();
    }
    Keep();
  }
  // The instances there are now stay.
  void Keep() {
    fKeep.clear();
    for (const auto& i : AllInstances(fNamespace))
      fKeep.insert(i.get());
  }
  void Sweep() {
    for (const auto& i : AllInstances(fNamespace))
      if (!fKeep.count(i.get())) {
        try {
          i->RemoveFromNamespace();
        } catch (const NQORVTAVIX20::TTAVIXException&) {
        }
      }
  }

private:
  boost::shared_ptr<ICIMNamespace> fNamespace;
  boost::shared_ptr<ICIMInstance> fSystem;
  std::string fMachineTypeModel;
  std::set<const ICIMInstance*> fKeep;
};

// ---- The reply machine ---------------------------------------------------------

inline std::string Hex(const unsigned char* bytes, size_t n) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(n * 3);
  for (size_t k = 0; k < n; ++k) {
    text += ' ';
    text += digits[bytes[k] >> 4];
    text += digits[bytes[k] & 15];
  }
  return text;
}

inline std::string Hex(const std::vector<unsigned char>& bytes) { return Hex(bytes.data(), bytes.size()); }

class TReplyMachine {
public:
  // The longest reply one record gives: the largest block a reader asks for.
  static constexpr size_t kMaxReply = 4096;

  // `profile`: the text of an sp.profile; `smbios`: the machine's SMBIOS
  // dump (smbios.bin beside the profile, which some plug-ins read to choose
  // their path), none when empty.
  explicit TReplyMachine(const std::string& profile, const std::string& smbios = std::string()) {
    size_t from = 0;
    while (from < profile.size()) {
      size_t end = profile.find('\n', from);
      if (end == std::string::npos)
        end = profile.size();
      const std::string line = profile.substr(from, end - from);
      from = end + 1;
      const size_t arrow = line.find(" -> ");
      if (arrow != std::string::npos &&
          (line.compare(0, 4, "dot ") == 0 || line.compare(0, 6, "skarn ") == 0 || line.compare(0, 5, "ipmi ") == 0))
        fRequests.push_back(TRequest{line.substr(0, arrow), line.substr(arrow + 4), true});
      else
        fHead += line + "\n";
    }
    fDir = tavixfuzz::TFuzzDir::Fresh("machine" + std::to_string(Count()++));
    if (!smbios.empty() && !tavixfuzz::WriteFile(fDir + "/smbios.bin", ReadWhole(smbios)))
      std::abort();
    ::setenv("TAVIX_MACHINE_PROFILE", fDir.c_str(), 1);
  }

  // Makes the input's machine the one every new driver object replays.
  void Load(const uint8_t* data, size_t size) {
    std::vector<std::string> replies;
    replies.reserve(fRequests.size());
    for (const TRequest& r : fRequests)
      replies.push_back(r.reply);
    size_t at = 0;
    while (!fRequests.empty() && at + 3 <= size) {
      const size_t which = data[at] % fRequests.size();
      size_t length = data[at + 1] | (static_cast<size_t>(data[at + 2]) << 8);
      at += 3;
      if (length == 0xFFFF) {
        replies[which] = "fail";
        continue;
      }
      if (length == 0xFFFE) {
        replies[which] = "noanswer";
        continue;
      }
      length = std::min(std::min(length, size - at), kMaxReply);
      const bool ipmi = fRequests[which].request.compare(0, 5, "ipmi ") == 0;
      if (ipmi)
        replies[which] = length == 0 ? "noanswer" : "cc" + Hex(data + at, 1) + Hex(data + at + 1, length - 1);
      else
        replies[which] = "pass" + Hex(data + at, length);
      at += length;
    }
    std::string text = fHead;
    for (size_t k = 0; k < fRequests.size(); ++k)
      if (fRequests[k].reached)
        text += fRequests[k].request + " -> " + replies[k] + "\n";
    ::setenv("TAVIX_MACHINE_PROFILE", fDir.c_str(), 1);
    if (!tavixfuzz::WriteFile(fDir + "/sp.profile", text))
      std::abort();
  }

  // Runs `body` once on the profile itself. The profile's lines that no
  // request of that run reached are left out of the profile from then on
  // (every driver object parses it; records naming them change nothing, so
  // the selectors keep counting the profile's own lines); every request the
  // run sent that the profile does not answer is added after them,
  // answered "fail" as an unlisted request is.
  void Discover(const std::function<void()>& body) {
    Load(nullptr, 0);
    NQORVTAVIX20::mgmtdriver::ClearRequestLog();
    body();
    // The profiles write hexadecimal numbers in either case.
    auto lower = [](std::string text) {
      for (char& c : text)
        if (c >= 'A' && c <= 'Z')
          c = static_cast<char>(c - 'A' + 'a');
      return text;
    };
    // A line without data (or with a shorter data prefix) answers a request.
    auto answers = [](const std::string& line, const std::string& request) {
      return request.compare(0, line.size(), line) == 0 &&
             (request.size() == line.size() || request[line.size()] == ' ');
    };
    std::vector<std::string> sent;
    for (const auto& record : NQORVTAVIX20::mgmtdriver::RequestLogRecords()) {
      std::string request;
      char number[32];
      switch (record.kind) {
      case NQORVTAVIX20::mgmtdriver::ERequestKind::eDot: {
        if (record.path.empty())
          continue;
        request = "dot " + std::to_string(record.instance) + " " + std::to_string(record.type) + " ";
        for (size_t k = 0; k < record.path.size(); ++k)
          request += (k ? "." : "") + std::to_string(record.path[k]);
        if (!record.data.empty())
          request += " data" + Hex(record.data);
        break;
      }
      case NQORVTAVIX20::mgmtdriver::ERequestKind::eSkarn:
        std::snprintf(number, sizeof number, "skarn 0x%02X", record.type & 0xFF);
        request = number;
        break;
      case NQORVTAVIX20::mgmtdriver::ERequestKind::eIPMI:
        std::snprintf(number, sizeof number, "ipmi 0x%02X 0x%02X", record.netFn & 0xFF, record.type & 0xFF);
        request = number;
        if (!record.data.empty())
          request += " data" + Hex(record.data);
        break;
      default:
        continue;
      }
      sent.push_back(request);
    }
    for (TRequest& r : fRequests) {
      r.reached = false;
      for (const std::string& request : sent)
        r.reached = r.reached || answers(lower(r.request), lower(request));
    }
    for (const std::string& request : sent) {
      bool answered = false;
      for (const TRequest& r : fRequests)
        answered = answered || answers(lower(r.request), lower(request));
      if (!answered)
        fRequests.push_back(TRequest{request, "fail", true});
    }
    NQORVTAVIX20::mgmtdriver::ClearRequestLog();
  }

  size_t Requests() const { return fRequests.size(); }

private:
  struct TRequest {
    std::string request; // the left-hand side of the profile line
    std::string reply;   // the profile's own reply
    bool reached;        // written into the profile
  };
  static int& Count() {
    static int count = 0;
    return count;
  }
  std::string fHead;
  std::vector<TRequest> fRequests;
  std::string fDir;
};

// What every reply harness does after an input: the driver's request log
// and the namespace's new instances go.
inline void AfterInput(TSnapshot* snapshot = nullptr) {
  NQORVTAVIX20::mgmtdriver::ClearRequestLog();
  if (snapshot)
    snapshot->Sweep();
}

// A collector plug-in over a few machines: each is a machine type in the
// snapshot and a machine profile. The input's first byte picks the machine,
// the rest is its run of reply records; `collect` runs the plug-in's request
// on the snapshot.
class TCollectorRig {
public:
  struct TMachine {
    std::string machineTypeModel;
    std::string profile; // the sp.profile text
    std::string smbios;  // the SMBIOS dump's path, or empty
  };
  typedef std::function<void(TSnapshot&)> TCollect;

  TCollectorRig(const std::vector<TMachine>& machines, TCollect collect)
      : fCollect(std::move(collect)), fSnapshot(new TSnapshot("")) {
    for (const TMachine& m : machines) {
      fMachineTypes.push_back(m.machineTypeModel);
      fMachines.emplace_back(new TReplyMachine(m.profile, m.smbios));
      const std::string machineType = m.machineTypeModel;
      fMachines.back()->Discover([this, machineType] {
        fSnapshot->SetMachine(machineType);
        fCollect(*fSnapshot);
        fSnapshot->Sweep();
      });
    }
  }

  void Run(const uint8_t* data, size_t size) {
    const size_t which = size ? data[0] % fMachines.size() : 0;
    fSnapshot->SetMachine(fMachineTypes[which]);
    fMachines[which]->Load(size ? data + 1 : data, size ? size - 1 : 0);
    fCollect(*fSnapshot);
    AfterInput(fSnapshot.get());
  }

private:
  TCollect fCollect;
  std::unique_ptr<TSnapshot> fSnapshot;
  std::vector<std::string> fMachineTypes;
  std::vector<std::unique_ptr<TReplyMachine>> fMachines;
};

inline std::string DemoProfile() { return ReadWhole(Source("data/profiles/demo/sp.profile")); }
inline std::string ChipDemoProfile() { return ReadWhole(Source("data/profiles/demo-chip/sp.profile")); }

// A machine of the given type with the card demo's or the chip demo's
// service processors and SMBIOS data.
inline TCollectorRig::TMachine DemoMachine(const std::string& machineTypeModel) {
  return {machineTypeModel, DemoProfile(), Source("data/profiles/demo/smbios.bin")};
}
inline TCollectorRig::TMachine ChipDemoMachine(const std::string& machineTypeModel) {
  return {machineTypeModel, ChipDemoProfile(), Source("data/profiles/demo-chip/smbios.bin")};
}

} // namespace plugfuzz
