#pragma once
// What libsmbios exports: the declarations its headers mark with this;
// everything else in it is hidden.
#define SMBIOS_EXPORT __attribute__((visibility("default")))
