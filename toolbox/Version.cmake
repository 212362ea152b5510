# Version numbers: part of the toolbox library, with a test program of their own that carries the
# toolbox's string tables and a version resource.
target_sources(toolbox PRIVATE ${CMAKE_CURRENT_LIST_DIR}/Version.cpp)

zt_add_test(toolbox_version_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/Version_test.cpp LIBS toolbox)
zt_add_resources(toolbox_version_test ${CMAKE_CURRENT_LIST_DIR}/resources/TavoToolbox.rc)
zt_add_resources(toolbox_version_test ${CMAKE_CURRENT_LIST_DIR}/testdata/VersionTest.rc)
