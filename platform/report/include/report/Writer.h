#pragma once
// The writer base of the report library: the report driver (TReport) lays
// a report out and calls a writer, derived from TWriter, through the slots
// below; the writer only renders what it is told. The helpers after the
// slots read values out of the namespace for the writers.
#include <report/Export.h>
#include <algorithm>
#include <cstddef>
#include <functional>
#include <limits>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>
#include <boost/shared_ptr.hpp>
#include <report/ReportParameters.h>
#include <tavixcore/CIMModel.h>

namespace NQORVTAVIX20 {

class REPORT_EXPORT TWriter {
public:
  // ---- Prepared tables -------------------------------------------------------

  // A rows by columns array. Element (r, c) is element r * fCols + c.
  template <class T> class T2DArray {
  public:
    T2DArray(int rows, int cols) : fCols(0), fData(nullptr), fRows(0) {
      if (rows == 0 || cols == 0)
        throw std::invalid_argument("rows and cols must not be 0");
      if (rows < 0 || cols < 0 ||
          static_cast<size_t>(rows) > std::numeric_limits<size_t>::max() / sizeof(T) / static_cast<size_t>(cols))
        throw std::invalid_argument("rows and cols must be positive and fit in memory");
      fData = new T[static_cast<size_t>(rows) * static_cast<size_t>(cols)];
      fCols = cols;
      fRows = rows;
    }
    T2DArray(const T2DArray& other) : fCols(0), fData(nullptr), fRows(0) {
      const size_t count = other.Size();
      fData = new T[count];
      try {
        std::copy(other.fData, other.fData + count, fData);
      } catch (...) {
        delete[] fData;
        throw;
      }
      fCols = other.fCols;
      fRows = other.fRows;
    }
    T2DArray& operator=(const T2DArray& other) {
      if (this != &other) {
        T2DArray copy(other);
        Swap(copy);
      }
      return *this;
    }
    ~T2DArray() { delete[] fData; }

    int Rows() const { return fRows; }
    int Cols() const { return fCols; }
    // Bounded: a position outside the array throws std::out_of_range.
    T& operator()(int row, int col) { return fData[Index(row, col)]; }
    const T& operator()(int row, int col) const { return fData[Index(row, col)]; }
    bool Contains(int row, int col) const { return row >= 0 && col >= 0 && row < fRows && col < fCols; }

    int fCols;
    T* fData;

  private:
    size_t Size() const { return static_cast<size_t>(fRows) * static_cast<size_t>(fCols); }
    size_t Index(int row, int col) const {
      if (!Contains(row, col))
        throw std::out_of_range("table cell outside the table");
      return static_cast<size_t>(row) * static_cast<size_t>(fCols) + static_cast<size_t>(col);
    }
    void Swap(T2DArray& other) {
      std::swap(fCols, other.fCols);
      std::swap(fData, other.fData);
      std::swap(fRows, other.fRows);
    }
    int fRows;
  };

  struct TTableCell {
    TTableCell() : fText(), fOldText(), fMonospaced(false), fItalic(false), fBold(false), fCentered(false) {}
    std::string fText;
    std::string fOldText; // the earlier snapshot's text; empty means none
    bool fMonospaced;
    bool fItalic;
    bool fBold;
    bool fCentered;
  };

  // A table whose cells the driver fills itself. Output row i, column j
  // shows cell (i, j), or cell (j, i) when transposed.
  struct TTable {
    TTable(int rows, int columns)
        : fColumnWidths(static_cast<size_t>(columns > 0 ? columns : 0), 0), fWidth(100), fSortable(false),
          fHeaderRow(false), fHeaderColumn(false), fCells(rows, columns), fTransposed(false), fRows(rows),
          fColumns(columns), fDelta(false) {}

    std::vector<int> fColumnWidths; // percent of each output column
    int fWidth;                     // percent of the page
    bool fSortable;
    bool fHeaderRow;    // the first output row holds header cells
    bool fHeaderColumn; // the first output column holds header cells
    T2DArray<TTableCell> fCells;
    bool fTransposed;
    int fRows;
    int fColumns;
    bool fDelta; // cells may carry earlier texts
  };

  typedef TReportParameters::TReportProperty TReportProperty;

  TWriter() : fNamespace(), fOutputDir(), fRootPath(), fMode(), fTableKind(0), fLibraryInstances(), fWrittenPages() {}

  // ---- Slots, in this order ---------------------------------------------------

