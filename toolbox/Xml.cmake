# XML files over the XML library (settings file, summary log) and their items.
find_package(XercesC REQUIRED)
target_sources(toolbox PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/XmlPlatform.cpp
  ${CMAKE_CURRENT_LIST_DIR}/XercesExceptionReporter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SchemaValidationErrorHandler.cpp
  ${CMAKE_CURRENT_LIST_DIR}/XmlFileIo.cpp
  ${CMAKE_CURRENT_LIST_DIR}/XmlReader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/XmlFile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/XmlFileItem.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Md5Digest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ChecksumFile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TavoChecksum.cpp
)
target_link_libraries(toolbox PUBLIC XercesC::XercesC pugixml cryptopp)

zt_add_test(toolbox_xml_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/XmlFile_test.cpp ${CMAKE_CURRENT_LIST_DIR}/XmlFileItem_test.cpp
  LIBS toolbox)
zt_add_resources(toolbox_xml_test ${CMAKE_CURRENT_LIST_DIR}/resources/TavoToolbox.rc)

# Checksums; the tests start the checksum tool of the layer's substitutes.
zt_add_test(toolbox_checksum_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/Checksum_test.cpp LIBS toolbox)
zt_add_resources(toolbox_checksum_test ${CMAKE_CURRENT_LIST_DIR}/resources/TavoToolbox.rc)
target_compile_definitions(toolbox_checksum_test PRIVATE ZTFCIV_PATH="$<TARGET_FILE:ztfciv>")
add_dependencies(toolbox_checksum_test ztfciv)

zt_add_fuzz_target(xml_file SOURCES ${CMAKE_CURRENT_LIST_DIR}/XmlFile_fuzz.cpp LIBS toolbox CORPUS fuzz/xml_file)
