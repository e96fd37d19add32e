#pragma once
// What libconsumerbase exports: the declarations its headers mark with this;
// everything else in it is hidden.
#define CONSUMERBASE_EXPORT __attribute__((visibility("default")))
