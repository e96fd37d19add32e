#pragma once
// What libsaxreader exports: the declarations its headers mark with this;
// everything else in it is hidden.
#define SAXREADER_EXPORT __attribute__((visibility("default")))
