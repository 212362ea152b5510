# Text conversions and system queries, the retrying file primitives, file and folder operations, the
# restart value, folder-path checks and unique temporary folders.
target_sources(toolbox PRIVATE
  CreatedItemsRecorder.cpp
  FileOperations.cpp
  RebootRestartScheduler.cpp
  RetryingFilePrimitives.cpp
  SystemQueries.cpp
  TempFile.cpp
  TextConversions.cpp
  UniqueTempDirectory.cpp
  ValidateFolderPath.cpp
)

zt_add_test(toolbox_fileops_test
  SOURCES FileOperations_test.cpp RebootRestartScheduler_test.cpp RetryingFilePrimitives_test.cpp
          TextConversions_test.cpp UniqueTempDirectory_test.cpp ValidateFolderPath_test.cpp
  LIBS toolbox)
zt_add_resources(toolbox_fileops_test resources/TavoToolbox.rc)
