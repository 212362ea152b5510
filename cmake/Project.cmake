# Shared build settings: language level, warnings, ccache, and the test helpers.
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)
if(NOT CMAKE_BUILD_TYPE)
  set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "" FORCE)
endif()

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()

add_compile_options(-Wall -Wextra)

# Shared objects and programs find the layer's shared libraries in the build tree.
set(CMAKE_BUILD_RPATH_USE_ORIGIN ON)

find_package(Threads REQUIRED)
find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)
include(GoogleTest)

# zt_add_test(NAME SOURCES a.cpp b.cpp LIBS lib1 lib2)
# A GoogleTest program registered with CTest. Every test program runs on a fresh machine of its
# own (see testsupport/), so tests never see the user's machine or each other's.
function(zt_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} testsupport_main GTest::gtest GTest::gmock)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES TIMEOUT 300)
endfunction()

# zt_add_benchmark(NAME SOURCES ... LIBS ...): Google Benchmark programs, built but not run by
# the test suite; `make bench` runs them.
function(zt_add_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark_main)
  set_property(GLOBAL APPEND PROPERTY ZT_BENCHMARKS ${name})
endfunction()

# Windows resources carried inside ELF modules: zt_add_resources().
include(${CMAKE_CURRENT_LIST_DIR}/Resources.cmake)

# Fuzz targets and the tests that replay their corpora: zt_add_fuzz_target().
include(${CMAKE_CURRENT_LIST_DIR}/Fuzz.cmake)
