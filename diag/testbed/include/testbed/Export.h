#pragma once
// What libtestbed exports: the declarations its headers mark with this;
// everything else in it is hidden.
#define TESTBED_EXPORT __attribute__((visibility("default")))
