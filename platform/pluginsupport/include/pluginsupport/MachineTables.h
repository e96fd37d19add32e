#pragma once
/*
 * Machine-type tables of the service-processor plug-ins.
 *
 * Convention: every list of machine types (and every other build-time id
 * list) that a plug-in compares the machine against lives here, once, as a
 * named constant array, commented with the plug-in that uses it and with the
 * word "synthetic". The entries are made-up four-character types of our own
 * demo and test machines: QI01 (a machine with management card and IPMI
 * controller), QS01 (a machine with the integrated processor) and QV01 (a
 * machine whose management controller is reached through the card) are
 * members of the lists whose paths the demo machines under data/profiles/
 * run; other lists hold further made-up types such as QX01. No real machine
 * type of any maker belongs in this file or anywhere else in the sources.
 *
 * Each plug-in adds its own lists below, in a block headed by its name.
 * IsListedMachineType is the one lookup of a machine type in such a list.
 */

#include <cstddef>
#include <string>

namespace NQORVTAVIX20 {
namespace pluginsupport {

// True when `machineType` is, to the letter, one of the list's entries.
template <size_t N> bool IsListedMachineType(const std::string& machineType, const char* const (&list)[N]) {
  for (const char* entry : list)
    if (machineType == entry)
      return true;
  return false;
}

} // namespace pluginsupport
} // namespace NQORVTAVIX20

// ---- mgmtsetup -------------------------------------------------------------
// mgmtsetup, synthetic: the machine types of the integrated processor's
// sensor path. The position chooses the machine family: 0-2 Velmar,
// 3-4 Fennic, 5 Kirran, 6-8 Blade. demo-chip (QS01) is a Velmar.
constexpr const char* kMgmtSetupMachineTypes[9] = {"QS01", "QS02", "QS03", "QS04", "QS05",
                                                   "QS06", "QS07", "QS08", "QS09"};

// ---- mgmtlog ---------------------------------------------------------------
// mgmtlog, synthetic: the blade machine types; on a blade only the
// management module holds the event log. Neither demo machine is one.
const char* const kMgmtLogBladeMachineTypes[] = {"QM01", "QM02"};

// ---- Shared by poststat and glowboard ------------------------------------

// poststat and glowboard, synthetic: machines with the management controller
// (VTC), reached through the management card; the demo-vtc machine QV01 is one.
const char* const kVTCMachineTypes[] = {"QV01", "QV02", "QV03", "QV04"};
// poststat and glowboard, synthetic: machines with the service-processor
// chip (Skarn); the chip demo QS01 is one.
const char* const kSkarnMachineTypes[] = {"QS01", "QS02", "QS03", "QS04", "QS05",
                                          "QS06", "QS07", "QS08", "QS09", "QS10"};
// poststat and glowboard, synthetic: the two Dravel machines (chip machines
// read through the card in their own way).
const char* const kDravelMachineTypes[] = {"QS09", "QS10"};

// ---- glowboard -------------------------------------------------------------

// glowboard, synthetic: the machine entry of the LED description that lists
// the LEDs of attached expansion units (also a VTC machine).
const char kGlowBoardExpansionUnitType[] = "QV04";
// glowboard, synthetic: machines whose IPMI LED records give the LED id low
// byte first.
const char* const kGlowBoardLSBMachineTypes[] = {"QL01", "QL02", "QL03", "QL04", "QL05", "QL06", "QL07"};
// glowboard, synthetic: the two machine types with IPMI LEDs of their own
// beyond the common identifier map.
const char kGlowBoardModelAMachineType[] = "QA01";
const char kGlowBoardModelBMachineType[] = "QB01";
// glowboard, synthetic: the blade with a single chassis-identify LED, and its
// model name in messages.
const char kGlowBoardSingleLEDBladeType[] = "QD01";
const char kGlowBoardSingleLEDBladeName[] = "Ostrand";
// glowboard, synthetic: machines whose controller gives no LED data.
const char* const kGlowBoardNoBMCDataMachineTypes[] = {"QN01", "QN02", "QN03", "QN04"};

// ---- poststat --------------------------------------------------------------

// poststat, synthetic: the maker's own PCI and USB vendor ids, taken from the
// top of the 16-bit range so that no real maker's id is among them.
const unsigned short kKVBPCIVendorID = 0xFFF0;
const unsigned short kKVBUSBVendorID = 0xFFF1;
// poststat: PCI device ids of the two first-generation cards.
const unsigned short kKVB1DeviceIDUlfar = 0x010F;
const unsigned short kKVB1DeviceIDHalvik = 0x00DC;
// poststat: the graphics function of the second-generation card's PCI form,
// found by its subsystem ids.
const unsigned short kKVB2GraphicsVendorID = 0x1002;
const unsigned short kKVB2GraphicsDeviceID = 0x5159;
const unsigned short kKVB2PCISubsystemID = 0x029A;
// poststat: the two USB product ids of the second-generation card.
const unsigned short kKVB2USBProductID1 = 0x4001;
const unsigned short kKVB2USBProductID2 = 0x4003;

// ---- firstlook -------------------------------------------------------------

// firstlook, synthetic: the models whose PCI slot report may be wrong; the
// card demo QI01 is one.
const char* const kFirstLookCaveatMachineTypes[] = {"QI01", "QC01", "QC02"};
// firstlook, synthetic: machines whose service processor is the H8-family
// chip; the chip demo QS01 is one.
const char* const kFirstLookH8MachineTypes[] = {"QS01", "QS02", "QS03", "QS04", "QS05",
                                                "QS06", "QS07", "QS08", "QS09", "QS10"};
// firstlook, synthetic: machines with the console processor (tulvar); no
// demo machine is one, and none is an H8 machine.
const char* const kFirstLookTulvarMachineTypes[] = {"QT01", "QT02", "QT03", "QT04", "QT05", "QT06", "QT07",
                                                    "QT08", "QT09", "QT10", "QT11", "QT12", "QT13", "QT14"};

// ---- scalenode -------------------------------------------------------------

// scalenode, synthetic: the Astrel model, its Veska variant and the Pellin
// model, in that order; every scalability port of these machines is reported
// as an internal one. The demo machine QI01 is none of them.
constexpr const char* kScalenodeMachineTypes[3] = {"QT01", "QT02", "QT03"};
