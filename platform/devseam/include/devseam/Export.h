#pragma once
// What libdevseam exports: the declarations its headers mark with this;
// everything else in it is hidden.
#define DEVSEAM_EXPORT __attribute__((visibility("default")))
