# Sourced by the build scripts: how each tree is configured, said once.
# The normal tree of the tests: optimised as shipped, without debug
# information (it would double the compile time and nobody debugs CI).
NORMAL_TREE_ARGS=(-DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG"
  "-DCMAKE_C_FLAGS_RELEASE=-O2 -DNDEBUG" -DTAVIX_WERROR=ON)
# The instrumented tree (clang): ASan and UBSan for the tests and the
# libFuzzer harnesses alike. The code under test at -O1, as the sanitizers
# are meant to be used: unoptimised, it made the tests take two and a half
# times the processor time, far more than -O1 adds to its compile. The
# tests' own code stays unoptimised (TAVIX_TEST_COMPILE_OPTIONS). Line tables
# keep reports readable; asserts stay on.
SANITIZER_TREE_ARGS=(-DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -gline-tables-only"
  "-DCMAKE_C_FLAGS_DEBUG=-O1 -gline-tables-only" -DTAVIX_FUZZ=ON)
