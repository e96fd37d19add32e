#pragma once
// What libreport exports: the declarations its headers mark with this;
// everything else in it is hidden.
#define REPORT_EXPORT __attribute__((visibility("default")))
