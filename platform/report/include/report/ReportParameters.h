#pragma once
// Descriptions of the reports, tables and columns that the report driver
// hands to a writer. Writers take them by reference; whatever copies or
// moves them finds the copy, move and release of every type here inline.
#include <report/Export.h>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>
#include <boost/shared_ptr.hpp>
#include <tavixcore/CIMModel.h>

namespace NQORVTAVIX20 {

class REPORT_EXPORT TReportParameters {
public:
  // One column of a table (or one row of a row table). A table can have
  // as many columns as its class has properties, so a column is kept
  // small: the name is shared with whoever keeps it (a declaration), the
  // width is a number, and what few columns set (an association, a label
  // of their own, a width that is no plain percentage) sits in one block
  // that columns share and that is replaced, never changed, when set.
  class TReportProperty {
  public:
    // How the elements of an array value are joined; each writer chooses
    // the text of each kind (GetSeparatorString).
    enum ArrayValueSeparator : int { LineBreak = 0, Comma = 1, Space = 2, Dash = 3 };

    TReportProperty() : fProperty(), fDetails(), fPercent(kNoPercent), fSeparator(Comma), fMonospaced(false) {}
    // The property's name, the column's width as a percentage text ("15%"),
    // and where to find the value: through the association class to the
    // instances of the target class, and failing those of the secondary
    // target. Empty texts leave those parts out.
    TReportProperty(const std::string& property, const std::string& columnWidth, const std::string& associationClass,
                    const std::string& associationTarget, const std::string& secondaryAssociationTarget);
    // The column of a property whose name someone else keeps: `property`
    // shares the keeper's ownership (a declaration's, through an aliasing
    // pointer to its name), so a column of every property of a class
    // copies no name. No width, no association.
    explicit TReportProperty(boost::shared_ptr<const std::string> property)
        : fProperty(std::move(property)), fDetails(), fPercent(kNoPercent), fSeparator(Comma), fMonospaced(false) {}
    TReportProperty(const TReportProperty& other) = default;
    TReportProperty(TReportProperty&& other) noexcept = default;
    TReportProperty& operator=(const TReportProperty& other) = default;
    TReportProperty& operator=(TReportProperty&& other) noexcept = default;
    ~TReportProperty() = default;

    const std::string& GetProperty() const { return fProperty ? *fProperty : NoText(); }
    // The width as it was given ("" for none).
    std::string GetColumnWidth() const;
    // The width as a percentage, as ConvertPercent reads the text.
    int GetColumnPercent() const { return fPercent != kNoPercent ? fPercent : ConvertPercent(Details().fColumnWidth); }
    void SetColumnWidth(const std::string& width);
    // The width "<percent>%", the percentage held to 0..100.
    void SetColumnPercent(int percent);
    const std::string& GetAssociationClass() const { return Details().fAssociationClass; }
    const std::string& GetAssociationTarget() const { return Details().fAssociationTarget; }
    bool HasAssociationTarget() const { return !GetAssociationTarget().empty(); }
    const std::string& GetSecondaryAssociationTarget() const { return Details().fSecondaryAssociationTarget; }
    bool HasSecondaryAssociationTarget() const { return !GetSecondaryAssociationTarget().empty(); }
    // A label of its own; empty means the label comes from the schema.
    const std::string& GetLabel() const { return Details().fLabel; }
    void SetLabel(const std::string& label);
    ArrayValueSeparator GetArrayValueSeparator() const { return static_cast<ArrayValueSeparator>(fSeparator); }
    void SetArrayValueSeparator(ArrayValueSeparator separator) { fSeparator = static_cast<uint8_t>(separator); }
    bool IsMonospaced() const { return fMonospaced != 0; }
    void SetMonospaced(bool monospaced) { fMonospaced = monospaced ? 1 : 0; }

  private:
    struct TDetails {
      std::string fAssociationClass;
      std::string fAssociationTarget;
      std::string fSecondaryAssociationTarget;
      std::string fLabel;
      std::string fColumnWidth; // a width that is no plain percentage ("5 %")
    };
    // fPercent of a column whose width is a text of its own, or none.
    static const int8_t kNoPercent = -1;

