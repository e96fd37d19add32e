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

# Every library and module is compiled with hidden symbols: what leaves it
# is what its code marks for export (and its version script lets through).
set(TAVIX_HIDDEN_SYMBOLS CXX_VISIBILITY_PRESET hidden C_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)

# Sources compiled eight files to a unit: the headers they share are read,
# and the templates they use made, once per eight files rather than per file.
set(TAVIX_UNITY_BUILD UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)

# _tavix_units(<units> <sources>... [SEPARATE_FILES <sources>...]): the
# static library of a library's or a module's units, position-independent
# and hidden like what is made of it, its folders include/ and src/ (where
# there are such) public. Its sources are compiled eight to a unit
# (TAVIX_UNITY_BUILD); SEPARATE_FILES, which are among them, are compiled
# alone: they define file-local helpers of the same names as sources beside
# them.
function(_tavix_units units)
  cmake_parse_arguments(A "" "" "SEPARATE_FILES" ${ARGN})
  set(sources ${A_UNPARSED_ARGUMENTS})
  add_library(${units} STATIC ${sources})
  set_target_properties(${units} PROPERTIES POSITION_INDEPENDENT_CODE ON ${TAVIX_HIDDEN_SYMBOLS} ${TAVIX_UNITY_BUILD})
  set(paths "")
  foreach(file ${sources})
    get_filename_component(path ${file} ABSOLUTE)
    list(APPEND paths ${path})
  endforeach()
  foreach(file ${A_SEPARATE_FILES})
    get_filename_component(path ${file} ABSOLUTE)
    if(NOT path IN_LIST paths)
      message(FATAL_ERROR "${units}: SEPARATE_FILES ${file} is not among its sources")
    endif()
    set_source_files_properties(${path} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endforeach()
  foreach(dir include src)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${dir})
      target_include_directories(${units} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/${dir})
    endif()
  endforeach()
endfunction()

# tavix_library(<target> NAME <file stem> SOURCES ... [SEPARATE_FILES ...] [LIBS ...] [PRIVATE_LIBS ...])
# A shared library that others link against; its file is lib<stem>.so.
#
# Like a module, it is its units <target>_units taken whole, which its
# white-box tests, fuzzing harnesses and benchmarks link instead of it (a
# program never links both: a library's state would be there twice). What
# the library exports is what its public headers (include/<library>/) mark
# with the library's export macro; the template instances of the standard
# library and Boost that every library makes for itself stay local
# (library.exports). The export test checks each installed library against
# the list of its exports kept beside its CMakeLists.txt, lib<stem>.exports.
set(TAVIX_LIBRARY_EXPORTS_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/library.exports CACHE INTERNAL "local symbols of linked libraries")
function(tavix_library target)
  cmake_parse_arguments(A "" "NAME" "SOURCES;SEPARATE_FILES;LIBS;PRIVATE_LIBS" ${ARGN})
  if(NOT A_NAME)
    message(FATAL_ERROR "${target}: NAME is required")
  endif()
  set(units ${target}_units)
  _tavix_units(${units} ${A_SOURCES} SEPARATE_FILES ${A_SEPARATE_FILES})
  target_link_libraries(${units} PUBLIC ${A_LIBS} PRIVATE ${A_PRIVATE_LIBS})

  set(load ${CMAKE_CURRENT_BINARY_DIR}/${target}_library.cpp)
  file(CONFIGURE OUTPUT ${load} CONTENT "// lib${A_NAME}.so: made of its units.\n" @ONLY)
  add_library(${target} SHARED ${load})
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${A_NAME} ${TAVIX_HIDDEN_SYMBOLS})
  if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
  endif()
  target_link_libraries(${target} PUBLIC ${A_LIBS}
    PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${units}>" ${A_PRIVATE_LIBS})
  target_link_options(${target} PRIVATE "LINKER:--version-script=${TAVIX_LIBRARY_EXPORTS_SCRIPT}")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${TAVIX_LIBRARY_EXPORTS_SCRIPT})
  _tavix_place(${target})
  set_property(GLOBAL APPEND PROPERTY TAVIX_LIBRARY_MANIFEST
    "$<TARGET_FILE:${target}> ${CMAKE_CURRENT_SOURCE_DIR}/lib${A_NAME}.exports")
endfunction()

# tavix_module(<target> NAME <file stem> SOURCES ... [LIBS ...] [NO_DIST])
# A library opened at run time that is none of the system's module kinds
# (a stand-in of a vendor library a plug-in opens by name). NO_DIST keeps it
# out of the run directory, placing it in the binary directory instead.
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

