/*
 * Turns numeric status codes into fixed English texts, which exceptions return from what(). The
 * texts are never allocated or freed, so a caller may keep the pointer.
 */
#include <tavixcore/StatusCode.h>
#include <tavixcore/TAVIXException.h>

namespace NQORVTAVIX20 {

namespace {
struct TStatusText {
  int code;
  const char* text;
};

// Texts live in static storage: exceptions hand them out from what().
const TStatusText kStatusTexts[] = {
    {0, "Success"},
    {1, "Not implemented"},
    {2, "Class not supported by this provider"},
    {3, "Operation failed"},
    {4, "Out of memory"},
    {9, "XML parse error"},
    {11, "File error"},
    {12, "Directory already exists"},
    {15, "Not found"},
    {21, "Invalid date or time"},
    {26, "File not found"},
    {27, "Access denied"},
    {31, "Not supported"},
    {32, "Required parameter missing from context"},
    {33, "No Internet connection"},
    {34, "Could not connect to server"},
    {35, "FTP library failed to load"},
    {37, "Schemas of the compared namespaces differ"},
    {38, "Namespace index missing"},
    {39, "No space left on device"},
};
} // namespace

// The codes have gaps (4 is followed by 9), so the table is searched, not indexed. An unlisted
// code such as 5 gets the fallback text, never null.
const char* TTAVIXStatusCode::TranslateStatusCode(int code) {
  for (const TStatusText& entry : kStatusTexts)
    if (entry.code == code)
      return entry.text;
  return "Unknown status code";
}

TTAVIXException::~TTAVIXException() {}

// Must not throw, which suits a lookup that builds no string.
const char* TTAVIXException::what() const noexcept { return fStatusCode.Translate(); }

} // namespace NQORVTAVIX20
