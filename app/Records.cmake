# The run's records: the installation summary log and its details files, the product-notification
# client, structured exceptions and crash reports.
add_library(app_records STATIC
  CrashReporter.cpp
  ExceptionStackTrace.cpp
  MessageTableReader.cpp
  NotificationClient.cpp
  StructuredException.cpp
  SystemWideLog.cpp
  SystemWideLogging.cpp
)
target_link_libraries(app_records PUBLIC app_services)

zt_add_setup_test(app_records_test SOURCES NotificationClient_test.cpp StructuredException_test.cpp
                  SystemWideLog_test.cpp
                  LIBS app_records testsupport_packages platform_machine platform_files)
target_compile_definitions(app_records_test PRIVATE
  APP_RECORDS_TESTDATA="${CMAKE_CURRENT_SOURCE_DIR}/testdata/records"
  HERALDPOST_DLL="$<TARGET_FILE:heraldpost>" TIDINGS_DLL="$<TARGET_FILE:tidings>"
  TIDINGS_PARTIAL_DLL="$<TARGET_FILE:tidings_partial>")
add_dependencies(app_records_test heraldpost tidings tidings_partial)
