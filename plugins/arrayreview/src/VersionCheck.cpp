// Check 7: the BIOS level of each controller against the level of its device
// driver. How much of the two texts must agree depends on the major number
// and on where a dash stands.
#include <boost/lexical_cast.hpp>
#include "ArrayReviewPlugin.h"

using namespace NQORVTAVIX20;
using namespace NArrayReview;

namespace {

const char kExemptModel[] = "QORV Vaultray 6m";
const char kNotComparable[] = "Bios or devicedriver not in comparable format";
const unsigned int kLongRuleMajor = 4;

// The parts of the BIOS text `b` and the driver text `d` that must agree,
// in `cb` and `cd`; both stay whole unless a rule cuts them.
void ComparisonTexts(const std::string& b, const std::string& d, std::string& cb, std::string& cd) {
  cb = b;
  cd = d;
  const size_t bDot = b.find('.');
  const size_t dDot = d.find('.');
  if (bDot == std::string::npos || dDot == std::string::npos || b.compare(0, bDot, d, 0, dDot) != 0)
    return;
  unsigned int major = 0;
  try {
    major = boost::lexical_cast<unsigned int>(b.substr(0, bDot));
  } catch (const boost::bad_lexical_cast&) {
    // A major that is no number (letters, a blank, nothing before the dot)
    // makes the texts incomparable by rule; the whole texts still are, and
    // the checks after this one still run.
    Log(ILogger::eDebug, kNotComparable);
    return;
  }
  if (major > kLongRuleMajor && b.size() >= bDot + 2 && d.size() >= dDot + 2) {
    cb = b.substr(0, bDot + 2);
    cd = d.substr(0, dDot + 2);
  } else if (major <= kLongRuleMajor && b.size() >= bDot + 3 && d.size() >= dDot + 3) {
    if (b.size() >= bDot + 4 && b[bDot + 2] == '-') {
      cb = b.substr(0, bDot + 4);
      // The driver's dash stands one place further on than the BIOS's.
      if (d.size() >= dDot + 4 && d[dDot + 3] == '-')
        cd = d.substr(0, dDot + 4);
    } else {
      cb = b.substr(0, bDot + 3);
      cd = d.substr(0, dDot + 3);
    }
  } else {
    Log(ILogger::eDebug, kNotComparable);
  }
}

} // namespace

void TArrayReviewPluginCallbacks::BiosDriverVersionMatchAnalysis(boost::shared_ptr<ICIMNamespace> ns) {
  boost::shared_ptr<ICIMClass> controllers = ClassOf(ns, "QORVEX_vrSCSIProtocolController");
  boost::shared_ptr<ICIMClass> biosRecords = ClassOf(ns, "QORVEX_vrBiosVersion");
  for (const boost::shared_ptr<ICIMInstance>& controller : InstancesOf(controllers)) {
    const TCIMValue type = ValueOf(controller, "ControllerType");
    if (type.IsNull())
      continue;
    const TCIMValue number = ValueOf(controller, "ControllerNum");
    if (number.IsNull())
      continue;
    const TCIMValue driver = ValueOf(controller, "DeviceDriverVersion");
    if (driver.IsNull())
      continue;
    const std::string typeText = type.ToString(10);
    const std::string numberText = number.ToString(10);
    const std::string d = driver.ToString(10);
    const std::string recordName = "Vaultray" + numberText + " BIOS";

    for (const boost::shared_ptr<ICIMInstance>& record : InstancesOf(biosRecords)) {
      const TCIMValue name = ValueOf(record, "Name");
      if (name.IsNull() || name.ToString(10) != recordName)
        continue;
      const TCIMValue version = ValueOf(record, "Version");
      if (version.IsNull())
        continue;
      const std::string b = version.ToString(10);
      std::string cb, cd;
      ComparisonTexts(b, d, cb, cd);
      if (cb != cd && typeText.find(kExemptModel) == std::string::npos)
        Finding(fMessagePrefix + "Bios version: " + b + " Doesn't match with device driver version: " + d +
                " for controller number " + numberText + " controller type " + typeText);
    }
  }
}
