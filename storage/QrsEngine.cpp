/*
 * Loads the engine DLL at run time, keeps its five entry points in one shared binding, and offers
 * wrappers through which other code reaches them. Loads are counted: the first one finds the
 * module and resolves the entries, and the unload that brings the count back to zero clears them
 * and frees the module. InitQrsEngine pairs with ReleaseQrsEngine, and LoadQrsEngine with
 * UnloadQrsEngine. The CallQrs wrappers turn a missing entry or a non-zero engine code into an
 * exception. Helpers for registry folders, instance types and text comparison stand beside this
 * and do not touch the binding.
 */
#include "QrsEngine.h"

#include "windows.h"

namespace gvstorage
{
namespace
{

using zt::qrs::Exception;

// Changed only under the library lock.
struct QrsEngineBinding
{
    HMODULE module = nullptr;
    // Counts load calls, not successes, so a non-zero count can stand beside a null module.
    int32_t loadCount = 0;
    zt::qrs::InitFn* init = nullptr;
    zt::qrs::CleanupFn* cleanup = nullptr;
    zt::qrs::GetEnvironmentFn* getEnvironment = nullptr;
    zt::qrs::CreateContainerFn* createContainer = nullptr;
    zt::qrs::CreateInstListFn* createInstList = nullptr;
} g_engine;

template <class Fn>
Fn* Entry(const char* name)
{
    // GetProcAddress gives null for a name the module does not export, so a missing entry stays
    // null in the binding and is caught later by LoadQrsEngine or CallEntry.
    return reinterpret_cast<Fn*>(reinterpret_cast<void*>(GetProcAddress(g_engine.module, name)));
}

[[noreturn]] void NotInitialized()
{
    throw Exception(zt::qrs::kNotInitialized, u"qrs not correctly initialized");
}

// Calls an engine entry that reports through a trailing code: a non-zero code is thrown.
template <class Fn, class... Args>
auto CallEntry(Fn* entry, Args... args)
{
    if (!entry)
    {
        NotInitialized();
    }
    int32_t code = 0;
    // The code is appended after the caller's arguments, so Args must match the entry's other
    // parameters in order. When the code is non-zero the result is dropped unreleased.
    auto* const result = entry(args..., &code);
    if (code != 0)
    {
        throw Exception(code);
    }
    return result;
}

HMODULE LoadEngineModule()
{
    const std::optional<zt::hvx::DLLWString> folder =
        ReadRegistryFolder(u"Software\\Velmora\\Common\\QRS", u"binDir");
    if (!folder)
    {
        // No installation recorded: the system's search, without the current folder.
        return LoadLibraryExW(u"qrsex.dll", nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    }
    if (folder->empty())
    {
        // An empty folder would name the drive root; there is no engine to load.
        return nullptr;
    }
    const zt::hvx::DLLWString path = *folder + u"qrsex.dll";
    // With this flag Windows looks for the DLL's own dependencies in the DLL's folder first, which
    // needs an absolute path.
    return LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

}  // namespace

std::optional<zt::hvx::DLLWString> ReadRegistryFolder(const char16_t* subKey, const char16_t* valueName)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, subKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
    {
        return std::nullopt;
    }
    static constexpr DWORD kChars = 2000;
    char16_t buffer[kChars] = {};
    // The size is in bytes, so at most 1000 of the 2000 elements are filled. The zeroed rest ends
    // the text even when the registry data was stored without a null.
    DWORD bytes = kChars;  // at most 2000 bytes of data
    DWORD type = 0;
    const LSTATUS status =
        RegQueryValueExW(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &bytes);
    RegCloseKey(key);
    if (status == ERROR_FILE_NOT_FOUND)
    {
        return std::nullopt;
    }
    // A value longer than 2000 bytes ends here too, with ERROR_MORE_DATA. The empty result keeps
    // LoadEngineModule from falling back to the system search, which only nullopt allows.
    if (status != ERROR_SUCCESS)
    {
        return zt::hvx::DLLWString();  // unreadable: no folder to load from
    }
    buffer[kChars - 1] = 0;
    zt::hvx::DLLWString folder(buffer);
    if (folder.empty())
    {
        return folder;
    }
    if (folder[folder.length() - 1] != u'\\')
    {
        folder += u"\\";
    }
    return folder;
}

bool LoadQrsEngine()
{
    // Only a count of zero tries the module. After a failed first load the count is 1, so a second
    // call makes it 2 and reports false without trying again; two unloads are needed before a
    // retry.
    if (g_engine.loadCount == 0)
    {
        g_engine.module = LoadEngineModule();
        if (g_engine.module)
        {
            g_engine.init = Entry<zt::qrs::InitFn>("Init");
            g_engine.cleanup = Entry<zt::qrs::CleanupFn>("Cleanup");
            g_engine.getEnvironment = Entry<zt::qrs::GetEnvironmentFn>("qrsGetEnvironment");
            g_engine.createContainer = Entry<zt::qrs::CreateContainerFn>("qrsCreateContainer");
            g_engine.createInstList = Entry<zt::qrs::CreateInstListFn>("qrsCreateInstList");
        }
    }
    ++g_engine.loadCount;
    // A module lacking one entry reports false yet stays loaded, so a caller still owes the
    // matching unload after a false result.
    return g_engine.init && g_engine.cleanup && g_engine.getEnvironment && g_engine.createContainer &&
           g_engine.createInstList;
}

bool InitQrsEngine()
{
    const bool loaded = LoadQrsEngine();
    if (loaded)
    {
        // Runs on each successful call, not just the first load.
        g_engine.init();
    }
    return loaded;
}

void ReleaseQrsEngine()
{
    if (g_engine.cleanup)
    {
        // Must come before the unload, which may null this pointer and free the code it points to.
        g_engine.cleanup();
    }
    UnloadQrsEngine();
}

void UnloadQrsEngine()
{
    if (g_engine.loadCount > 0)
    {
        --g_engine.loadCount;
    }
    if (g_engine.loadCount == 0 && g_engine.module)
    {
        // With the entries nulled, a later CallEntry throws kNotInitialized instead of jumping
        // into an unmapped module.
        g_engine.init = nullptr;
        g_engine.cleanup = nullptr;
        g_engine.getEnvironment = nullptr;
        g_engine.createContainer = nullptr;
        g_engine.createInstList = nullptr;
        FreeLibrary(g_engine.module);
        g_engine.module = nullptr;
    }
}

zt::qrs::IQrsEnvironment* CallQrsGetEnvironment(int32_t selector, const char16_t* name, uint32_t version)
{
    return CallEntry(g_engine.getEnvironment, selector, name, version);
}

zt::qrs::IQrsValues* CallQrsCreateContainer()
{
    return CallEntry(g_engine.createContainer);
}

zt::qrs::IQrsInstList* CallQrsCreateInstList()
{
    return CallEntry(g_engine.createInstList);
}

zt::qrs::IQrsInstanceAccess* QueryInstanceAccess(IUnknown* object)
{
    if (!object)
    {
        return nullptr;
    }
    void* access = nullptr;
    // The result code is not read: access starts null and stays null when the interface is not
    // supported. On success the caller owns the reference QueryInterface added.
    object->QueryInterface(zt::qrs::IID_IQrsInstanceAccess, &access);
    return static_cast<zt::qrs::IQrsInstanceAccess*>(access);
}

bool ObjectIsOfType(zt::qrs::IQrsInstance* instance, const char16_t* typeName)
{
    try
    {
        Held<zt::qrs::IQrsStore> store(instance->Store());
        Held<zt::qrs::IQrsTypeCatalogue> catalogue(store->TypeCatalogue());
        Held<zt::qrs::IQrsType> type(catalogue->TypeByName(typeName));
        // The holders release type, catalogue and store in that order, also when a call throws on
        // the way.
        return instance->IsOfType(type.get());
    }
    catch (const Exception&)
    {
        return false;
    }
}

zt::hvx::DLLWString StoreTypeOf(zt::qrs::IQrsInstance* instance)
{
    Held<zt::qrs::IQrsStore> store(instance->Store());
    return zt::hvx::DLLWString(store->TypeName().c_str());
}

namespace
{

// The user locale's case-blind order of two texts (-1 for a length: up to the null) as -1, 0 or 1;
// a comparison that fails counts as equal.
int CompareInUserLocale(const char16_t* a, int aLength, const char16_t* b, int bLength)
{
    switch (CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a, aLength, b, bLength))
    {
        case CSTR_LESS_THAN:
            return -1;
        case CSTR_GREATER_THAN:
            return 1;
        default:
            return 0;
    }
}

}  // namespace

int CompareIgnoreCase(const char16_t* a, const char16_t* b)
{
    return CompareInUserLocale(a, -1, b, -1);
}

int CompareRangesIgnoreCase(const char16_t* a, const char16_t* aEnd, const char16_t* b, const char16_t* bEnd)
{
    return CompareInUserLocale(a, static_cast<int>(aEnd - a), b, static_cast<int>(bEnd - b));
}

int CompareExact(const char16_t* a, const char16_t* b)
{
    for (;; ++a, ++b)
    {
        // Compares code units, with no locale or case folding. The terminator takes part, so "ab"
        // against "abc" meets 0 against 'c' and gives -1.
        if (*a != *b)
        {
            return *a < *b ? -1 : 1;
        }
        if (!*a)
        {
            return 0;
        }
    }
}

int CompareRangesExact(const char16_t* a, const char16_t* aEnd, const char16_t* b, const char16_t* bEnd)
{
    for (; a != aEnd && b != bEnd; ++a, ++b)
    {
        if (*a != *b)
        {
            return *a < *b ? -1 : 1;
        }
    }
    // With one range used up, the length difference decides, so the result is not limited to -1, 0
    // and 1: "ab" against "abcd" gives -2. Callers should test the sign.
    return static_cast<int>((aEnd - a) - (bEnd - b));
}

bool IsUniqueNameStore(const zt::hvx::DLLWString& storeType)
{
    return CompareIgnoreCase(storeType.c_str(), u"YBKS") == 0 ||
           CompareIgnoreCase(storeType.c_str(), u"YBKS_1_0") == 0;
}

}  // namespace gvstorage
