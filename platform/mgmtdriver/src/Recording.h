#pragma once
/*
 * Recording a machine: TAVIX_MACHINE_PROFILE_RECORD=<dir> puts what the
 * device backend answers into <dir>/sp.profile, so that the same machine
 * can later be replayed with TAVIX_MACHINE_PROFILE=<dir>.
 *
 * The record is process-wide: each SPLibrary object's recording backend
 * notes its backend's facts and every request with its reply; when the
 * object goes away its sequences join the record (per request the longest
 * sequence any object saw) and sp.profile is rewritten whole. Replies can
 * hold passwords (a card's dial-out settings), so the directory is made
 * 0700 and the file 0600, through a fresh temporary file in the directory
 * that is renamed over the old one. No setting of the transport (host,
 * user, password) goes into the file.
 */

#include <memory>
#include <string>

#include "Backend.h"
#include "Profile.h"

namespace NQORVTAVIX20 {
namespace mgmtdriver {

// `inner` answers; its answers are recorded into `dir`.
std::unique_ptr<TBackend> MakeRecordingBackend(std::unique_ptr<TBackend> inner, const std::string& dir);

// The text of a profile in the form ParseMachineProfile reads; `origin`
// becomes the first comment.
std::string FormatMachineProfile(const TMachineProfileData& profile);

// Tests only: forgets the process-wide record and the SMBIOS copy.
void ResetRecording();

} // namespace mgmtdriver
} // namespace NQORVTAVIX20
