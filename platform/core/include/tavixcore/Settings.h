#pragma once
// The environment settings of the system, declared once.
//
// Every variable of the system's own (TAVIX_, QORV_, QPX_) has one entry in
// the table below, and every library and program reads it through
// SettingValue, which looks at the environment as it is at the call: a
// setting a program puts in while it runs (-f) is seen by the next read.
// Standard variables (TZ, TMPDIR, HOME, EDITOR, SHELL) are not settings of
// the system and are read where they are used.
#include <tavixcore/Export.h>
#include <cstddef>
#include <string>

namespace NQORVTAVIX20 {

enum class ESetting {
  eLogLevel,
  eLogFile,
  eInclude,
  eExclude,
  ePortableInteractive,
  ePortableExecDir,
  eEditor,
  eMediaRoot,
  eSysfsBlock,
  eMachineProfile,
  eMachineProfileRecord,
  eSMBiosDump,
  ePhysMemImage,
  eIpmiDevice,
  eIpmiHost,
  eIpmiUser,
  eIpmiPassword,
  eDevices,
  eDevicesLog,
  eSPRequestLog,
  eObjectPathHostName,
  eUploadConfig,
  eFtpHost,
  eFtpPort,
  eFtpUser,
  eFtpPassword,
  eFtpUploadDir,
  eFtpCAFile,
  eFtpConnectTimeout,
  eFtpResponseTimeout,
  eCurlLibrary,
  eFullChipLog,
  eTestLocalTime,
  eTestUploadWaitMs,
  eTestUploadPaceFd,
  eCount // not a setting: the number of settings
};

struct TSettingDecl {
  ESetting setting;
  const char* name;         // the environment variable
  const char* meaning;      // one line
  const char* defaultValue; // what holds while it is not set
  const char* setBy;        // who may set it: "user", "user or -f", "tests"
  bool testOnly;            // a seam of the tests; no user sets it
};

// The table, one entry per ESetting in the enumeration's order.
TAVIXCORE_EXPORT const TSettingDecl* SettingsTable(std::size_t* count);
// REQUIRES: a setting, not eCount.
TAVIXCORE_EXPORT const TSettingDecl& SettingDeclOf(ESetting setting);

// The variable's value now; nullptr when it is not set. An empty value is
// set. The pointer is valid until the environment is next changed.
TAVIXCORE_EXPORT const char* SettingValue(ESetting setting);
// The value as text; empty when not set.
TAVIXCORE_EXPORT std::string SettingText(ESetting setting);
// Puts the setting into the environment of the process.
TAVIXCORE_EXPORT void PutSetting(ESetting setting, const std::string& value);

// The test-only settings set now, in the table's order, each as
// "NAME=value", joined by ", "; empty when none is set.
TAVIXCORE_EXPORT std::string TestSettingsInForce();

// TAVIX_LOGLEVEL as the programs use it: its level when it is exactly one
// digit from 0 to 4, else -1 (unset, empty, "5", "04": the level stays).
TAVIXCORE_EXPORT int LogLevelSetting();

} // namespace NQORVTAVIX20
