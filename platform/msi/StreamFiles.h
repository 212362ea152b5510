#pragma once
// libmsi exports each stream of a table to a file below the current folder, named for the table
// and the row's keys: a key holding '/' would put that file anywhere, over any file there.
#include <libmsi.h>

#include <string>

namespace winplatform::msi
{

enum class StreamFiles
{
    None,          // the table has no stream column: its export writes no file of its own
    StayInFolder,  // every stream's file lands below the folder
    LeaveFolder,   // a key holds '/', or the keys cannot be read: nothing is exported blind
};

StreamFiles StreamFilesOf(LibmsiDatabase* db, const std::string& table);

}  // namespace winplatform::msi
