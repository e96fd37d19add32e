# Helpers that put every deliverable into one run directory laid out like an
# installation: ${TAVIX_DIST}/ holds the programs and all libraries, data/ the
# program's data files, plug-in data files lie beside the plug-ins.
#
# Libraries and programs find each other through the run path $ORIGIN, i.e.
# the directory of the loading file, never the current working directory.

set(TAVIX_DIST ${CMAKE_BINARY_DIR}/dist CACHE INTERNAL "run directory")
set(TAVIX_DIST_DATA ${TAVIX_DIST}/data CACHE INTERNAL "data directory")
file(MAKE_DIRECTORY ${TAVIX_DIST_DATA})

set(CMAKE_SKIP_BUILD_RPATH OFF)
set(CMAKE_BUILD_WITH_INSTALL_RPATH ON)
set(CMAKE_INSTALL_RPATH "\$ORIGIN")

function(_tavix_place target)
  set_target_properties(${target} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${TAVIX_DIST}
    RUNTIME_OUTPUT_DIRECTORY ${TAVIX_DIST}
    INSTALL_RPATH "\$ORIGIN"
    BUILD_WITH_INSTALL_RPATH ON)
endfunction()

# tavix_library(<target> NAME <file stem> SOURCES ... [LIBS ...] [PRIVATE_LIBS ...])
# A shared library that others link against; its file is lib<stem>.so.
function(tavix_library target)
  cmake_parse_arguments(A "" "NAME" "SOURCES;LIBS;PRIVATE_LIBS" ${ARGN})
  add_library(${target} SHARED ${A_SOURCES})
  if(A_NAME)
    set_target_properties(${target} PROPERTIES OUTPUT_NAME ${A_NAME})
  endif()
  target_link_libraries(${target} PUBLIC ${A_LIBS} PRIVATE ${A_PRIVATE_LIBS})
  _tavix_place(${target})
endfunction()

# tavix_module(<target> NAME <file stem> SOURCES ... [LIBS ...] [NO_DIST])
# A library opened at run time with dlopen (provider, plug-in, consumer);
# its file is lib<stem>.so. NO_DIST keeps it out of the run directory
# (test plug-ins), placing it in the binary directory instead.
function(tavix_module target)
  cmake_parse_arguments(A "NO_DIST" "NAME" "SOURCES;LIBS" ${ARGN})
  add_library(${target} MODULE ${A_SOURCES})
  set_target_properties(${target} PROPERTIES PREFIX "lib" SUFFIX ".so")
  if(A_NAME)
    set_target_properties(${target} PROPERTIES OUTPUT_NAME ${A_NAME})
  endif()
  target_link_libraries(${target} PRIVATE ${A_LIBS})
  if(NOT A_NO_DIST)
    _tavix_place(${target})
  else()
    set_target_properties(${target} PROPERTIES
      LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
      INSTALL_RPATH "\$ORIGIN;${TAVIX_DIST}")
  endif()
endfunction()

# tavix_program(<target> SOURCES ... [LIBS ...])
function(tavix_program target)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${target} ${A_SOURCES})
  target_link_libraries(${target} PRIVATE ${A_LIBS})
  _tavix_place(${target})
endfunction()

# tavix_data(<file>... DEST <dir relative to the run directory>)
# Copies data files into the run directory whenever they change.
function(tavix_data)
  cmake_parse_arguments(A "" "DEST" "FILES" ${ARGN})
  foreach(f ${A_FILES})
    get_filename_component(abs ${f} ABSOLUTE)
    get_filename_component(name ${f} NAME)
    set(out ${TAVIX_DIST}/${A_DEST}/${name})
    add_custom_command(OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${TAVIX_DIST}/${A_DEST}
      COMMAND ${CMAKE_COMMAND} -E copy_if_different ${abs} ${out}
      DEPENDS ${abs} VERBATIM)
    list(APPEND outs ${out})
  endforeach()
  string(MAKE_C_IDENTIFIER "data_${A_DEST}_${CMAKE_CURRENT_SOURCE_DIR}" tname)
  add_custom_target(${tname} ALL DEPENDS ${outs})
endfunction()

# tavix_test_code(<target>): the compile options of test code, and the
# headers nearly every test includes precompiled once for all of them. The
# precompiled header is made by a small program of its own that carries no
# definitions a test might set differently, so every test can use it.
set(TAVIX_TEST_PCH_HEADERS
  <gtest/gtest.h> <tavixcore/RootObject.h> <tavixcore/Repository.h> <tavixcore/TAVIXException.h>
  <boost/pointer_cast.hpp> <algorithm> <functional> <map> <memory> <sstream> <string> <vector>)
function(tavix_test_code target)
  separate_arguments(opts UNIX_COMMAND "${TAVIX_TEST_COMPILE_OPTIONS}")
  target_compile_options(${target} PRIVATE ${opts})
  if(NOT TAVIX_PCH)
    return()
  endif()
  if(NOT TARGET tavix_test_pch)
    add_executable(tavix_test_pch ${CMAKE_SOURCE_DIR}/cmake/test_pch.cpp)
    target_link_libraries(tavix_test_pch PRIVATE tavixtesting GTest::gtest GTest::gtest_main)
    target_compile_options(tavix_test_pch PRIVATE ${opts})
    target_precompile_headers(tavix_test_pch PRIVATE ${TAVIX_TEST_PCH_HEADERS})
    set_target_properties(tavix_test_pch PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/pch)
  endif()
  if(NOT target STREQUAL "tavix_test_pch")
    target_precompile_headers(${target} REUSE_FROM tavix_test_pch)
  endif()
endfunction()

# tavix_test(<target> SOURCES ... [LIBS ...] [TIMEOUT s] [LABELS ...])
# A GoogleTest binary; every test case becomes a CTest test with a timeout.
function(tavix_test target)
  cmake_parse_arguments(A "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 120)
  endif()
  add_executable(${target} ${A_SOURCES})
  target_link_libraries(${target} PRIVATE ${A_LIBS} tavixtesting GTest::gtest GTest::gtest_main)
  set_target_properties(${target} PROPERTIES
    INSTALL_RPATH "${TAVIX_DIST}"
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  tavix_test_code(${target})
  target_compile_definitions(${target} PRIVATE
    TAVIX_DIST_DIR="${TAVIX_DIST}"
    TAVIX_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data"
    TAVIX_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  gtest_discover_tests(${target}
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${A_TIMEOUT} LABELS "${A_LABELS}")
endfunction()

# tavix_bench(<target> SOURCES ... [LIBS ...])
# A Google Benchmark program under build/bench; never run as a test.
function(tavix_bench target)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT TARGET benchmark::benchmark)
    return()
  endif()
  add_executable(${target} ${A_SOURCES})
  target_link_libraries(${target} PRIVATE ${A_LIBS} benchmark::benchmark)
  set_target_properties(${target} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench
    INSTALL_RPATH "${TAVIX_DIST}")
  target_compile_definitions(${target} PRIVATE TAVIX_DIST_DIR="${TAVIX_DIST}")
endfunction()
