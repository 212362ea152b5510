/*
 * Loads modules on first use, finds their exports by name and turns C++ values into host blocks
 * and back, so callers can reach the library through plain function types. Module handles sit in
 * function-local statics that later lookups share. Host strings and arrays come from the
 * run-time's allocator, are passed to an export and are then released with Free, while object
 * references are closed through the library with CloseRef. A StoreSession joins these steps: it
 * opens a storage, connects it to a file and finds the root, and its user closes references before
 * the storage.
 */
#pragma once
// The library as a Graphon host sees it: the run-time stand-in loaded, the engine's folder in the
// registry, gvStorage loaded by LoadLibraryW and reached through GetProcAddress. Helpers make and
// read host strings and arrays through the run-time's own services.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "GvStorageBlocks.h"
#include "files/PathMapping.h"
#include "windows.h"

namespace gvtest
{

using graphon::HostHandle;

inline HMODULE Rode()
{
    // Set by the first call and kept, so later lookups share one module and nothing here unloads
    // it.
    static HMODULE rode = LoadLibraryW(winplatform::WindowsPathFor(ZT_TEST_RODE).c_str());
    return rode;
}

// The cast is unchecked, so Fn must match the signature of the named service.
template <class Fn>
Fn* RodeService(const char* name)
{
    return reinterpret_cast<Fn*>(reinterpret_cast<void*>(GetProcAddress(Rode(), name)));
}

inline HostHandle NewString(std::string_view text)
{
    HostHandle const handle = RodeService<graphon::AllocHostHandleZeroedFn>("AllocHostHandleZeroed")(
        text.size() + graphon::kStringExtraBytes);
    // The count is in bytes and comes from the view, so embedded zero bytes are kept. Bytes past
    // the text stay zero from the allocation.
    graphon::WriteCount(*handle, static_cast<graphon::HostCount>(text.size()));
    std::memcpy(*handle + graphon::kStringBytesOffset, text.data(), text.size());
    return handle;
}

inline HostHandle NewBlock(size_t size)
{
    return RodeService<graphon::AllocHostHandleZeroedFn>("AllocHostHandleZeroed")(size);
}

// Null is answered here, before the run-time is asked.
inline bool Live(HostHandle handle)
{
    return handle && RodeService<graphon::CheckHostHandleFn>("CheckHostHandle")(handle) == graphon::kHostOk;
}

inline void Free(HostHandle handle)
{
    RodeService<graphon::FreeHostHandleFn>("FreeHostHandle")(handle);
}

// The text is copied, so the result outlives the handle. A dead handle gives a marker that stands
// out in a failed comparison and is not dereferenced.
inline std::string Text(HostHandle handle)
{
    return Live(handle) ? std::string(graphon::StringText(*handle)) : std::string("<invalid>");
}

// A typed host array of values.
template <class T>
HostHandle NewArray(const std::vector<T>& values)
{
    // Asks room for one element more than the count, and the spare stays zero. Three doubles ask
    // for four elements, store a count of 3 and copy 24 bytes.
    HostHandle const array = NewBlock(graphon::ArrayBytes(values.size() + 1, sizeof(T)));
    graphon::WriteCount(*array, static_cast<graphon::HostCount>(values.size()));
    if (!values.empty())
    {
        std::memcpy(*array + graphon::kArrayElementsOffset, values.data(), values.size() * sizeof(T));
    }
    return array;
}

// The elements are the string handles themselves, so each text is an allocation of its own beside
// the array block.
inline HostHandle NewStringArray(const std::vector<std::string>& texts)
{
    std::vector<HostHandle> handles;
    for (const std::string& text : texts)
    {
        handles.push_back(NewString(text));
    }
    return NewArray(handles);
}

// Copies the elements out, so the array can be freed afterwards. A null or dead array reads as
// empty.
template <class T>
std::vector<T> ArrayValues(HostHandle array)
{
    if (!Live(array))
    {
        return {};
    }
    const graphon::HostCount count = graphon::ReadCount(*array);
    // A negative count is taken as zero, since the cast to size_t would turn it into a huge size.
    std::vector<T> values(static_cast<size_t>(count > 0 ? count : 0));
    if (!values.empty())
    {
        std::memcpy(values.data(), *array + graphon::kArrayElementsOffset, values.size() * sizeof(T));
    }
    return values;
}

// A dead element becomes "<invalid>" and keeps its place, so positions still match the array.
inline std::vector<std::string> ArrayTexts(HostHandle array)
{
    std::vector<std::string> texts;
    for (HostHandle element : ArrayValues<HostHandle>(array))
    {
        texts.push_back(Text(element));
    }
    return texts;
}

inline std::u16string EngineFolder()
{
    return winplatform::WindowsPathFor(ZT_TEST_QRSEX_DIR);
}

// HKLM "Software\Velmora\Common\QRS" "binDir"; null removes the value.
inline void SetBinDir(const char16_t* folder)
{
    HKEY key = nullptr;
    // On failure ASSERT_EQ returns from this void function, so the key is not used unless it was
    // opened.
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Velmora\\Common\\QRS", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    if (folder)
    {
        const std::u16string value(folder);
        // The size is in bytes and includes the terminator: a folder of 4 characters gives (4 + 1)
        // * 2 = 10.
        RegSetValueExW(key, u"binDir", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * sizeof(char16_t)));
    }
    else
    {
        RegDeleteValueW(key, u"binDir");
    }
    RegCloseKey(key);
}

