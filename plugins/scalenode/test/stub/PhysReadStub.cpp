// A stand-in reader library that lacks one of the five entry points, for the
// test of a reader that cannot be used. It never reads anything.
#include <stdint.h>

extern "C" {
int PhysReadIsInitialized(void) { return 1; }
int PhysReadOpen(void) { return 1; }
int PhysReadClose(void) { return 1; }
int PhysReadRead(void*, uint32_t, uint32_t) { return 0; }
}
