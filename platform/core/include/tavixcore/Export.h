#pragma once
// What libtavixcore exports: the declarations its headers mark with this;
// everything else in it is hidden.
#define TAVIXCORE_EXPORT __attribute__((visibility("default")))
