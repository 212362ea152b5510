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
)
target_link_libraries(toolbox PUBLIC XercesC::XercesC)

zt_add_test(toolbox_xml_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/XmlFile_test.cpp ${CMAKE_CURRENT_LIST_DIR}/XmlFileItem_test.cpp
  LIBS toolbox)
zt_add_resources(toolbox_xml_test ${CMAKE_CURRENT_LIST_DIR}/resources/TavoToolbox.rc)
