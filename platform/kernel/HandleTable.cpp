#include <atomic>
#include <mutex>
#include <unordered_map>

#include "kernel/KernelObject.h"
#include "windows.h"

namespace winplatform
{
namespace
{

struct HandleTable
{
    std::mutex lock;
    std::unordered_map<uintptr_t, std::shared_ptr<KernelObject>> objects;
    // The node of the handle closed last, taken by the next handle made: a program that opens and
    // closes handle after handle then allocates none.
    decltype(objects)::node_type spare;
    // Windows handle values are multiples of 4; starting high keeps them clear of small integers
    // that callers sometimes confuse with handles.
    uintptr_t next = 0x1000;
};

HandleTable& Table()
{
    static HandleTable* table = new HandleTable;  // outlives static destructors of other modules
    return *table;
}

}  // namespace

HANDLE InsertHandle(std::shared_ptr<KernelObject> object)
{
    HandleTable& table = Table();
    std::lock_guard guard(table.lock);
    const uintptr_t value = table.next;
    table.next += 4;
    if (table.spare)
    {
        table.spare.key() = value;
        table.spare.mapped() = std::move(object);
        table.objects.insert(std::move(table.spare));
    }
    else
    {
        table.objects.emplace(value, std::move(object));
    }
    return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<KernelObject> LookupHandle(HANDLE handle)
{
    HandleTable& table = Table();
    std::lock_guard guard(table.lock);
    const auto it = table.objects.find(reinterpret_cast<uintptr_t>(handle));
    return it == table.objects.end() ? nullptr : it->second;
}

bool RemoveHandle(HANDLE handle)
{
    std::shared_ptr<KernelObject> object;
    {
        HandleTable& table = Table();
        std::lock_guard guard(table.lock);
        auto node = table.objects.extract(reinterpret_cast<uintptr_t>(handle));
        if (node.empty())
        {
            return false;
        }
        object = std::move(node.mapped());
        table.spare = std::move(node);
    }
    object->OnHandleClosed();
    return true;
}

}  // namespace winplatform

BOOL WINAPI CloseHandle(HANDLE hObject)
{
    if (!winplatform::RemoveHandle(hObject))
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

BOOL WINAPI DuplicateHandle(HANDLE, HANDLE hSourceHandle, HANDLE, LPHANDLE lpTargetHandle, DWORD, BOOL,
                            DWORD dwOptions)
{
    auto object = winplatform::LookupHandle(hSourceHandle);
    if (!object || !lpTargetHandle)
    {
        SetLastError(object ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    *lpTargetHandle = winplatform::InsertHandle(object);
    if (dwOptions & DUPLICATE_CLOSE_SOURCE)
    {
        winplatform::RemoveHandle(hSourceHandle);
    }
    return TRUE;
}