  virtual void Initialize(boost::shared_ptr<ICIMNamespace> ns, TContextMap context, const std::string& rootPath) = 0;
  virtual void WriteIndexHeader() = 0;
  virtual void WriteIndexLine() = 0;
  virtual void WriteIndexCategory(const std::string& name) = 0;
  virtual void WriteIndexFooter() = 0;
  // Writes a page of the RAID controllers' raw command results, when there
  // are any, and sets the text and page name of a link to it.
  // (Out of line: the writer's key function, so its typeinfo and vtable
  // live in libreport alone.)
  virtual void WriteVaultrayRawDataReport(std::string& linkText, std::string& linkName);
  virtual void WriteWindowsLogReport(const TReportParameters& parameters) = 0;
  virtual void WriteMergedLogReport(const TReportParameters& parameters) = 0;
  virtual void OpenReport(const std::string& path) = 0;
  virtual void CloseReport() = 0;
  virtual void WriteReportHeader() = 0;
  virtual void WriteReportFooter() = 0;
  virtual void WriteReportTitle(const std::string& title, const std::string& subtitle, const std::string& link) = 0;
  virtual void WriteNavLink(const std::string& link, const std::string& label, const bool& enabled) = 0;
  // Part of the published interface; nothing here calls it.
  virtual void WriteReportSeparator() = 0;
  virtual void WriteTableTitle(const std::string& title, const bool& subtitle, const bool& italic) = 0;
  virtual void WriteColTableHeader(const std::string& width, const std::string& id, bool sortable) = 0;
  virtual void WriteRowTableHeader(const std::string& width, const std::string& labelWidth, const std::string& id) = 0;
  virtual void WriteTableHeaderLabel(const boost::shared_ptr<ICIMClass>& cls, const TReportProperty& property) = 0;
  virtual void WriteTableHeaderFooter() = 0;
  virtual void WriteTableRowBegin(const bool& dataRow) = 0;
  virtual void WriteTableRowEnd() = 0;
  virtual void WriteTableFooter() = 0;
  virtual void WriteProperty(const boost::shared_ptr<ICIMInstance>& instance, const TReportProperty& property) = 0;
  virtual void WriteStringValue(const std::string& value, const TReportProperty& property) = 0;
  virtual void WriteNumericSensorValue(const boost::shared_ptr<ICIMInstance>& instance,
                                       const TReportProperty& property) = 0;
  virtual void WriteRawData(boost::shared_ptr<ICIMInstance> instance) = 0;
  // These two are part of the published interface; nothing here calls them.
  virtual void WriteRowTableHeaderElement(const boost::shared_ptr<const ICIMPropertyDecl>& declaration) = 0;
  virtual void WriteRowTablePropertyElement(boost::shared_ptr<ICIMInstance> instance,
                                            boost::shared_ptr<ICIMProperty> property) = 0;
  virtual void WriteVaultrayEventLog(const std::vector<boost::shared_ptr<ICIMInstance>>& instances,
                                     const std::string& title, const std::string& prefix) = 0;
  virtual void WriteCookedTable(TTable& table) = 0;
  virtual std::string GetSeparatorString(TReportProperty::ArrayValueSeparator separator) = 0;
  // The text made safe for the writer's output format.
  virtual std::string QuoteString(std::string text) = 0;

  // ---- Helpers for the writers ------------------------------------------------

  // Characters here are columns of the shown text (DisplayText): a UTF-8
  // character or a single byte takes one, an escaped control four.
  // The text filled out with blanks on the right to `width` characters; a
  // text of `width` characters or more comes back unchanged.
  static std::string PadString(const std::string& text, int width);
  // The leading `width` characters of the text (all of a shorter text,
  // nothing for a width of 0 or less), never part of a character; at least
  // one character, however wide, for a width above 0.
  static std::string TruncString(const std::string& text, int width);
  // A text shortened for a list cell: at most kListCellLength characters,
  // a cut text ending in "...".
  static std::string TruncString(const std::string& text);
  static const int kListCellLength = 64;
  // The text as it can stand inside a double-quoted script literal:
  // backslash, quotes and control characters escaped, "</" as "<\/".
  static std::string EscapeString(const std::string& text);

