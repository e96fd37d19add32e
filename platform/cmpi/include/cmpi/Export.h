#pragma once
// What libcmpibroker and libcmpi.nsp exports: the declarations its headers mark with this;
// everything else in it is hidden.
#define CMPI_EXPORT __attribute__((visibility("default")))
