# The per-run query cache of the feature model, over the wrappers of this folder.
target_sources(msiaccess PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/MsiQueryCache.cpp)

zt_add_test(msiquerycache_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/MsiQueryCache_test.cpp
  LIBS msiaccess testsupport_packages)
zt_add_resources(msiquerycache_test ${PROJECT_SOURCE_DIR}/toolbox/resources/TavoToolbox.rc)
target_compile_definitions(msiquerycache_test PRIVATE
  QUERYCACHE_TESTDATA="${CMAKE_CURRENT_SOURCE_DIR}/testdata/querycache")

zt_add_benchmark(msiquerycache_bench
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/MsiQueryCache_bench.cpp
  LIBS msiaccess testsupport_packages)
zt_add_resources(msiquerycache_bench ${PROJECT_SOURCE_DIR}/toolbox/resources/TavoToolbox.rc)
target_compile_definitions(msiquerycache_bench PRIVATE
  QUERYCACHE_TESTDATA="${CMAKE_CURRENT_SOURCE_DIR}/testdata/querycache")