  // The label of a column: the report property's own label, else the
  // `DisplayName` qualifier of the property's declaration (in the target
  // class for an association column), else the property's name. An empty
  // class gives the own label or the name.
  static std::string GetTableHeaderLabel(const ICIMClass& cls, const TReportProperty& property,
                                         const TContextMap& context);
  static std::string GetTableHeaderLabel(const boost::shared_ptr<ICIMClass>& cls, const TReportProperty& property,
                                         const TContextMap& context);
  // The `DisplayName` qualifier of a declaration, else its name; "" for none.
  static std::string GetDisplayName(const boost::shared_ptr<const ICIMPropertyDecl>& declaration);

  // The named property of the instance; with an association class or
  // target, the named property of each instance reached through the
  // association (association class and target class, an empty text leaving
  // that filter open), in the order found. Empty when none is found.
  static std::vector<boost::shared_ptr<ICIMProperty>> GetProperties(boost::shared_ptr<ICIMInstance> instance,
                                                                    const std::string& property,
                                                                    const std::string& associationClass,
                                                                    const std::string& associationTarget);
  // The values as one text: array elements and properties joined by the
  // separator, null values left out. `previous` takes the earlier
  // snapshot's value of a property that has one.
  static std::string GetValuesFromProperties(const std::vector<boost::shared_ptr<ICIMProperty>>& properties,
                                             const std::string& separator, bool previous);
  // One property's value as text ("" when the instance lacks it).
  static std::string GetPropertyValue(boost::shared_ptr<ICIMInstance> instance, const std::string& property,
                                      const std::string& separator);
  static std::string GetPropertyValueFromAssociation(boost::shared_ptr<ICIMInstance> instance,
                                                     const std::string& property, const std::string& associationClass,
                                                     const std::string& associationTarget,
                                                     const std::string& separator);
  // A value as the reports show it: date-times for people, a value that the
  // declaration's `Values` (and `ValueMap`) qualifiers name by its text,
  // every other scalar as its text; "" for null. Array elements are joined
  // by the separator.
  // An array of bytes that the declaration does not name (register and
  // data bytes, log pages) shows each byte as the raw dumps do
  // (RawDataByte).
  static std::string FormatValue(const TCIMValue& value, const boost::shared_ptr<const ICIMPropertyDecl>& declaration,
                                 const std::string& separator);
  // The text of each element of the value as FormatValue shows it: one
  // text for a scalar, none for null.
  static std::vector<std::string> ValueTexts(const TCIMValue& value,
                                             const boost::shared_ptr<const ICIMPropertyDecl>& declaration);
  // The same texts handed to `text` one by one, until it returns false: an
  // array of millions of elements is shown without a list of their texts.
  static void EachValueText(const TCIMValue& value, const boost::shared_ptr<const ICIMPropertyDecl>& declaration,
                            const std::function<bool(std::string&&)>& text);
  // One element of a raw-data dump as two lower-case hexadecimal digits
  // ("0d"), so the bytes stand under their two-digit column header; a
  // value above 0xff keeps all its digits.
  static std::string RawDataByte(const TCIMValue& element);
  // The offset of a dump row: at least four lower-case hexadecimal digits.
  static std::string RawDataOffset(unsigned long long offset);
  // The reading of a numeric-sensor instance: `CurrentReading` scaled by
  // ten to the power `UnitModifier`, followed by the unit that `BaseUnits`
  // names ("Degrees C", "Volts", "RPM", "%"); "" without a reading.
  // `previous` reads the earlier snapshot's values where there are some.
  static std::string GetNumericSensorValue(boost::shared_ptr<ICIMInstance> instance, bool previous);

  // The instances of the report class's class, of its subclasses too when
  // it says so, in the order of its sorter (the enumeration order among
  // equal keys), at most GetMaxInstances. Empty when the namespace has no
  // such class; other failures are thrown.
  std::vector<boost::shared_ptr<ICIMInstance>> GetInstances(const TReportParameters::TReportClass& reportClass);

  // Writes a report as plain tables through the writer's own slots: its
  // page, one table per report class, and the navigation link to it.
  void WriteGenericReport(const TReportParameters& parameters);

protected:
  // No virtual destructor: writers are made and destroyed as themselves.
  ~TWriter() {}

  boost::shared_ptr<ICIMNamespace> fNamespace;
  std::string fOutputDir;
  std::string fRootPath;
  std::string fMode;
  int fTableKind; // 0 while a column table is written, 1 for a row table
  std::map<std::string, boost::shared_ptr<ICIMInstance>> fLibraryInstances; // the library's; writers leave it
  std::vector<std::string> fWrittenPages; // link names of the pages WriteGenericReport wrote
};

} // namespace NQORVTAVIX20

using NQORVTAVIX20::TWriter;
