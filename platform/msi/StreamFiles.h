#pragma once
// libmsi exports each stream of a table to a file below the current folder, named for the table
// and the row's keys: a key holding '/' would put that file anywhere, over any file there.
#include <libmsi.h>

#include <string>

namespace winplatform::msi
{

// True when no key of a row with a stream in `table` holds '/' (and for a table without streams);
// false also when the keys cannot be read, so that nothing is exported blind.
bool StreamFilesStayInFolder(LibmsiDatabase* db, const std::string& table);

}  // namespace winplatform::msi
