/*
 * Maps handle numbers to shared objects in one process-wide table, and keeps a last error record
 * per thread. Inserting, looking up and closing take the table's mutex only for the map work
 * itself. A lookup returns its own shared reference, so an object stays alive for a caller still
 * using it after another thread closes the handle.
 */
#include "msi/MsiHandles.h"

#include <algorithm>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "msi/MsiRecord.h"
#include "msiquery.h"

namespace winplatform::msi
{
namespace
{

struct Entry
{
    std::shared_ptr<MsiObject> object;
    std::thread::id owner;  // MsiCloseAllHandles closes only the calling thread's handles
};

struct HandleTable
{
    std::mutex mutex;
    MSIHANDLE next = 1;
    std::unordered_map<MSIHANDLE, Entry> objects;
};

HandleTable& Table()
{
    static HandleTable* table = new HandleTable;  // outlives every static destructor that closes handles
    return *table;
}

// Thread-local, so it needs no lock and a failure on one thread cannot replace the record of
// another.
thread_local std::shared_ptr<Record> t_lastErrorRecord;

}  // namespace

MSIHANDLE InsertMsiHandle(std::shared_ptr<MsiObject> object)
{
    if (!object)
    {
        return 0;
    }
    HandleTable& table = Table();
    const std::lock_guard lock(table.mutex);
    if (table.next == 0)
    {
        return 0;  // all 2^32-1 values used: never hand one out twice
    }
    // Handles start at 1, so 0 can mean no handle. After 0xFFFFFFFF the counter wraps to 0 and
    // stays there, which makes later inserts fail.
    const MSIHANDLE handle = table.next++;
    table.objects.emplace(handle, Entry{std::move(object), std::this_thread::get_id()});
    return handle;
}

std::shared_ptr<MsiObject> LookupMsiHandle(MSIHANDLE handle)
{
    HandleTable& table = Table();
    const std::lock_guard lock(table.mutex);
    const auto found = table.objects.find(handle);
    return found == table.objects.end() ? nullptr : found->second.object;
}

MSIHANDLE DuplicateMsiHandle(MSIHANDLE handle)
{
    // An unknown handle looks up as null, which the insert turns into 0. The new handle belongs to
    // the calling thread, whichever thread owns the first one.
    return InsertMsiHandle(LookupMsiHandle(handle));
}

void SetLastErrorRecord(std::shared_ptr<Record> record)
{
    t_lastErrorRecord = std::move(record);
}

void ClearLastErrorRecord()
{
    t_lastErrorRecord.reset();
}

UINT CopyTextOut(std::u16string_view value, WCHAR* buffer, DWORD* length)
{
    if (!length)
    {
        return buffer ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
    }
    // Read the capacity before the full length overwrites it; both share the same variable.
    const DWORD capacity = *length;
    *length = static_cast<DWORD>(value.size());
    if (!buffer)
    {
        return ERROR_SUCCESS;
    }
    // Without this case, capacity - 1 would wrap to a huge count and the copy would overrun the
    // buffer.
    if (capacity == 0)
    {
        return ERROR_MORE_DATA;
    }
    // One unit is kept for the terminator: five characters with capacity 4 copy three and report
    // more data, while capacity 6 takes them all.
    const size_t copied = std::min<size_t>(value.size(), capacity - 1);
    std::copy_n(value.data(), copied, buffer);
    buffer[copied] = u'\0';
    return copied < value.size() ? ERROR_MORE_DATA : ERROR_SUCCESS;
}

}  // namespace winplatform::msi

using namespace winplatform::msi;

UINT WINAPI MsiCloseHandle(MSIHANDLE hAny)
{
    if (hAny == 0)
    {
        return ERROR_SUCCESS;
    }
    std::shared_ptr<MsiObject> released;  // destroyed outside the lock: a database closes in its destructor
    {
        HandleTable& table = Table();
        const std::lock_guard lock(table.mutex);
        const auto found = table.objects.find(hAny);
        if (found == table.objects.end())
        {
            return ERROR_INVALID_HANDLE;
        }
        released = std::move(found->second.object);
        table.objects.erase(found);
    }
    return ERROR_SUCCESS;
}

UINT WINAPI MsiCloseAllHandles()
{
    // Declared outside the locked block, so the objects are destroyed after the mutex is free.
    std::vector<std::shared_ptr<MsiObject>> released;
    {
        HandleTable& table = Table();
        const std::lock_guard lock(table.mutex);
        const std::thread::id self = std::this_thread::get_id();
        for (auto it = table.objects.begin(); it != table.objects.end();)
        {
            if (it->second.owner == self)
            {
                released.push_back(std::move(it->second.object));
                it = table.objects.erase(it);
            }
            else
            {
                ++it;
            }
        }
    }
    return static_cast<UINT>(released.size());
}

MSIHANDLE WINAPI MsiGetLastErrorRecord()
{
    // Taking the record empties the slot, so a second call returns 0 until another failure sets
    // one.
    std::shared_ptr<Record> record = std::move(t_lastErrorRecord);
    t_lastErrorRecord.reset();
    return record ? InsertMsiHandle(std::move(record)) : 0;
}
