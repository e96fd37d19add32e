/*
 * Defines the CIM class names, property names and chip descriptions that the collectors compare
 * against, use as record keys and build element names from.
 */
#include "cwutil.h"

namespace root_cwutil {

const std::string orlundErrorData = "QORVEX_PCIIOBRIDGE_StatisticData";
const std::string tollanErrorData = "QORVEX_MEMCTL_StatisticData";
const std::string quillonErrorData = "QORVEX_L3Cache_StatisticData";
const std::string bexterErrorData = "QORVEX_QN_MEMCTL_StatisticData";
const std::string morvathErrorData = "QORVEX_QN_PCIIOBRIDGE_StatisticData";

const std::string instanceIDProp = "InstanceID";
const std::string elementNameProp = "ElementName";
const std::string statisticalTimeProp = "StatisticTime";
const std::string machineTypeProp = "MachineType";

const std::string orlundChipDesc = "PCI I/O bridge";
// Copied from the constant above, which must stay defined first: strings in one source file are
// initialised in the order they appear.
const std::string morvathChipDesc = orlundChipDesc;
const std::string tollanChipDesc = "Memory and I/O controller";
const std::string bexterChipDesc = "Memory controller with integrated L4 cache module";
const std::string quillonChipDesc = "Integrated L3 cache module";

} // namespace root_cwutil