# The one way to build a plug-in (.pi), namespace provider (.nsp), namespace
# consumer (.nsc) or CMPI provider (.cmpi):
#
#   tavix_plugin(<target> NAME <stem> [SOURCES ...] [SEPARATE_FILES ...] [LOAD ...] [LIBS ...]
#                [DATA <file>... [DATA_DEST <dir>]] [ENTRY_POINTS ...] [NO_DIST])
#   tavix_namespace_provider(...), tavix_consumer(...), tavix_cmpi_provider(...)
#
# SOURCES build the static library <stem>_units (its src/ folder public),
# which the module's tests and fuzzing harnesses link: they run the very
# objects the module is made of. SEPARATE_FILES, among the SOURCES, are
# compiled alone (see _tavix_units). LOAD is what only the loaded library has,
# its load-time constructor or the entry functions a loader looks up. The
# module is the units, whole, with the load units; file lib<stem>.<kind>.so.
#
# Everything is compiled with hidden symbols, and a version script keeps
# even the template instances of library headers local: two modules in one
# process (a broker may load them RTLD_GLOBAL) can never bind to each other's
# code. What a module exports is its kind's entry points (consumers
# <stem>_CreateINamespaceConsumer, CMPI providers <stem>_Create_InstanceMI,
# _MethodMI and _AssociationMI; plug-ins and namespace providers register from
# a load-time constructor and export nothing) and its own ENTRY_POINTS.
# Installed modules are listed in modules.manifest for the export test.
function(_tavix_loaded_module kind target)
  cmake_parse_arguments(A "NO_DIST" "NAME;DATA_DEST" "SOURCES;SEPARATE_FILES;LOAD;LIBS;DATA;ENTRY_POINTS" ${ARGN})
  if(NOT A_NAME)
    message(FATAL_ERROR "${target}: NAME is required")
  endif()
  if(NOT A_SOURCES AND NOT A_LOAD)
    message(FATAL_ERROR "${target}: neither SOURCES nor LOAD")
  endif()
  set(entries ${A_ENTRY_POINTS})
  if(kind STREQUAL "nsc")
    list(APPEND entries ${A_NAME}_CreateINamespaceConsumer)
  elseif(kind STREQUAL "cmpi")
    list(APPEND entries ${A_NAME}_Create_InstanceMI ${A_NAME}_Create_MethodMI ${A_NAME}_Create_AssociationMI)
  endif()

  set(load ${A_LOAD})
  if(NOT load)
    # A module made of its units alone still needs one source of its own.
    set(load ${CMAKE_CURRENT_BINARY_DIR}/${target}_load.cpp)
    file(CONFIGURE OUTPUT ${load} CONTENT "// ${A_NAME}.${kind}: made of its units alone.\n" @ONLY)
  endif()
  add_library(${target} MODULE ${load})
  set_target_properties(${target} PROPERTIES PREFIX "lib" SUFFIX ".so"
    OUTPUT_NAME ${A_NAME}.${kind} ${TAVIX_HIDDEN_SYMBOLS})
  if(A_SOURCES)
    set(units ${A_NAME}_units)
    _tavix_units(${units} ${A_SOURCES} SEPARATE_FILES ${A_SEPARATE_FILES})
    target_link_libraries(${units} PUBLIC ${A_LIBS})
    target_link_libraries(${target} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${units}>" ${A_LIBS})
  else()
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/src)
      target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
    endif()
    target_link_libraries(${target} PRIVATE ${A_LIBS})
  endif()

  set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}.exports)
  set(body "")
  foreach(e ${entries})
    string(APPEND body "    ${e};\n")
  endforeach()
  if(body)
    set(text "{\n  global:\n${body}  local: *;\n};\n")
  else()
    set(text "{\n  local: *;\n};\n")
  endif()
  # Written only when it changes, so a new configure relinks nothing.
  file(CONFIGURE OUTPUT ${script} CONTENT "${text}" @ONLY)
  target_link_options(${target} PRIVATE "LINKER:--version-script=${script}")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${script})

  if(NOT A_NO_DIST)
    _tavix_place(${target})
    string(REPLACE ";" "," listed "${entries}")
    set_property(GLOBAL APPEND PROPERTY TAVIX_MODULE_MANIFEST "$<TARGET_FILE:${target}> ${listed}")
  else()
    set_target_properties(${target} PROPERTIES
      LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
      INSTALL_RPATH "\$ORIGIN;${TAVIX_DIST}")
  endif()
  if(A_DATA)
    if(NOT A_DATA_DEST)
      set(A_DATA_DEST .)
    endif()
    tavix_data(FILES ${A_DATA} DEST ${A_DATA_DEST})
  endif()
endfunction()

function(tavix_plugin target)
  _tavix_loaded_module(pi ${target} ${ARGN})
endfunction()
function(tavix_namespace_provider target)
  _tavix_loaded_module(nsp ${target} ${ARGN})
endfunction()
function(tavix_consumer target)
  _tavix_loaded_module(nsc ${target} ${ARGN})
endfunction()
function(tavix_cmpi_provider target)
  _tavix_loaded_module(cmpi ${target} ${ARGN})
endfunction()

