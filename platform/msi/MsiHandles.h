#pragma once
// The MSIHANDLE table of the process and the per-thread last error record.
#include <memory>
#include <string_view>

#include "msi.h"

namespace winplatform::msi
{

// Every object a MSIHANDLE can name.
class MsiObject
{
public:
    virtual ~MsiObject() = default;
};

// A new handle for the object: 32-bit values that grow and are never reused in the process.
MSIHANDLE InsertMsiHandle(std::shared_ptr<MsiObject> object);

std::shared_ptr<MsiObject> LookupMsiHandle(MSIHANDLE handle);

template <class T>
std::shared_ptr<T> LookupMsiHandleAs(MSIHANDLE handle)
{
    return std::dynamic_pointer_cast<T>(LookupMsiHandle(handle));
}

// A second handle to the object behind `handle` (0 when it is not open), as the session's
// active database hands out.
MSIHANDLE DuplicateMsiHandle(MSIHANDLE handle);

class Record;

// The calling thread's last error record: set by the calls that fail with one, taken (and so
// cleared) by MsiGetLastErrorRecord.
void SetLastErrorRecord(std::shared_ptr<Record> record);
void ClearLastErrorRecord();

// Windows' text out-parameter protocol: copies what fits with its terminator, stores the length
// without the terminator, and answers 234 when the buffer (also a zero-length one) is short.
UINT CopyTextOut(std::u16string_view value, WCHAR* buffer, DWORD* length);

}  // namespace winplatform::msi
