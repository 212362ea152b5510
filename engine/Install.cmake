# The install half of the distribution engine: the install driver and its values, volumes, costing,
# custom executes and linked distributions, in the `distribution` library; its tests.
target_sources(distribution PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/CDotNetRuntimeInstall.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ComponentCosting.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CustomExecutes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/InstallDriver.cpp
  ${CMAKE_CURRENT_LIST_DIR}/InstallUi.cpp
  ${CMAKE_CURRENT_LIST_DIR}/InstallValues.cpp
  ${CMAKE_CURRENT_LIST_DIR}/InstallVolumes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LinkedCommandLine.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LinkedDistributionErrors.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LinkedDistributions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NotificationCheck.cpp
)
target_link_libraries(distribution PUBLIC notification_client)

zt_add_setup_test(engine_install_test SOURCES InstallDriver_test.cpp CertificateTrust_test.cpp
                  LIBS distribution app_services testsupport_packages platform_machine platform_msi)

# The linked installers of the tests: one program, two versions.
foreach(version 2609 2610)
  add_executable(engine_linked_slave_${version} testprograms/LinkedSlave.cpp)
  target_link_libraries(engine_linked_slave_${version} PRIVATE platform)
  zt_add_resources(engine_linked_slave_${version} ${CMAKE_CURRENT_LIST_DIR}/testprograms/LinkedSlave${version}.rc)
endforeach()
zt_add_setup_test(engine_install_linked_test SOURCES LinkedDistributions_test.cpp LinkedRespawn_test.cpp
                  LIBS distribution app_services testsupport_packages platform_machine platform_msi)
add_dependencies(engine_install_linked_test engine_linked_slave_2609 engine_linked_slave_2610)
target_compile_definitions(engine_install_linked_test PRIVATE
  LINKED_SLAVE_2609="$<TARGET_FILE:engine_linked_slave_2609>"
  LINKED_SLAVE_2610="$<TARGET_FILE:engine_linked_slave_2610>")
zt_add_setup_test(engine_install_custom_test SOURCES CustomExecutes_test.cpp
                  LIBS distribution app_services testsupport_packages platform_machine platform_msi)
add_dependencies(engine_install_custom_test engine_linked_slave_2610)
target_compile_definitions(engine_install_custom_test PRIVATE
  LINKED_SLAVE_2610="$<TARGET_FILE:engine_linked_slave_2610>")
zt_add_setup_test(engine_install_costing_test SOURCES ComponentCosting_test.cpp
                  LIBS distribution app_services testsupport_packages platform_machine platform_msi)
zt_add_setup_test(engine_install_cache_space_test SOURCES ProductCacheSpace_test.cpp LIBS distribution app_services testsupport_packages platform_machine platform_msi)
zt_add_setup_test(engine_install_notifications_test SOURCES NotificationCheck_test.cpp
                  LIBS distribution app_services testsupport_packages platform_machine platform_msi)
add_dependencies(engine_install_notifications_test heraldpost tidings tidings_partial)
target_compile_definitions(engine_install_notifications_test PRIVATE
  HERALDPOST_DLL="$<TARGET_FILE:heraldpost>" TIDINGS_DLL="$<TARGET_FILE:tidings>"
  TIDINGS_PARTIAL_DLL="$<TARGET_FILE:tidings_partial>")

zt_add_benchmark(engine_costing_bench SOURCES ComponentCosting_bench.cpp
                 LIBS distribution app_services testsupport_packages platform_machine platform_msi)
zt_add_resources(engine_costing_bench ${PROJECT_SOURCE_DIR}/toolbox/resources/TavoToolbox.rc)
