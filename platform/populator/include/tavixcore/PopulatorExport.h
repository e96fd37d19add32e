#pragma once
// What libpopulator exports: the declarations its headers mark with this;
// everything else in it is hidden.
#define POPULATOR_EXPORT __attribute__((visibility("default")))
