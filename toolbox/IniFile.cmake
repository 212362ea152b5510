# Key-by-key ini files over the profile functions, and the answer-file header.
target_sources(toolbox PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/IniFile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/IniForEach.cpp
  ${CMAKE_CURRENT_LIST_DIR}/IniItem.cpp
  ${CMAKE_CURRENT_LIST_DIR}/IniSection.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SpecFileHeader.cpp
)

zt_add_test(toolbox_inifile_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/IniFile_test.cpp ${CMAKE_CURRENT_LIST_DIR}/SpecFileHeader_test.cpp
  LIBS toolbox)
zt_add_resources(toolbox_inifile_test ${CMAKE_CURRENT_LIST_DIR}/resources/TavoToolbox.rc)
