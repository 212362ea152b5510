#pragma once
// The named objects of this process, by name. Creating or opening a name first looks here, then
// among the other processes of the machine (SharedName).
#include <functional>
#include <memory>
#include <string>

#include "sync/SharedName.h"
#include "sync/SyncObjects.h"

namespace winplatform
{

struct NamedCreateResult
{
    HANDLE handle = nullptr;
    bool existed = false;  // ERROR_ALREADY_EXISTS
    std::shared_ptr<Waitable> object;
};

using MakeNamed =
    std::function<std::shared_ptr<Waitable>(std::unique_ptr<SharedName> shared, bool existedElsewhere)>;

// Finds or makes the named object and opens a handle to it. `make` builds a new object in this
// process (`shared` is null when the kind is not shared across processes) and takes the name
// with SetName. With `create` false a name nobody holds fails with 2. On failure the handle is
// null and the last error is set; on success the last error is 0 or ERROR_ALREADY_EXISTS.
NamedCreateResult CreateOrOpenNamed(const std::u16string& name, NamedKind kind, bool create,
                                    bool sharedAcrossProcesses, const MakeNamed& make,
                                    bool lockStateIfNew = false);

// Called as a named object goes.
void ForgetNamed(const std::u16string& name);

}  // namespace winplatform
