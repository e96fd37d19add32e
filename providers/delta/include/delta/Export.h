#pragma once
// What libdelta.nsp exports: the declarations its headers mark with this;
// everything else in it is hidden.
#define DELTA_EXPORT __attribute__((visibility("default")))
