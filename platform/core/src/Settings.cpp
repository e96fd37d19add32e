/*
 * Keeps one table of the environment variables that steer the program and reads or sets them
 * through it. Callers name a setting by its ESetting value, SettingDeclOf uses that value as an
 * index to find the variable's name, and the value is then fetched from the environment. Nothing
 * is cached, so a value stored with PutSetting is seen by the next read. The environment is the
 * shared state, and it belongs to the whole process.
 */
#include <tavixcore/Settings.h>

#include <cstdlib>

namespace NQORVTAVIX20 {

namespace {

// These words say whom a setting is for. They are only shown text; what TestSettingsInForce goes
// by is the flag at the end of each row.
const char kUser[] = "user";
const char kTests[] = "tests";

// In the enumeration's order; SettingDeclOf relies on it and the tests
// check it.
const TSettingDecl kSettings[] = {
    {ESetting::eLogLevel, "TAVIX_LOGLEVEL", "core log level, one digit 0 (errors) to 4 (verbose)", "2", kUser, false},
    {ESetting::eLogFile, "TAVIX_LOGFILE", "also write the core log to this file", "none", kUser, false},
    {ESetting::eInclude, "TAVIX_INCLUDE", "run only these plug-ins", "all plug-ins", kUser, false},
    {ESetting::eExclude, "TAVIX_EXCLUDE", "skip these plug-ins", "all plug-ins", kUser, false},
    {ESetting::ePortableInteractive, "TAVIX_PORTABLE_INTERACTIVE", "end in the interactive shell", "off", kUser, false},
    {ESetting::ePortableExecDir, "QORV_PORTABLE_EXEC_DIR", "base of relative paths given on the command line",
     "the current directory", kUser, false},
    {ESetting::eEditor, "TAVIX_EDITOR", "viewer of the shell's \"view\"", "$EDITOR, else vi", kUser, false},
    {ESetting::eMediaRoot, "TAVIX_MEDIA_ROOT", "each subdirectory of this directory is a removable medium",
     "the machine's removable disks", kUser, false},
    {ESetting::eSysfsBlock, "TAVIX_SYSFS_BLOCK", "where the shell looks for removable disks", "/sys/block", kUser,
     false},
    {ESetting::eMachineProfile, "TAVIX_MACHINE_PROFILE", "read this machine profile directory instead of the hardware",
     "the hardware", kUser, false},
    {ESetting::eMachineProfileRecord, "TAVIX_MACHINE_PROFILE_RECORD",
     "record what the service processors answer into <dir>/sp.profile", "off", kUser, false},
    {ESetting::eSMBiosDump, "TAVIX_SMBIOS_DUMP", "read SMBIOS data from a dmidecode --dump-bin file",
     "the machine's tables", kUser, false},
    {ESetting::ePhysMemImage, "TAVIX_PHYSMEM_IMAGE", "read physical memory from this image file",
     "the profile's physmem.image, else /dev/mem", kUser, false},
    {ESetting::eIpmiDevice, "TAVIX_IPMI_DEVICE", "the kernel's IPMI device (none: no in-band IPMI)", "/dev/ipmi0",
     kUser, false},
    {ESetting::eIpmiHost, "TAVIX_IPMI_HOST", "reach the management controller over IPMI LAN at host[:port]",
     "unset: in-band", kUser, false},
    {ESetting::eIpmiUser, "TAVIX_IPMI_USER", "the IPMI LAN user", "unset: in-band", kUser, false},
    {ESetting::eIpmiPassword, "TAVIX_IPMI_PASSWORD", "the IPMI LAN password", "unset: in-band", kUser, false},
    {ESetting::eDevices, "TAVIX_DEVICES", "serve every device node from this device-set directory",
     "the profile's devices/, else the machine", kUser, false},
    {ESetting::eDevicesLog, "TAVIX_DEVICES_LOG", "with a device set: append every device request to this file", "off",
     kUser, false},
    {ESetting::eSPRequestLog, "TAVIX_SP_REQUEST_LOG", "append every service-processor request to this file", "off",
     kUser, false},
    {ESetting::eObjectPathHostName, "TAVIX_OBJECTPATH_HOSTNAME", "host name in the diagnostics' object paths",
     "the node name", kUser, false},
    {ESetting::eUploadConfig, "TAVIX_UPLOAD_CONFIG", "the upload settings file",
     "data/upload.conf in the run directory", kUser, false},
    {ESetting::eFtpHost, "TAVIX_FTP_HOST", "upload server", "ftp.qorv.example", kUser, false},
    {ESetting::eFtpPort, "TAVIX_FTP_PORT", "upload server's port", "21", kUser, false},
    {ESetting::eFtpUser, "TAVIX_FTP_USER", "upload login", "anonymous", kUser, false},
    {ESetting::eFtpPassword, "TAVIX_FTP_PASSWORD", "upload password", "none", kUser, false},
    {ESetting::eFtpUploadDir, "TAVIX_FTP_UPLOAD_DIR", "upload directory, relative to the login directory",
     "the login directory", kUser, false},
    {ESetting::eFtpCAFile, "TAVIX_FTP_CA_FILE", "CA certificates that verify the upload server",
     "the system's CA store", kUser, false},
    {ESetting::eFtpConnectTimeout, "TAVIX_FTP_CONNECT_TIMEOUT", "upload connect time-out, seconds", "30", kUser, false},
    {ESetting::eFtpResponseTimeout, "TAVIX_FTP_RESPONSE_TIMEOUT", "upload response time-out, seconds", "60", kUser,
     false},
    {ESetting::eCurlLibrary, "TAVIX_CURL_LIBRARY", "the libcurl the upload loads, by absolute path", "libcurl.so.4",
     kUser, false},
    {ESetting::eFullChipLog, "QPX_RETRIEVE_FULL_H8_LOGS", "read up to 200 entries of the chip event log",
     "the first 30 entries", "user or -f", false},
    {ESetting::eTestLocalTime, "TAVIX_TEST_LOCAL_TIME", "a fixed local time (a CIM time stamp)", "the clock", kTests,
     true},
    {ESetting::eTestUploadWaitMs, "TAVIX_TEST_UPLOAD_WAIT_MS", "the upload's cancel pause, milliseconds", "1000",
     kTests, true},
    {ESetting::eTestUploadPaceFd, "TAVIX_TEST_UPLOAD_PACE_FD", "a socket that paces the upload's cancel window",
     "unset", kTests, true},
};

// Catches a forgotten or surplus row, but not two rows in the wrong order: those would compile,
// and SettingDeclOf would then return another setting's name.
static_assert(sizeof(kSettings) / sizeof(kSettings[0]) == static_cast<std::size_t>(ESetting::eCount),
              "one entry per setting");

} // namespace

const TSettingDecl* SettingsTable(std::size_t* count) {
  // count may be null for a caller that needs only the table, which lives as long as the program.
  if (count)
    *count = sizeof(kSettings) / sizeof(kSettings[0]);
  return kSettings;
}

// The index is not checked, so setting must be a real one and not eCount, which is one past the
// last row.
const TSettingDecl& SettingDeclOf(ESetting setting) { return kSettings[static_cast<std::size_t>(setting)]; }

// Null means unset, while a variable set to nothing gives an empty string. The default named in
// the table is not filled in. The pointer leads into the environment, so use or copy it before the
// variable is set again.
const char* SettingValue(ESetting setting) { return std::getenv(SettingDeclOf(setting).name); }

std::string SettingText(ESetting setting) {
  // A std::string must not be built from null, so unset becomes empty here; use SettingValue where
  // unset and empty must differ.
  const char* value = SettingValue(setting);
  return value ? std::string(value) : std::string();
}

// The final 1 replaces a value that is already set. setenv copies the text, so value need not
// outlive the call.
void PutSetting(ESetting setting, const std::string& value) { ::setenv(SettingDeclOf(setting).name, value.c_str(), 1); }

std::string TestSettingsInForce() {
  std::string text;
  for (const TSettingDecl& decl : kSettings) {
    // User settings are skipped before their values are read, which keeps the passwords among them
    // out of the text.
    const char* value = decl.testOnly ? std::getenv(decl.name) : nullptr;
    if (!value)
      continue;
    if (!text.empty())
      text += ", ";
    // A test variable set to nothing still counts and shows as "NAME=". Two in force read like
    // "TAVIX_TEST_LOCAL_TIME=x, TAVIX_TEST_UPLOAD_WAIT_MS=50", in table order.
    text += std::string(decl.name) + "=" + value;
  }
  return text;
}

int LogLevelSetting() {
  const char* level = SettingValue(ESetting::eLogLevel);
  // Exactly one digit is accepted: "3" gives 3, while "5", "12" and an empty value give -1, as
  // does an unset variable. level[1] is read only after level[0] proved to be a digit, so it is at
  // worst the terminator.
  if (level && level[0] >= '0' && level[0] <= '4' && level[1] == '\0')
    return level[0] - '0';
  return -1;
}

} // namespace NQORVTAVIX20