struct EngineCounts
{
    int init = 0, cleanup = 0, loads = 0;
};

// Without the variable the counts are all zero. Parsing stops at the first mismatch, so "2,1"
// gives init 2, cleanup 1 and loads 0.
inline EngineCounts Counts()
{
    EngineCounts counts;
    if (const char* text = std::getenv("QRSEX_COUNTS"))
    {
        std::sscanf(text, "%d,%d,%d", &counts.init, &counts.cleanup, &counts.loads);
    }
    return counts;
}

// Asks by full path and does not load the module, so the check leaves the engine's state as it
// was.
inline bool EngineLoaded()
{
    std::u16string path = EngineFolder() + u"\\qrsex.dll";
    return GetModuleHandleW(path.c_str()) != nullptr;
}

// The library, loaded once per test program.
class Library
{
public:
    static HMODULE Module()
    {
        static HMODULE module = []
        {
            // The run-time is loaded before the library, whichever export a test asks for first.
            Rode();
            return LoadLibraryW(winplatform::WindowsPathFor(ZT_TEST_GVSTORAGE).c_str());
        }();
        return module;
    }

    template <class Fn>
    static Fn* Export(const char* name)
    {
        return reinterpret_cast<Fn*>(reinterpret_cast<void*>(GetProcAddress(Module(), name)));
    }
};

// Export types.
using StatusFn = int32_t();
using OpenStorageFn = int32_t(void*, HostHandle*);
using CloseFn = int32_t(HostHandle);
using ConnectFn = int32_t(HostHandle, HostHandle, HostHandle, int32_t, int32_t, int32_t, HostHandle*);
using ErrTextFn = int32_t(HostHandle, HostHandle*);
using QueryFn = int32_t(HostHandle, HostHandle, HostHandle*, HostHandle*);
using PropsFn = int32_t(HostHandle, void*, uint32_t, void*);
using CreateChildFn = int32_t(HostHandle, HostHandle, HostHandle*, HostHandle, HostHandle*);
using ChannelFn = int32_t(HostHandle, HostHandle, HostHandle*, int32_t, HostHandle*);
template <class V>
using GetValueFn = int32_t(HostHandle, HostHandle, V*, HostHandle*);
// The value goes by address. For strings V is HostHandle, so the export receives the address of a
// handle.
template <class V>
using SetValueFn = int32_t(HostHandle, HostHandle, const V*, int32_t, HostHandle*);
using GetArrayFn = int32_t(HostHandle, HostHandle, HostHandle*, uint32_t*, uint32_t*, HostHandle*);
using SetArrayFn = int32_t(HostHandle, HostHandle, HostHandle, const int32_t*, int32_t, uint32_t*,
                           HostHandle*);
