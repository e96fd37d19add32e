#include <report/ReportParameters.h>

#include <algorithm>
#include <boost/make_shared.hpp>

namespace NQORVTAVIX20 {

typedef TReportParameters::TReportProperty TReportProperty;

namespace {

// The block a column keeps of its changed details: none when nothing is
// left in them. (The block's type is the column's own, known here only
// as the argument's.)
template <class TDetails> boost::shared_ptr<const TDetails> KeptDetails(const TDetails& details) {
  if (details.fAssociationClass.empty() && details.fAssociationTarget.empty() &&
      details.fSecondaryAssociationTarget.empty() && details.fLabel.empty() && details.fColumnWidth.empty())
    return boost::shared_ptr<const TDetails>();
  return boost::make_shared<const TDetails>(details);
}

} // namespace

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
  fDetails = KeptDetails(details);
}

const std::string& TReportProperty::NoText() {
  static const std::string none;
  return none;
}

const TReportProperty::TDetails& TReportProperty::NoDetails() {
  static const TDetails none;
  return none;
}

std::string TReportProperty::GetColumnWidth() const {
  return fPercent != kNoPercent ? std::to_string(fPercent) + "%" : Details().fColumnWidth;
}

void TReportProperty::SetColumnPercent(int percent) {
  fPercent = static_cast<int8_t>(std::max(0, std::min(100, percent)));
  if (!Details().fColumnWidth.empty()) {
    TDetails details = Details();
    details.fColumnWidth.clear();
    fDetails = KeptDetails(details);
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
    fDetails = KeptDetails(details);
  }
}

void TReportProperty::SetLabel(const std::string& label) {
  if (label == Details().fLabel)
    return;
  TDetails details = Details();
  details.fLabel = label;
  fDetails = KeptDetails(details);
}

} // namespace NQORVTAVIX20
