# The two installer error classes that carry a wrapper error: part of msiaccess, which links the
# toolbox, so the toolbox never needs the wrappers.
target_sources(msiaccess PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/InvalidResourceModule.cpp
  ${CMAKE_CURRENT_LIST_DIR}/InstallSessionOpenError.cpp
)

zt_add_test(msiaccess_installer_error_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/InstallerErrorClasses_test.cpp
  LIBS msiaccess)
zt_add_resources(msiaccess_installer_error_test ${PROJECT_SOURCE_DIR}/toolbox/resources/TavoToolbox.rc)