using GetChannelFn = int32_t(HostHandle, HostHandle*, uint32_t*, uint32_t*, HostHandle*);
using SetChannelFn = int32_t(HostHandle, HostHandle, const int32_t*, int32_t, uint32_t*, HostHandle*);

// A store file in a temporary folder, opened through the library: the storage reference, the
// root (first object of "/#ybk_root") and helpers for the common calls.
class StoreSession
{
public:
    // A failed connect is kept in connectStatus and not reported as a test failure, so refusals
    // can be tested; root then stays null.
    StoreSession(const std::u16string& file, const char* storeType, int32_t flag = 0)
    {
        EXPECT_EQ(Library::Export<OpenStorageFn>("OpenStorage")(nullptr, &storage), 0);
        const std::string narrow(file.begin(), file.end());
        HostHandle const location = NewString(narrow);
        HostHandle const type = NewString(storeType);
        connectStatus =
            Library::Export<ConnectFn>("StorageConnect")(storage, location, type, flag, 0, 0, &errText);
        Free(location);
        Free(type);
        if (connectStatus == 0)
        {
            root = QueryFirst("/#ybk_root");
        }
    }

    HostHandle QueryFirst(const char* query)
    {
        HostHandle text = NewString(query);
        HostHandle found = nullptr;
        EXPECT_EQ(Library::Export<QueryFn>("StorageQuery")(storage, text, &found, &errText), 0);
        Free(text);
        // The handles are copied out before the array block that holds them is freed.
        const std::vector<HostHandle> refs = ArrayValues<HostHandle>(found);
        Free(found);
        return refs.empty() ? nullptr : refs[0];
    }

    // With status given, the result goes to the caller and nothing is expected of it; without it,
    // anything but 0 fails the test. The caller closes the returned reference.
    HostHandle CreateChild(HostHandle parent, const char* relation, const char* type,
                           int32_t* status = nullptr)
    {
        HostHandle rel = NewString(relation);
        HostHandle typeName = NewString(type);
        HostHandle child = nullptr;
        const int32_t result =
            Library::Export<CreateChildFn>("DataObjCreateChild")(parent, rel, &child, typeName, &errText);
        if (status)
        {
            *status = result;
        }
        else
        {
            EXPECT_EQ(result, 0);
        }
        Free(rel);
        Free(typeName);
        return child;
    }

    HostHandle Channel(HostHandle group, const char* name, int32_t getExisting = 0)
    {
        HostHandle text = NewString(name);
        HostHandle channel = nullptr;
        EXPECT_EQ(Library::Export<ChannelFn>("DataObjCreateOrGetChannel")(group, text, &channel, getExisting,
                                                                          &errText),
                  0);
        Free(text);
        return channel;
    }

    int32_t SetName(HostHandle object, const char* name)
    {
        HostHandle property = NewString("name");
        HostHandle value = NewString(name);
        const int32_t status = Library::Export<SetValueFn<HostHandle>>("DataObjSetStringValue")(
            object, property, &value, 0, &errText);
        Free(property);
        Free(value);
        return status;
    }

    int32_t Commit() { return Library::Export<ErrTextFn>("StorageCommitTransaction")(storage, &errText); }
    void Close() { Library::Export<CloseFn>("CloseStorage")(storage); }

    HostHandle storage = nullptr;
    HostHandle root = nullptr;
    // One slot passed to each call that reports text, so a later call may replace what an earlier
    // one left.
    HostHandle errText = nullptr;
    int32_t connectStatus = -1;
};

inline void CloseRef(HostHandle ref)
{
    Library::Export<CloseFn>("CloseDataObj")(ref);
}

inline int32_t RefCount()
{
    return Library::Export<StatusFn>("getQrsRefCount")();
}

}  // namespace gvtest
