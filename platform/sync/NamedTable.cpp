/*
 * Keeps the table that maps a name to its live object in this process, and creates or opens
 * objects through it. CreateOrOpenNamed looks in the table first, then joins the name across
 * processes if the kind is shared, and only then has the caller's make build an object. One lock
 * is held from the lookup to the new handle, so two threads creating the same name end up with the
 * same object.
 */
#include "sync/NamedTable.h"

#include <unordered_map>

#include "kernel/KernelObject.h"
#include "windows.h"

namespace winplatform
{

namespace
{

struct Table
{
    // Recursive: dropping the last reference to an object under the lock re-enters ForgetNamed.
    std::recursive_mutex lock;
    // Weak, so the table does not keep an object alive; an entry may be expired and is then
    // treated as absent.
    std::unordered_map<std::u16string, std::weak_ptr<Waitable>> objects;
};

Table& Names()
{
    // Never deleted, so named objects destroyed late in process exit can still reach ForgetNamed.
    static auto* table = new Table;
    return *table;
}

bool IsKind(const std::shared_ptr<Waitable>& object, NamedKind kind)
{
    switch (kind)
    {
        case NamedKind::Event:
            return dynamic_cast<EventObject*>(object.get()) != nullptr;
        case NamedKind::Mutex:
            return dynamic_cast<MutexObject*>(object.get()) != nullptr;
        case NamedKind::Semaphore:
            return dynamic_cast<SemaphoreObject*>(object.get()) != nullptr;
    }
    return false;
}

}  // namespace

void NamedObject::SetName(std::u16string name, std::unique_ptr<SharedName> shared)
{
    m_name = std::move(name);
    m_shared = std::move(shared);
}

NamedObject::~NamedObject()
{
    // This body runs before m_shared is destroyed, so the name leaves the table before its hold on
    // the machine is given up.
    if (!m_name.empty())
    {
        ForgetNamed(m_name);
    }
}

void ForgetNamed(const std::u16string& name)
{
    Table& table = Names();
    std::lock_guard guard(table.lock);
    const auto it = table.objects.find(name);
    // Another thread may have made a new object under this name since the old one expired; its
    // live entry must stay.
    if (it != table.objects.end() && it->second.expired())
    {
        table.objects.erase(it);
    }
}

NamedCreateResult CreateOrOpenNamed(const std::u16string& name, NamedKind kind, bool create,
                                    bool sharedAcrossProcesses, const MakeNamed& make, bool lockStateIfNew)
{
    NamedCreateResult result;
    Table& table = Names();
    std::lock_guard guard(table.lock);
    const auto it = table.objects.find(name);
    if (it != table.objects.end())
    {
        result.object = it->second.lock();
    }
    if (result.object)
    {
        if (!IsKind(result.object, kind))
        {
            SetLastError(ERROR_INVALID_HANDLE);
            return {};
        }
        result.existed = true;
    }
    else
    {
        std::unique_ptr<SharedName> shared;
        if (sharedAcrossProcesses)
        {
            DWORD error = ERROR_SUCCESS;
            shared = SharedName::Attach(name, kind, !create, lockStateIfNew, result.existed, error);
            if (!shared)
            {
                SetLastError(error);
                return {};
            }
        }
        else if (!create)
        {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return {};
        }
        result.object = make(std::move(shared), result.existed);
        table.objects[name] = result.object;
    }
    result.handle = InsertHandle(result.object);
    // Set after the handle is inserted, so this is the value the caller sees. Opening an existing
    // name reports ERROR_SUCCESS; only creating one reports ERROR_ALREADY_EXISTS.
    SetLastError(result.existed && create ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return result;
}

}  // namespace winplatform
