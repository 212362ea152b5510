# The program setup and the sample distribution it installs (app/sample/), both made at build time.
string(REPLACE "." "," SETUP_VERSION_COMMAS ${SETUP_VERSION})
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/resources/SetupVersion.rc.in
               ${CMAKE_CURRENT_BINARY_DIR}/SetupVersion.rc @ONLY)

add_executable(setup main.cpp)
# The pages register themselves with the page registry from static objects that nothing else refers
# to: their whole libraries go in, or the linker leaves them out.
target_link_libraries(setup PRIVATE app "$<LINK_LIBRARY:WHOLE_ARCHIVE,featureui>"
                      "$<LINK_LIBRARY:WHOLE_ARCHIVE,wizard_pages>")
zt_add_resources(setup ${PROJECT_SOURCE_DIR}/toolbox/resources/TavoToolbox.rc)
include(${CMAKE_CURRENT_SOURCE_DIR}/resources/SetupImages.cmake)
zt_add_resources(setup ${CMAKE_CURRENT_SOURCE_DIR}/resources/Setup_ENU.rc
                 INCLUDE_DIRS ${SETUP_IMAGES_INCLUDE_DIR} DEPENDS ${SETUP_IMAGE_FILES})
add_dependencies(setup setup_images)
zt_add_resources(setup ${CMAKE_CURRENT_BINARY_DIR}/SetupVersion.rc)

# The sample distribution, ready to install from the build folder: two parts (a file, a registry
# value), the merged package with the maker's tables, setup.ini, ztdist.id, the English resource
# module, the pre-part tool's place holder and a link to setup.
set(SAMPLE_SRC ${CMAKE_CURRENT_SOURCE_DIR}/sample)
set(SAMPLE_OUT ${CMAKE_CURRENT_BINARY_DIR}/sample)
add_library(sample_res_enu SHARED sample/ResourceModule.cpp)
zt_add_resources(sample_res_enu ${SAMPLE_SRC}/SampleEnu.rc)
add_custom_command(
  OUTPUT ${SAMPLE_OUT}/parts/SampleFiles.msi ${SAMPLE_OUT}/parts/SampleSettings.msi
  COMMAND ${CMAKE_COMMAND} -E make_directory ${SAMPLE_OUT}/parts
  COMMAND wixl -o ${SAMPLE_OUT}/parts/SampleFiles.msi SampleFiles.wxs
  COMMAND wixl -o ${SAMPLE_OUT}/parts/SampleSettings.msi SampleSettings.wxs
  WORKING_DIRECTORY ${SAMPLE_SRC}
  DEPENDS ${SAMPLE_SRC}/SampleFiles.wxs ${SAMPLE_SRC}/SampleSettings.wxs ${SAMPLE_SRC}/readme.txt
  COMMENT "Building the sample's parts"
  VERBATIM)
add_custom_command(
  OUTPUT ${SAMPLE_OUT}/merged.msi
  COMMAND sh ${SAMPLE_SRC}/build-merged.sh ${SAMPLE_SRC}/Merged.wxs ${SAMPLE_SRC}/MergedTables.sql
          ${SAMPLE_OUT}/merged.msi
  WORKING_DIRECTORY ${SAMPLE_OUT}
  DEPENDS ${SAMPLE_SRC}/Merged.wxs ${SAMPLE_SRC}/MergedTables.sql ${SAMPLE_SRC}/build-merged.sh
  COMMENT "Building the sample's merged package"
  VERBATIM)
add_custom_command(
  OUTPUT ${SAMPLE_OUT}/setup.ini ${SAMPLE_OUT}/ztdist.id ${SAMPLE_OUT}/tools/ZTTart.exe
         ${SAMPLE_OUT}/res/SampleEnu.dll ${SAMPLE_OUT}/setup
  COMMAND ${CMAKE_COMMAND} -E make_directory ${SAMPLE_OUT}/tools ${SAMPLE_OUT}/res
  COMMAND ${CMAKE_COMMAND} -E copy ${SAMPLE_SRC}/setup.ini ${SAMPLE_SRC}/ztdist.id ${SAMPLE_OUT}
  COMMAND ${CMAKE_COMMAND} -E copy ${SAMPLE_SRC}/ZTTart.sh ${SAMPLE_OUT}/tools/ZTTart.exe
  COMMAND chmod +x ${SAMPLE_OUT}/tools/ZTTart.exe
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:sample_res_enu> ${SAMPLE_OUT}/res/SampleEnu.dll
  COMMAND ${CMAKE_COMMAND} -E create_symlink $<TARGET_FILE:setup> ${SAMPLE_OUT}/setup
  DEPENDS ${SAMPLE_SRC}/setup.ini ${SAMPLE_SRC}/ztdist.id ${SAMPLE_SRC}/ZTTart.sh sample_res_enu setup
  COMMENT "Laying out the sample distribution"
  VERBATIM)
add_custom_target(sample_distribution ALL
  DEPENDS ${SAMPLE_OUT}/parts/SampleFiles.msi ${SAMPLE_OUT}/merged.msi ${SAMPLE_OUT}/setup.ini ${SAMPLE_OUT}/setup)

# setup run as its own process on the sample distribution.
zt_add_test(app_setup_test SOURCES QuietInstall_test.cpp CustomExecuteLevels_test.cpp LIBS app_services testsupport_packages platform_machine)
target_compile_definitions(app_setup_test PRIVATE SAMPLE_DIR="${SAMPLE_OUT}" APP_TESTDATA="${CMAKE_CURRENT_SOURCE_DIR}/testdata"
  HERALDPOST_DLL="$<TARGET_FILE:heraldpost>" TIDINGS_DLL="$<TARGET_FILE:tidings>")
add_dependencies(app_setup_test sample_distribution heraldpost tidings)
