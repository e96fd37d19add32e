#pragma once
#include <string>

namespace tavixtest {

// Compares `actual` with the golden file at `path` (a missing or empty
// file fails). With TAVIX_UPDATE_GOLDEN set the file is rewritten with
// `actual` instead, and the test fails with "golden rewritten": an update
// run never passes, so a rewritten file is read and committed by a person
// before any run trusts it.
void ExpectGoldenFile(const std::string& actual, const std::string& path);

} // namespace tavixtest
