# The run's records: the installation summary log and its details files, structured exceptions and
# crash reports; the product-notification client (notifications/) comes with them.
add_library(app_records STATIC
  CrashReporter.cpp
  ExceptionStackTrace.cpp
  MessageTableReader.cpp
  StructuredException.cpp
  SystemWideLog.cpp
  SystemWideLogging.cpp
)
target_link_libraries(app_records PUBLIC app_services notification_client)

zt_add_setup_test(app_records_test SOURCES StructuredException_test.cpp SystemWideLog_test.cpp
                  LIBS app_records testsupport_packages platform_machine platform_files)
target_compile_definitions(app_records_test PRIVATE
  APP_RECORDS_TESTDATA="${CMAKE_CURRENT_SOURCE_DIR}/testdata/records")
