#pragma once
// What libsgchannel exports: the declarations its headers mark with this;
// everything else in it is hidden.
#define SGCHANNEL_EXPORT __attribute__((visibility("default")))
