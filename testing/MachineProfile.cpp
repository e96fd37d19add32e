/*
 * Fills a temporary directory with the files of a made-up machine and points an environment
 * variable at it. Construction saves the variable's earlier state and destruction puts it back, so
 * objects that overlap must end in reverse order of their creation. The single-file setters all
 * end in SetFile, while CopyTree writes into the directory directly. The free functions build and
 * print reply bytes and touch no object.
 */
#include "testing/MachineProfile.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace tavixtest {

namespace {
const char* const kVariable = "TAVIX_MACHINE_PROFILE";
}

MachineProfile::MachineProfile(bool setEnvironment) : fSetEnvironment(setEnvironment) {
  if (fSetEnvironment) {
    // The old text is copied before setenv, which may invalidate the pointer getenv returned.
    const char* old = std::getenv(kVariable);
    fHadValue = old != nullptr;
    if (old)
      fOldValue = old;
    ::setenv(kVariable, fDir.path().c_str(), 1);
  }
}

// Once the delegated constructor returns, the object counts as constructed: if SetSPProfile
// throws, the destructor still runs and restores the variable.
MachineProfile::MachineProfile(const std::string& spProfile, bool setEnvironment) : MachineProfile(setEnvironment) {
  SetSPProfile(spProfile);
}

MachineProfile::~MachineProfile() {
  if (!fSetEnvironment)
    return;
  // A variable that was set but empty comes back empty; only one that was absent is unset.
  if (fHadValue) {
    ::setenv(kVariable, fOldValue.c_str(), 1);
  } else {
    ::unsetenv(kVariable);
  }
}

void MachineProfile::SetSPProfile(const std::string& text) { SetFile("sp.profile", text); }

void MachineProfile::SetSMBios(const std::string& bytes) { SetFile("smbios.bin", bytes); }

void MachineProfile::CopySMBiosFixture(const std::string& fixturePath) {
  const std::string bytes = ReadFile(fixturePath);
  // Empty content counts as a failed read, so a fixture must hold at least one byte.
  if (bytes.empty())
    throw std::runtime_error("cannot read fixture " + fixturePath);
  SetSMBios(bytes);
}

void MachineProfile::SetFile(const std::string& relative, const std::string& bytes) {
  // `relative` must not begin with a slash, or operator/ would drop the temporary directory from
  // the path.
  const std::filesystem::path path = std::filesystem::path(fDir.path()) / relative;
  std::filesystem::create_directories(path.parent_path());
  if (!WriteFile(path.string(), bytes))
    throw std::runtime_error("cannot write " + path.string());
}

void MachineProfile::CopyTree(const std::string& sourceDir) {
  // Files of the same name are replaced and others stay, so changes to a copied machine belong
  // after this call.
  std::filesystem::copy(sourceDir, fDir.path(),
                        std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
}

std::map<std::string, std::string> MachineProfile::ChildEnv() const { return {{kVariable, fDir.path()}}; }

std::vector<uint8_t> ItemReply(std::initializer_list<ReplyItem> items) {
  std::vector<uint8_t> bytes;
  for (const ReplyItem& item : items) {
    // With 300 data bytes the length byte is FF and 255 bytes follow, which keeps the next item's
    // start where a reader expects it.
    const size_t n = item.data.size() > 255 ? 255 : item.data.size();
    bytes.push_back(item.vectorId1);
    bytes.push_back(item.vectorId2);
    bytes.push_back(static_cast<uint8_t>(n));
    bytes.insert(bytes.end(), item.data.begin(), item.data.begin() + static_cast<long>(n));
  }
  return bytes;
}

std::vector<uint8_t> StringItemData(uint8_t maxLength, const std::string& text) {
  std::vector<uint8_t> data(text.size() + 1);
  data[0] = maxLength;
  for (size_t i = 0; i < text.size(); ++i)
    data[i + 1] = static_cast<uint8_t>(text[i]);
  return data;
}

std::string HexBytes(const std::vector<uint8_t>& bytes) {
  std::string text;
  // Two digits and the terminating null need three bytes.
  char digits[4];
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(digits, sizeof digits, "%02X", bytes[i]);
    if (i)
      text += ' ';
    text += digits;
  }
  return text;
}

} // namespace tavixtest
