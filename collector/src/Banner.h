#pragma once

#ifndef HARVESTER_VERSION
#error "the build defines HARVESTER_VERSION"
#endif

namespace NQORVTAVIX20 {

// The two banner lines: the program's name and version, and its rights
// notice. They start every console and every console log.
inline constexpr const char kBannerLine1[] = "Harvester system snapshot collector, version " HARVESTER_VERSION "\n";
inline constexpr const char kBannerLine2[] =
    "Copyright (C) The Harvester Authors. Distributed under the Harvester License.\n";

} // namespace NQORVTAVIX20
