#pragma once
// What a test needs to know of the tree it is built in.

namespace tavixtest {

// Whether this tree is built with AddressSanitizer, whose shadow memory
// takes terabytes of address space and whose quarantine keeps freed memory
// for a while: no tight address-space limit can be put on its programs,
// and they take some times the memory of a normal build. (gcc says so with
// a macro, clang only through __has_feature.)
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

} // namespace tavixtest
