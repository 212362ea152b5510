// Finding, loading and enumerating the resources of a module.
#include <vector>

#include "modules/BuiltinModules.h"
#include "resources/ResourceDirectory.h"
#include "windows.h"

namespace winplatform
{
namespace
{

// The handle is the address of the entry inside the module's directory. The shared pointer held
// here ends with the call, so the handle stays usable only while something else keeps that
// directory.
HRSRC Find(HMODULE module, LPCWSTR type, LPCWSTR name, std::optional<WORD> language)
{
    const auto typeName = ResourceName::FromApi(type);
    const auto resourceName = ResourceName::FromApi(name);
    if (!typeName || !resourceName)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    DWORD error = 0;
    const auto directory = ResourcesOf(module, &error);
    // One error variable serves both steps: without a directory it keeps the code from
    // ResourcesOf, otherwise the one from FindResourceEntry.
    const ResourceEntry* entry =
        directory ? FindResourceEntry(*directory, *typeName, *resourceName, language, &error) : nullptr;
    if (!entry)
    {
        SetLastError(error);
        return nullptr;
    }
    return reinterpret_cast<HRSRC>(const_cast<ResourceEntry*>(entry));
}

// The entry behind a resource handle of that module; null with the last error set otherwise.
const ResourceEntry* EntryOf(HMODULE module, HRSRC resource,
                             std::shared_ptr<const ResourceDirectory>& directory)
{
    DWORD error = 0;
    // The directory goes back to the caller through the reference, which keeps the entry alive
    // while the caller reads it.
    directory = ResourcesOf(module, &error);
    const auto* entry = reinterpret_cast<const ResourceEntry*>(resource);
    // The handle is still just a number here; it is put to Owns before this function or its
    // callers read through it.
    if (!directory || !directory->Owns(entry))
    {
        SetLastError(directory ? ERROR_RESOURCE_DATA_NOT_FOUND : error);
        return nullptr;
    }
    return entry;
}

// The LPCWSTR handed to an enumeration callback for a name: an id, or the text (kept alive by
// the caller's vector for the duration of the call).
LPWSTR ApiName(const ResourceName& name, std::u16string& storage)
{
    // An id travels inside the pointer value itself. A text is copied because the callback gets a
    // writable pointer, and its changes must not reach the directory.
    if (name.IsId())
    {
        return MAKEINTRESOURCEW(name.id);
    }
    storage = name.text;
    return storage.data();
}

}  // namespace
}  // namespace winplatform

using namespace winplatform;

HRSRC WINAPI FindResourceW(HMODULE hModule, LPCWSTR lpName, LPCWSTR lpType)
{
    // FindResourceW takes the name before the type, while FindResourceExW and Find take the type
    // first. Both are pointers of the same type, so the compiler would not notice a swap.
    return Find(hModule, lpType, lpName, std::nullopt);
}

HRSRC WINAPI FindResourceExW(HMODULE hModule, LPCWSTR lpType, LPCWSTR lpName, WORD wLanguage)
{
    // The neutral language asks for the search order, as FindResourceW does.
    return Find(hModule, lpType, lpName, wLanguage == 0 ? std::nullopt : std::optional<WORD>(wLanguage));
}

HGLOBAL WINAPI LoadResource(HMODULE hModule, HRSRC hResInfo)
{
    std::shared_ptr<const ResourceDirectory> directory;
    const ResourceEntry* entry = EntryOf(hModule, hResInfo, directory);
    // The HGLOBAL is the address of the resource bytes, not a memory handle.
    return entry ? const_cast<BYTE*>(directory->Data(*entry)) : nullptr;
}

LPVOID WINAPI LockResource(HGLOBAL hResData)
{
    // LoadResource has already given the address of the data, so there is nothing to lock, and a
    // null passes through.
    return hResData;
}

DWORD WINAPI SizeofResource(HMODULE hModule, HRSRC hResInfo)
{
    std::shared_ptr<const ResourceDirectory> directory;
    const ResourceEntry* entry = EntryOf(hModule, hResInfo, directory);
    // Zero can also be the true size of an empty resource; a failure is told apart by the last
    // error that EntryOf sets.
    return entry ? entry->size : 0;
}

BOOL WINAPI FreeResource(HGLOBAL)
{
    return FALSE;  // as on Windows: resources live as long as their module
}

