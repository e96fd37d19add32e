#pragma once
// What libmgmtdriver exports: the declarations its headers mark with this;
// everything else in it is hidden.
#define MGMTDRIVER_EXPORT __attribute__((visibility("default")))
