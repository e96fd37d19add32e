#pragma once
// Build-time settings of the basic analysis that are not machine-type
// tables (those live in pluginsupport/MachineTables.h).

// The support page from which the service-processor drivers are downloaded;
// it ends every missing-driver finding. A placeholder under a reserved
// domain until the real page is known.
constexpr const char kFirstLookDriverDownloadAddress[] = "https://support.qorv.example/drivers";
