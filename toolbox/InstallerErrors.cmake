# The installer's error base and error classes, and the system probes and process runner.
target_sources(toolbox PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/IInstallerError.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ArdoInstallerError.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NoAdminPriv.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ObjectNotFound.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OperationAborted.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PriorOperationRequired.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ResourceNotFound.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NoIniFile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MissingFileError.cpp
)

zt_add_test(toolbox_installer_error_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/InstallerErrors_test.cpp LIBS toolbox)
zt_add_resources(toolbox_installer_error_test ${CMAKE_CURRENT_LIST_DIR}/resources/TavoToolbox.rc)
zt_add_resources(toolbox_installer_error_test ${CMAKE_CURRENT_LIST_DIR}/testdata/InstallerErrorTest.rc)
# A localized resource module, as the configuration loads one, with its own text for one message.
add_library(toolbox_installer_error_localized SHARED ${CMAKE_CURRENT_LIST_DIR}/testdata/ResourceOnlyModule.cpp)
set_target_properties(toolbox_installer_error_localized PROPERTIES OUTPUT_NAME ierrloc)
zt_add_resources(toolbox_installer_error_localized ${CMAKE_CURRENT_LIST_DIR}/testdata/InstallerErrorLocalized.rc)
add_dependencies(toolbox_installer_error_test toolbox_installer_error_localized)

target_sources(toolbox PRIVATE ${CMAKE_CURRENT_LIST_DIR}/SystemProbes.cpp)
zt_add_test(toolbox_probe_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/SystemProbes_test.cpp LIBS toolbox)
zt_add_resources(toolbox_probe_test ${CMAKE_CURRENT_LIST_DIR}/resources/TavoToolbox.rc)
