// Rewriting the resources of a module file: BeginUpdateResourceW collects the file's resources,
// UpdateResourceW adds, replaces or deletes one, EndUpdateResourceW writes the section back.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>

#include "fileapi.h"
#include "kernel/KernelObject.h"
#include "modules/BuiltinModules.h"
#include "modules/ModulePaths.h"
#include "resources/ElfSection.h"
#include "resources/ResourceFile.h"
#include "windows.h"

namespace winplatform
{
namespace
{

// The pending state behind an update handle. data[i] holds the bytes of entries[i], so both
// vectors must grow and shrink together. The lock guards them against calls on several threads,
// while file is set before the handle exists and not changed afterwards.
class ResourceUpdate : public KernelObject
{
public:
    std::mutex lock;
    std::filesystem::path file;
    std::vector<ResourceEntry> entries;
    std::vector<std::vector<uint8_t>> data;
};

}  // namespace
}  // namespace winplatform

using namespace winplatform;

// Collects everything in memory and leaves the file unchanged; writing is left to
// EndUpdateResourceW. Returns null with the last error set on failure.
HANDLE WINAPI BeginUpdateResourceW(LPCWSTR pFileName, BOOL bDeleteExistingResources)
{
    if (!pFileName || !*pFileName)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const auto file = ModuleHostPath(pFileName);
    if (!file)
    {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return nullptr;
    }
    DWORD error = 0;
    auto section = ReadElfSection(*file, kResourceSection, &error);
    if (!section)
    {
        SetLastError(error);
        return nullptr;
    }
    // The file must be writable now, so that a failure shows before anything is prepared: neither
    // the read-only attribute nor the host's permissions (which root would pass by) may forbid it.
    struct stat info
    {
    };
    const DWORD attributes = GetFileAttributesW(pFileName);
    if ((attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) ||
        ::stat(file->c_str(), &info) != 0 || (info.st_mode & 0222) == 0 || ::access(file->c_str(), W_OK) != 0)
    {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    auto update = std::make_shared<ResourceUpdate>();
    update->file = *file;
    // When the existing resources are to be dropped, the update starts empty and the old image is
    // not parsed, so a malformed one does not stop the call.
    if (!bDeleteExistingResources)
    {
        auto entries = ParseResourceFile(*section);
        if (!entries)
        {
            SetLastError(ERROR_INVALID_DATA);
            return nullptr;
        }
        for (ResourceEntry& entry : *entries)
        {
            // The bytes are copied out because the section buffer ends with this function. From
            // here on the entry's offset and size have no meaning; the data vector counts.
            update->data.emplace_back(section->begin() + entry.offset,
                                      section->begin() + entry.offset + entry.size);
            update->entries.push_back(std::move(entry));
        }
    }
    return InsertHandle(update);
}

// Changes the pending lists and not the file. A resource is identified by type, name and language
// together, so the same name in another language is a separate entry.
BOOL WINAPI UpdateResourceW(HANDLE hUpdate, LPCWSTR lpType, LPCWSTR lpName, WORD wLanguage, LPVOID lpData,
                            DWORD cb)
{
    const auto update = LookupHandleAs<ResourceUpdate>(hUpdate);
    const auto type = ResourceName::FromApi(lpType);
    const auto name = ResourceName::FromApi(lpName);
    if (!update)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // A null pointer with size 0 asks for deletion, and with any other size it is an error. A
    // non-null pointer with size 0 stores an empty resource.
    if (!type || !name || (!lpData && cb != 0))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard guard(update->lock);
    auto& entries = update->entries;
    const auto it = std::find_if(entries.begin(), entries.end(),
                                 [&](const ResourceEntry& e)
                                 { return e.type == *type && e.name == *name && e.language == wLanguage; });
    // Taken before the erase below, which invalidates the iterator while the same position is
    // still needed in data.
    const size_t index = static_cast<size_t>(it - entries.begin());
    if (!lpData)
    {
        // No data deletes the resource.
        if (it != entries.end())
        {
            entries.erase(it);
            update->data.erase(update->data.begin() + static_cast<ptrdiff_t>(index));
        }
        // Deleting a resource that is not there also succeeds.
        return TRUE;
    }
    const auto* bytes = static_cast<const uint8_t*>(lpData);
    if (it == entries.end())
    {
        ResourceEntry entry;
        entry.type = *type;
        entry.name = *name;
        entry.language = wLanguage;
        entries.push_back(std::move(entry));
        update->data.emplace_back(bytes, bytes + cb);
    }
    else
    {
        // Replaces the bytes alone; the entry keeps its memory flags, version and characteristics
        // from the file.
        update->data[index].assign(bytes, bytes + cb);
    }
    return TRUE;
}

BOOL WINAPI EndUpdateResourceW(HANDLE hUpdate, BOOL fDiscard)
{
    const auto update = LookupHandleAs<ResourceUpdate>(hUpdate);
    if (!update)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // The handle is gone whatever follows, so a failed write cannot be retried with it. The local
    // shared pointer keeps the update alive until the return.
    RemoveHandle(hUpdate);
    if (fDiscard)
    {
        return TRUE;
    }
    // Waits for an UpdateResourceW call that is still changing the lists on another thread.
    std::lock_guard guard(update->lock);
    DWORD error = 0;
    // The whole section is built anew from the lists, in their order: kept entries first, added
    // ones after them.
    if (!WriteElfSection(update->file, kResourceSection, WriteResourceFile(update->entries, update->data),
                         &error))
    {
        SetLastError(error);
        return FALSE;
    }
    return TRUE;
}

namespace
{
// The initialiser runs for its side effect: it enters the three functions as exports of the
// built-in kernel32.dll during static initialisation.
const bool g_registered =
    RegisterBuiltinModule(u"kernel32.dll", {Export("BeginUpdateResourceW", &BeginUpdateResourceW),
                                            Export("UpdateResourceW", &UpdateResourceW),
                                            Export("EndUpdateResourceW", &EndUpdateResourceW)});
}  // namespace
