#pragma once
// What libphysread exports: the declarations its headers mark with this;
// everything else in it is hidden.
#define PHYSREAD_EXPORT __attribute__((visibility("default")))
