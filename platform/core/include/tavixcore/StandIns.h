#pragma once
// What stood in for the hardware.
//
// A reader that takes its data from a machine profile, a device set, an
// SMBIOS dump or a memory image instead of the machine notes it here when
// it chooses that source; the program says once what stood in, so that a
// snapshot of a stand-in is never taken for one of the machine.
#include <tavixcore/Export.h>
#include <string>

namespace NQORVTAVIX20 {

enum class EStandIn { eMachineProfile, eDeviceSet, eSMBiosDump, eMemoryImage };

// Notes that `path` stood in; noting the same again changes nothing. Safe
// from any thread. Never throws.
TAVIXCORE_EXPORT void NoteStandIn(EStandIn kind, const std::string& path);

// Every stand-in noted in this process as one text, kind by kind in the
// order of EStandIn and each kind's in the order noted: "the machine
// profile 'p', the SMBIOS dump 'd'". Empty when every reader read the
// machine.
TAVIXCORE_EXPORT std::string StandInsText();

} // namespace NQORVTAVIX20