BOOL WINAPI EnumResourceTypesW(HMODULE hModule, ENUMRESTYPEPROCW lpEnumFunc, LONG_PTR lParam)
{
    DWORD error = 0;
    const auto directory = ResourcesOf(hModule, &error);
    if (!directory || directory->entries.empty() || !lpEnumFunc)
    {
        // A missing callback is reported first, then a directory that could not be had, then one
        // without entries.
        SetLastError(!lpEnumFunc ? ERROR_INVALID_PARAMETER
                     : directory ? ERROR_RESOURCE_DATA_NOT_FOUND
                                 : error);
        return FALSE;
    }
    const ResourceName* previous = nullptr;
    std::u16string storage;
    for (const ResourceEntry& entry : directory->entries)
    {
        // Comparing with the previous entry reports a type once, provided that entries of the same
        // type lie next to each other in the directory.
        if (previous && *previous == entry.type)
        {
            continue;
        }
        previous = &entry.type;
        if (!lpEnumFunc(hModule, ApiName(entry.type, storage), lParam))
        {
            SetLastError(ERROR_RESOURCE_ENUM_USER_STOP);
            return FALSE;
        }
    }
    return TRUE;
}

BOOL WINAPI EnumResourceNamesW(HMODULE hModule, LPCWSTR lpType, ENUMRESNAMEPROCW lpEnumFunc, LONG_PTR lParam)
{
    const auto type = ResourceName::FromApi(lpType);
    DWORD error = 0;
    const auto directory = ResourcesOf(hModule, &error);
    if (!type || !lpEnumFunc || !directory)
    {
        // Here a failure to get the directory comes before bad parameters, the other way round
        // from EnumResourceTypesW.
        SetLastError(directory ? ERROR_INVALID_PARAMETER : error);
        return FALSE;
    }
    bool any = false;
    const ResourceName* previous = nullptr;
    std::u16string storage;
    for (const ResourceEntry& entry : directory->entries)
    {
        // Entries of one name in several languages give one callback: names 1, 1, 2 in languages
        // 1031, 1033, 1031 are reported as 1 and 2.
        if (!(entry.type == *type) || (previous && *previous == entry.name))
        {
            continue;
        }
        any = true;
        previous = &entry.name;
        if (!lpEnumFunc(hModule, lpType, ApiName(entry.name, storage), lParam))
        {
            SetLastError(ERROR_RESOURCE_ENUM_USER_STOP);
            return FALSE;
        }
    }
    // No match has two causes: a module without resources, or one that lacks this type.
    if (!any)
    {
        SetLastError(directory->entries.empty() ? ERROR_RESOURCE_DATA_NOT_FOUND
                                                : ERROR_RESOURCE_TYPE_NOT_FOUND);
        return FALSE;
    }
    return TRUE;
}

BOOL WINAPI EnumResourceLanguagesW(HMODULE hModule, LPCWSTR lpType, LPCWSTR lpName,
                                   ENUMRESLANGPROCW lpEnumFunc, LONG_PTR lParam)
{
    const auto type = ResourceName::FromApi(lpType);
    const auto name = ResourceName::FromApi(lpName);
    DWORD error = 0;
    const auto directory = ResourcesOf(hModule, &error);
    if (!type || !name || !lpEnumFunc || !directory)
    {
        SetLastError(directory ? ERROR_INVALID_PARAMETER : error);
        return FALSE;
    }
    // The entry found is not used. The call supplies the error that says whether the type or the
    // name is missing, and no language is given because any will do.
    if (!FindResourceEntry(*directory, *type, *name, std::nullopt, &error))
    {
        SetLastError(error);
        return FALSE;
    }
    for (const ResourceEntry& entry : directory->entries)
    {
        // The callback stands last in the condition, so it runs just for entries that match both
        // type and name.
        if (entry.type == *type && entry.name == *name &&
            !lpEnumFunc(hModule, lpType, lpName, entry.language, lParam))
        {
            SetLastError(ERROR_RESOURCE_ENUM_USER_STOP);
            return FALSE;
        }
    }
    return TRUE;
}

namespace
{
// The constant exists for its initialiser, which registers the functions by name during static
// initialisation.
const bool g_registered = RegisterBuiltinModule(
    u"kernel32.dll",
    {Export("FindResourceW", &FindResourceW), Export("FindResourceExW", &FindResourceExW),
     Export("LoadResource", &LoadResource), Export("LockResource", &LockResource),
     Export("SizeofResource", &SizeofResource), Export("FreeResource", &FreeResource),
     Export("EnumResourceTypesW", &EnumResourceTypesW), Export("EnumResourceNamesW", &EnumResourceNamesW),
     Export("EnumResourceLanguagesW", &EnumResourceLanguagesW)});
}  // namespace