    static const std::string& NoText();
    static const TDetails& NoDetails();
    const TDetails& Details() const { return fDetails ? *fDetails : NoDetails(); }

    boost::shared_ptr<const std::string> fProperty;
    boost::shared_ptr<const TDetails> fDetails; // empty: nothing set
    int8_t fPercent;                            // a width of "<fPercent>%", or kNoPercent
    uint8_t fSeparator;
    uint8_t fMonospaced;
  };

  // Orders instances by a list of property keys, compared in turn.
  //
  // The order is a strict weak ordering whatever the instances hold, so it
  // is safe with std::sort: a missing property and a null value are
  // equivalent to each other and come after every value, in both
  // directions; booleans come before numbers, numbers before date-times,
  // date-times before texts and texts before arrays. Numbers of any integer
  // or real type compare by value (a text that is a whole decimal number of
  // at most 64 bits counts as that number, so record numbers kept as text
  // sort as numbers); time stamps compare by their instant, whatever their
  // UTC offsets (intervals come before time stamps); texts compare by their
  // bytes; arrays element by element. Instances whose keys are all
  // equivalent are equivalent.
  class TInstanceSorter {
  public:
    struct TPropertyInfo {
      std::string fName;
      bool fDescending; // the largest value (newest, highest) first
      bool fIgnoreCase; // texts compared without regard to ASCII case
    };

    TInstanceSorter() {}
    TInstanceSorter(const TInstanceSorter&) = default;
    TInstanceSorter(TInstanceSorter&&) noexcept = default;
    TInstanceSorter& operator=(const TInstanceSorter&) = default;
    TInstanceSorter& operator=(TInstanceSorter&&) noexcept = default;
    ~TInstanceSorter() = default;

    // Appends a key: `descending` puts the largest value first, otherwise
    // the smallest; `ignoreCase` compares texts without regard to case.
    void AddProperty(const std::string& name, bool descending, bool ignoreCase) {
      fProperties.push_back(TPropertyInfo{name, descending, ignoreCase});
    }
    const std::vector<TPropertyInfo>& GetProperties() const { return fProperties; }
    bool IsEmpty() const { return fProperties.empty(); }

    // True when `a` goes before `b`. Never throws: a property that cannot
    // be read counts as missing.
    bool operator()(const boost::shared_ptr<ICIMInstance>& a, const boost::shared_ptr<ICIMInstance>& b) const;

    // Sorts in place, keeping the given order among equivalent instances;
    // each instance's keys are read once.
    void Sort(std::vector<boost::shared_ptr<ICIMInstance>>& instances) const;

  private:
    std::vector<TPropertyInfo> fProperties;
  };

  // One table: a class's instances, their columns and order.
  class TReportClass {
  public:
    TReportClass()
        : fClass(), fTitle(), fRowTable(false), fSortable(false), fTableWidth("100%"), fNamespaceIndex(-1),
          fLabelWidth("30%"), fProperties(), fTableId(), fIncludeSubclasses(true), fSubtitle(), fEmptyText(), fSorter(),
          fMaxInstances(0) {}
    explicit TReportClass(const std::string& className) : TReportClass() { fClass = className; }
    TReportClass(const TReportClass& other) = default;
    TReportClass(TReportClass&& other) noexcept = default;
    TReportClass& operator=(const TReportClass& other) = default;
    TReportClass& operator=(TReportClass&& other) noexcept = default;
    ~TReportClass() = default;

