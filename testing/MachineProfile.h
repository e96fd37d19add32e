#pragma once
// A machine-profile directory for one test: the files the hardware readers
// take from TAVIX_MACHINE_PROFILE (sp.profile, smbios.bin, physmem.image,
// devices/...), written into a fresh temporary directory.
//
// While the object lives, TAVIX_MACHINE_PROFILE names its directory in this
// process (unless the options say otherwise); the destructor restores the
// earlier value. ChildEnv() gives the same setting for a child's
// environment (ChildOptions::env).
#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>
#include "testing/TempDir.h"

namespace tavixtest {

class MachineProfile {
public:
  // A directory with no file at all: a machine without any of the hardware.
  explicit MachineProfile(bool setEnvironment = true);
  // The same with sp.profile holding `spProfile` (inline text).
  explicit MachineProfile(const std::string& spProfile, bool setEnvironment = true);
  // A literal would otherwise choose the bool form and leave sp.profile out.
  explicit MachineProfile(const char* spProfile, bool setEnvironment = true)
      : MachineProfile(std::string(spProfile), setEnvironment) {}
  ~MachineProfile();
  MachineProfile(const MachineProfile&) = delete;
  MachineProfile& operator=(const MachineProfile&) = delete;

  const std::string& Dir() const { return fDir.path(); }
  // Dir() + "/" + relative
  std::string Path(const std::string& relative) const { return fDir.file(relative); }

  // Writes sp.profile.
  void SetSPProfile(const std::string& text);
  // Writes smbios.bin from bytes, or copies a fixture file there.
  void SetSMBios(const std::string& bytes);
  void CopySMBiosFixture(const std::string& fixturePath);
  // Writes any file by relative path ("devices/sg0/inquiry", "physmem.image"),
  // making the directories on the way. Throws std::runtime_error on failure.
  void SetFile(const std::string& relative, const std::string& bytes);
  // Copies a whole directory tree (a demo machine) into this one.
  void CopyTree(const std::string& sourceDir);

  // {"TAVIX_MACHINE_PROFILE", Dir()}
  std::map<std::string, std::string> ChildEnv() const;

private:
  TempDir fDir;
  bool fSetEnvironment;
  bool fHadValue = false;
  std::string fOldValue;
};

// One item of a management-card item reply: vector id bytes and data.
struct ReplyItem {
  uint8_t vectorId1;
  uint8_t vectorId2;
  std::vector<uint8_t> data;
};
// The items one after another: vid1 vid2 length data... (data beyond 255
// bytes is cut, as the length byte cannot say more).
std::vector<uint8_t> ItemReply(std::initializer_list<ReplyItem> items);
// A string item's data: the max length M, then the text's bytes.
std::vector<uint8_t> StringItemData(uint8_t maxLength, const std::string& text);
// Bytes as sp.profile writes them: "0C 1F 00" (upper-case, one blank between).
std::string HexBytes(const std::vector<uint8_t>& bytes);

} // namespace tavixtest
