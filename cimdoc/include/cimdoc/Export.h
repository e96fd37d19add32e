#pragma once
// What libcimdoc exports: the declarations its headers mark with this;
// everything else in it is hidden.
#define CIMDOC_EXPORT __attribute__((visibility("default")))