    const std::string& GetClass() const { return fClass; }
    void SetClass(const std::string& className) { fClass = className; }
    const std::string& GetTitle() const { return fTitle; }
    void SetTitle(const std::string& title) { fTitle = title; }
    // A row table shows one instance per table, a label and a value a row;
    // a column table one instance per row.
    bool IsRowTable() const { return fRowTable; }
    void SetRowTable(bool rowTable) { fRowTable = rowTable; }
    bool IsSortable() const { return fSortable; }
    void SetSortable(bool sortable) { fSortable = sortable; }
    const std::string& GetTableWidth() const { return fTableWidth; }
    void SetTableWidth(const std::string& width) { fTableWidth = width; }
    const std::string& GetLabelWidth() const { return fLabelWidth; }
    void SetLabelWidth(const std::string& width) { fLabelWidth = width; }
    // The container of a comparison namespace the class is read from (its
    // context key "nsIndex"); -1 reads it without one.
    int GetNamespaceIndex() const { return fNamespaceIndex; }
    void SetNamespaceIndex(int index) { fNamespaceIndex = index; }
    const std::string& GetTableId() const { return fTableId; }
    void SetTableId(const std::string& id) { fTableId = id; }
    bool GetIncludeSubclasses() const { return fIncludeSubclasses; }
    void SetIncludeSubclasses(bool include) { fIncludeSubclasses = include; }
    const std::string& GetSubtitle() const { return fSubtitle; }
    void SetSubtitle(const std::string& subtitle) { fSubtitle = subtitle; }
    // Shown in place of the table when the class has no instances; empty
    // writes the empty table.
    const std::string& GetEmptyText() const { return fEmptyText; }
    void SetEmptyText(const std::string& text) { fEmptyText = text; }
    std::vector<TReportProperty>& GetProperties() { return fProperties; }
    const std::vector<TReportProperty>& GetProperties() const { return fProperties; }
    void AddProperty(TReportProperty property) { fProperties.push_back(std::move(property)); }
    TInstanceSorter& GetInstanceSorter() { return fSorter; }
    const TInstanceSorter& GetInstanceSorter() const { return fSorter; }
    // At most this many instances are shown; 0 shows all.
    int GetMaxInstances() const { return fMaxInstances; }
    void SetMaxInstances(int count) { fMaxInstances = count; }

    // The context of the class's lookups: "nsIndex" when a container is named.
    TContextMap GetContext() const {
      TContextMap context;
      if (fNamespaceIndex >= 0 && fNamespaceIndex <= 0xFFFF)
        context["nsIndex"] = TCIMValue(static_cast<unsigned short>(fNamespaceIndex));
      return context;
    }

  private:
    std::string fClass;
    std::string fTitle;
    bool fRowTable;
    bool fSortable;
    std::string fTableWidth;
    int fNamespaceIndex;
    std::string fLabelWidth;
    std::vector<TReportProperty> fProperties;
    std::string fTableId;
    bool fIncludeSubclasses;
    std::string fSubtitle;
    std::string fEmptyText;
    TInstanceSorter fSorter;
    int fMaxInstances;
  };

  enum EReportKind { eGenericReport = 0, eLogReport = 1, eComparisonReport = 2 };

  TReportParameters() : fKind(eGenericReport), fReportName(), fLinkName(), fClasses() {}
  TReportParameters(const std::string& reportName, const std::string& linkName, EReportKind kind = eGenericReport)
      : fKind(kind), fReportName(reportName), fLinkName(linkName), fClasses() {}
  TReportParameters(const TReportParameters&) = default;
  TReportParameters(TReportParameters&&) noexcept = default;
  TReportParameters& operator=(const TReportParameters&) = default;
  TReportParameters& operator=(TReportParameters&&) noexcept = default;
  ~TReportParameters() = default;

  EReportKind GetKind() const { return static_cast<EReportKind>(fKind); }
  // The title and navigation label of the report.
  const std::string& GetReportName() const { return fReportName; }
  // The report's page name: its file name without extension.
  const std::string& GetLinkName() const { return fLinkName; }
  std::vector<TReportClass>& GetClasses() { return fClasses; }
  const std::vector<TReportClass>& GetClasses() const { return fClasses; }
  void AddClass(TReportClass reportClass) { fClasses.push_back(std::move(reportClass)); }

  // The integer of a percentage text: "30%" and " 30 % " give 30. A text
  // without a leading number gives 0; the result is held to 0..100.
  static int ConvertPercent(const std::string& text);

private:
  int32_t fKind;
  std::string fReportName;
  std::string fLinkName;
  std::vector<TReportClass> fClasses;
};

} // namespace NQORVTAVIX20

// The report library's types are also known by their plain names.
using NQORVTAVIX20::TReportParameters;