# tavix_module_manifest(): writes modules.manifest, one line per installed
# module: its file and its entry points; and libraries.manifest, one line per
# linked library: its file and the list of its exports. Called once all
# modules and libraries are known.
function(tavix_module_manifest)
  get_property(lines GLOBAL PROPERTY TAVIX_MODULE_MANIFEST)
  string(REPLACE ";" "\n" content "${lines}")
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/modules.manifest CONTENT "${content}\n")
  get_property(lines GLOBAL PROPERTY TAVIX_LIBRARY_MANIFEST)
  string(REPLACE ";" "\n" content "${lines}")
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/libraries.manifest CONTENT "${content}\n")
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
  if(TAVIX_FUZZ)
    # Coverage is for the fuzzers' view of the code under test; the tests'
    # own code would only compile and run slower with it.
    list(APPEND opts -fno-sanitize=fuzzer-no-link)
  endif()
  target_compile_options(${target} PRIVATE ${opts})
  # The header is precompiled for programs (position-independent as
  # executables are), which a library of test code cannot use.
  get_target_property(type ${target} TYPE)
  if(NOT TAVIX_PCH OR NOT type STREQUAL "EXECUTABLE")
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

# The tests run with CTest's -j at twice the processors (scripts/run-tests.sh):
# many of them spend their time waiting on a simulated controller, a browser
# or a child program. A test that keeps a processor busy throughout claims
# two of those slots, so that the busy ones alone never outnumber the
# processors.
set(TAVIX_BUSY_PROCESSORS 2)

# tavix_test(<target> SOURCES ... [LIBS ...] [TIMEOUT s] [COST n] [LABELS ...] [SEPARATE_FILES] [CORE_UNITS]
#            [LONG_CASES <case> <seconds> ...] [BUSY_CASES <case> ...])
# A GoogleTest binary; every test case becomes a CTest test with a timeout.
# COST: its cases wait (a simulated controller's time-out), so CTest starts
# them first and the waits overlap the other tests' work.
# LONG_CASES: cases (Suite.Case) that take about that many seconds in the
# slower tree. CTest starts the costliest first when it has no times of its
# own yet (a fresh tree), so no long case is left to run alone at the end.
# BUSY_CASES: cases that keep a processor busy throughout (a program run
# after run) rather than wait; see tavix_test_processors().
# SEPARATE_FILES: the test files define helpers of the same names (or a
# fixture their own file alone may see), so they are compiled one by one.
# CORE_UNITS: a white-box test of the core itself, which links the core's
# units and of the tests' support only what needs no core: the rest of it
# links the shared core, whose state would then be there twice.
function(tavix_test target)
  cmake_parse_arguments(A "SEPARATE_FILES;CORE_UNITS" "TIMEOUT;COST" "SOURCES;LIBS;LABELS;LONG_CASES;BUSY_CASES"
    ${ARGN})
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 120)
  endif()
  if(NOT A_COST)
    set(A_COST 0)
  endif()
  if(A_CORE_UNITS)
    set(support tavixcore_units tavixtesting_base)
  else()
    set(support tavixtesting)
  endif()
  add_executable(${target} ${A_SOURCES})
  target_link_libraries(${target} PRIVATE ${A_LIBS} ${support} GTest::gtest GTest::gtest_main)
  set_target_properties(${target} PROPERTIES
    INSTALL_RPATH "${TAVIX_DIST}"
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  tavix_test_code(${target})
  # The test files of one program compiled together: each instantiates the
  # same test-framework templates, which are then made once, not per file.
  if(NOT A_SEPARATE_FILES)
    set_target_properties(${target} PROPERTIES ${TAVIX_UNITY_BUILD})
  endif()
  target_compile_definitions(${target} PRIVATE
    TAVIX_DIST_DIR="${TAVIX_DIST}"
    TAVIX_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data"
    TAVIX_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  gtest_discover_tests(${target}
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${A_TIMEOUT} COST ${A_COST} LABELS "${A_LABELS}")
  # The cases exist only once the program has listed them, so their own
  # properties are set by a file CTest reads after that list.
  set(lines "")
  while(A_LONG_CASES)
    list(POP_FRONT A_LONG_CASES case seconds)
    if(NOT seconds MATCHES "^[0-9]+$")
      message(FATAL_ERROR "tavix_test(${target}): LONG_CASES ${case} needs its seconds")
    endif()
    string(APPEND lines "set_tests_properties([==[${case}]==] PROPERTIES COST ${seconds})\n")
  endwhile()
  foreach(case ${A_BUSY_CASES})
    string(APPEND lines "set_tests_properties([==[${case}]==] PROPERTIES PROCESSORS ${TAVIX_BUSY_PROCESSORS})\n")
  endforeach()
  if(lines)
    set(file ${CMAKE_CURRENT_BINARY_DIR}/${target}_cases.cmake)
    file(GENERATE OUTPUT ${file} CONTENT "${lines}")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
  endif()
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
