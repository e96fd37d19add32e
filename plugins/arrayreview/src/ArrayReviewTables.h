#pragma once
// Build-time tables of the RAID analysis.

namespace NArrayReview {

// Vendor codes that a supported hard disk carries somewhere in its device
// code; lower case, since the device code is lower-cased before the search.
const char* const kSupportedDiskVendors[] = {"qorv", "vtray", "tavix"};
const unsigned kSupportedDiskVendorCount = sizeof(kSupportedDiskVendors) / sizeof(kSupportedDiskVendors[0]);

// The Windows driver files of the RAID family, in the order they are looked
// for in an event's message; neither name contains the other.
const char* const kRaidDriverFiles[] = {"vaultray.sys", "vtraysas.sys"};
const unsigned kRaidDriverFileCount = sizeof(kRaidDriverFiles) / sizeof(kRaidDriverFiles[0]);

} // namespace NArrayReview
