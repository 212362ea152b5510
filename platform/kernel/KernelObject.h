#pragma once
// The layer's one handle table. Facilities derive their objects from KernelObject and hand them out
// as HANDLEs; CloseHandle drops the table's reference, so an object stays alive while any other
// holder (a waiting thread, say) still uses it.
#include <memory>

#include "minwindef.h"

namespace winplatform
{

class KernelObject
{
public:
    virtual ~KernelObject() = default;
    // Called when one handle to the object is closed; most objects need nothing.
    virtual void OnHandleClosed() {}
};

// A new handle value for the object; values grow and are never reused within the process.
HANDLE InsertHandle(std::shared_ptr<KernelObject> object);

// The object behind a handle, or null when the handle is not open (the pseudo handles of
// GetCurrentProcess and GetCurrentThread are resolved by the facilities that own them).
std::shared_ptr<KernelObject> LookupHandle(HANDLE handle);

template <class T>
std::shared_ptr<T> LookupHandleAs(HANDLE handle)
{
    return std::dynamic_pointer_cast<T>(LookupHandle(handle));
}

// Removes the handle; false when it was not open.
bool RemoveHandle(HANDLE handle);

}  // namespace winplatform
