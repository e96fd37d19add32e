// Checks 8 to 10: data scrubbing switched off, logical drives with bad
// stripes, and the controller battery.
#include "ArrayReviewPlugin.h"

using namespace NQORVTAVIX20;
using namespace NArrayReview;

// Reports controllers with data scrubbing switched off and logical drives with a bad stripe count
// above zero; the battery method reads and reports nothing. Both working checks fetch their fields
// in turn, skip the record at the first null and log at most one finding for it. A property the
// class does not declare makes ValueOf throw, which is not caught here, so a gap in the scrubbing
// data also keeps BadStripesAnalysis from running.
void TArrayReviewPluginCallbacks::DataScrubbingEnabledAnalysis(boost::shared_ptr<ICIMNamespace> ns) {
  for (const boost::shared_ptr<ICIMInstance>& controller : InstancesOf(ns, "QORVEX_vrSCSIProtocolController")) {
    const TCIMValue type = ValueOf(controller, "ControllerType");
    if (type.IsNull())
      continue;
    const TCIMValue number = ValueOf(controller, "ControllerNum");
    if (number.IsNull())
      continue;
    const TCIMValue scrubbing = ValueOf(controller, "DataScrubbing");
    if (scrubbing.IsNull())
      continue;
    // Compared whole and case-sensitive, so "disabled" gives no finding.
    const std::string state = scrubbing.ToString(10);
    if (state == "Disabled" || state == "No")
      Finding(fMessagePrefix + "Data scrubbing for controller number " + number.ToString(10) + " controller type " +
              type.ToString(10) + " is disabled");
  }
}

void TArrayReviewPluginCallbacks::BadStripesAnalysis(boost::shared_ptr<ICIMNamespace> ns) {
  for (const boost::shared_ptr<ICIMInstance>& record : InstancesOf(ns, "QORVEX_BadStripeData")) {
    const TCIMValue controller = ValueOf(record, "ControllerNum");
    if (controller.IsNull())
      continue;
    const TCIMValue drive = ValueOf(record, "LogicalDrive");
    if (drive.IsNull())
      continue;
    const TCIMValue stripes = ValueOf(record, "NumBadStripes");
    if (stripes.IsNull())
      continue;
    // The number decides, but the finding quotes the text as stored. "3" is reported, while "0"
    // and text without digits both read as 0 and are not.
    const std::string count = stripes.ToString(10);
    if (TextToInt32(count) > 0)
      Finding(fMessagePrefix + "Logical drive " + drive.ToString(10) + " on controller " + controller.ToString(10) +
              " has " + count + " bad stripes");
  }
}

void TArrayReviewPluginCallbacks::BatteryChargeLevelAnalysis(boost::shared_ptr<ICIMNamespace>) {
  // The controllers report no battery data this check could read.
}
