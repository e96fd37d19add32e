#include <report/ReportParameters.h>

#include <algorithm>
#include <boost/make_shared.hpp>

namespace NQORVTAVIX20 {

typedef TReportParameters::TReportProperty TReportProperty;

TReportProperty::TReportProperty(const std::string& property, const std::string& columnWidth,
                                 const std::string& associationClass, const std::string& associationTarget,
                                 const std::string& secondaryAssociationTarget)
    : TReportProperty(boost::make_shared<const std::string>(property)) {
  SetColumnWidth(columnWidth);
  if (associationClass.empty() && associationTarget.empty() && secondaryAssociationTarget.empty())
    return;
  TDetails details = Details();
  details.fAssociationClass = associationClass;
  details.fAssociationTarget = associationTarget;
  details.fSecondaryAssociationTarget = secondaryAssociationTarget;
  SetDetails(details);
}

const std::string& TReportProperty::NoText() {
  static const std::string none;
  return none;
}

const TReportProperty::TDetails& TReportProperty::NoDetails() {
  static const TDetails none;
  return none;
}

void TReportProperty::SetDetails(const TDetails& details) {
  if (details.fAssociationClass.empty() && details.fAssociationTarget.empty() &&
      details.fSecondaryAssociationTarget.empty() && details.fLabel.empty() && details.fColumnWidth.empty())
    fDetails.reset();
  else
    fDetails = boost::make_shared<const TDetails>(details);
}

std::string TReportProperty::GetColumnWidth() const {
  return fPercent != kNoPercent ? std::to_string(fPercent) + "%" : Details().fColumnWidth;
}

void TReportProperty::SetColumnPercent(int percent) {
  fPercent = static_cast<int8_t>(std::max(0, std::min(100, percent)));
  if (!Details().fColumnWidth.empty()) {
    TDetails details = Details();
    details.fColumnWidth.clear();
    SetDetails(details);
  }
}

void TReportProperty::SetColumnWidth(const std::string& width) {
  // Nearly every width is a plain percentage, kept as its number; any
  // other text is kept as it is, so a writer shows what it was given.
  const int percent = ConvertPercent(width);
  if (width == std::to_string(percent) + "%") {
    SetColumnPercent(percent);
    return;
  }
  fPercent = kNoPercent;
  if (width != Details().fColumnWidth) {
    TDetails details = Details();
    details.fColumnWidth = width;
    SetDetails(details);
  }
}

void TReportProperty::SetLabel(const std::string& label) {
  if (label == Details().fLabel)
    return;
  TDetails details = Details();
  details.fLabel = label;
  SetDetails(details);
}

} // namespace NQORVTAVIX20
