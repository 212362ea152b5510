/*
 * Checks the COM substitutes through their public calls: apartments, class creation, task memory,
 * strings and variants, and the running object table. One reference-counted object and its factory
 * serve both the class and the object table tests, the first through CoCreateInstance and the
 * second by calling the factory directly. A global count of live objects shows when the last
 * reference has gone, so each of those tests has to bring it back to zero for the next.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "com/BuiltinClasses.h"
#include "objbase.h"
#include "oleauto.h"

namespace
{

// {6B0C3A2E-1F4D-4C5B-9E7A-0D1C2B3A4F50}
DEFINE_GUID(CLSID_TestThing, 0x6B0C3A2E, 0x1F4D, 0x4C5B, 0x9E, 0x7A, 0x0D, 0x1C, 0x2B, 0x3A, 0x4F, 0x50);
// {6B0C3A2E-1F4D-4C5B-9E7A-0D1C2B3A4F51}
DEFINE_GUID(IID_IOther, 0x6B0C3A2E, 0x1F4D, 0x4C5B, 0x9E, 0x7A, 0x0D, 0x1C, 0x2B, 0x3A, 0x4F, 0x51);
// {6B0C3A2E-1F4D-4C5B-9E7A-0D1C2B3A4F52}
DEFINE_GUID(CLSID_Unknown, 0x6B0C3A2E, 0x1F4D, 0x4C5B, 0x9E, 0x7A, 0x0D, 0x1C, 0x2B, 0x3A, 0x4F, 0x52);

class Thing final : public IUnknown
{
public:
    // An object is born with one reference, which belongs to whoever created it.
    explicit Thing(std::atomic<int>* alive) : m_alive(alive) { ++*m_alive; }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override
    {
        if (!IsEqualIID(riid, IID_IUnknown))
        {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        *ppv = this;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_references; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        // The result is kept in a local because the members are gone after the delete.
        const ULONG left = --m_references;
        if (left == 0)
        {
            --*m_alive;
            delete this;
        }
        return left;
    }

private:
    // Private, so that an object can end only through Release and never on the stack.
    ~Thing() = default;
    std::atomic<ULONG> m_references{1};
    std::atomic<int>* m_alive;
};

std::atomic<int> g_things{0};

HRESULT MakeThing(IUnknown*, REFIID iid, void** object)
{
    // The new object holds one reference and a successful query makes it two, so the release
    // leaves one for the caller. When the query fails, the same release takes one to zero and
    // destroys the object.
    Thing* thing = new Thing(&g_things);
    const HRESULT result = thing->QueryInterface(iid, object);
    thing->Release();
    return result;
}

}  // namespace

TEST(ComApartment, CountsPerThreadAndRefusesAnotherModel)
{
    // Apartment state is per thread, so a new thread starts with none and leaves the test runner's
    // own state untouched.
    std::thread(
        []
        {
            IUnknown* object = nullptr;
            // The apartment is checked before the class table, so the missing registration does
            // not show here.
            EXPECT_EQ(CoCreateInstance(CLSID_TestThing, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                       reinterpret_cast<void**>(&object)),
                      CO_E_NOTINITIALIZED);
            EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
            EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
            // The refused call adds nothing: the count is two after the calls above, and two
            // CoUninitialize calls bring it to zero.
            EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
            CoUninitialize();
            CoUninitialize();
            // Fully left: another model is fine now.
            EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
            CoUninitialize();
            CoUninitialize();  // one too many does no harm
        })
        .join();
}

TEST(ComClasses, BuiltinTableAndUnknownClasses)
{
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    winplatform::RegisterBuiltinClass(CLSID_TestThing, MakeThing);

    // A junk value that is not null, so the check below proves that a failed call clears the
    // pointer.
    IUnknown* object = reinterpret_cast<IUnknown*>(0x1);
    EXPECT_EQ(
        CoCreateInstance(CLSID_Unknown, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&object)),
        REGDB_E_CLASSNOTREG);
    EXPECT_EQ(object, nullptr);

    ASSERT_EQ(CoCreateInstance(CLSID_TestThing, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&object)),
              S_OK);
    // One object, not two: the factory has already dropped its own reference.
    EXPECT_EQ(g_things, 1);
    object->Release();
    EXPECT_EQ(g_things, 0);

    EXPECT_EQ(
        CoCreateInstance(CLSID_TestThing, nullptr, CLSCTX_ALL, IID_IOther, reinterpret_cast<void**>(&object)),
        E_NOINTERFACE);
    // The factory did run here, and its object was destroyed when the query failed.
    EXPECT_EQ(g_things, 0);
    // Never dereferenced: the call is refused before the factory sees the outer object.
    IUnknown* outer = reinterpret_cast<IUnknown*>(0x10);
    EXPECT_EQ(
        CoCreateInstance(CLSID_TestThing, outer, CLSCTX_ALL, IID_IOther, reinterpret_cast<void**>(&object)),
        CLASS_E_NOAGGREGATION);
    EXPECT_EQ(CoCreateInstance(CLSID_TestThing, nullptr, CLSCTX_ALL, IID_IUnknown, nullptr), E_POINTER);

    EXPECT_TRUE(winplatform::UnregisterBuiltinClass(CLSID_TestThing));
    EXPECT_EQ(CoCreateInstance(CLSID_TestThing, nullptr, CLSCTX_ALL, IID_IUnknown,
                               reinterpret_cast<void**>(&object)),
              REGDB_E_CLASSNOTREG);
    CoUninitialize();
}

TEST(ComTaskMemory, AllocReallocFree)
{
    auto* block = static_cast<char*>(CoTaskMemAlloc(4));
    ASSERT_NE(block, nullptr);
    // Four bytes take in the terminator, which the string comparison after the move relies on.
    std::memcpy(block, "abc", 4);
    block = static_cast<char*>(CoTaskMemRealloc(block, 4096));
    ASSERT_NE(block, nullptr);
    EXPECT_STREQ(block, "abc");
    // Null here means released, not failed, so the old pointer must not be used or freed again.
    EXPECT_EQ(CoTaskMemRealloc(block, 0), nullptr);  // freed
    void* fresh = CoTaskMemRealloc(nullptr, 8);
    EXPECT_NE(fresh, nullptr);
    CoTaskMemFree(fresh);
    CoTaskMemFree(nullptr);
    void* zero = CoTaskMemAlloc(0);
    EXPECT_NE(zero, nullptr);
    CoTaskMemFree(zero);
    // Half the address range is more than the allocator can supply.
    EXPECT_EQ(CoTaskMemAlloc(static_cast<SIZE_T>(-1) / 2), nullptr);  // failure is null, never a throw
}

TEST(ComBstr, LengthsTerminatorsAndReallocation)
{
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    SysFreeString(nullptr);

    BSTR text = SysAllocString(u"abc");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(SysStringLen(text), 3u);
    // Lengths come in characters or bytes; an OLECHAR has two bytes, so three characters make six.
    EXPECT_EQ(SysStringByteLen(text), 6u);
    EXPECT_EQ(text[3], u'\0');
    DWORD prefix = 0;
    std::memcpy(&prefix, reinterpret_cast<char*>(text) - 4, 4);
    EXPECT_EQ(prefix, 6u);  // the byte length sits right before the text

    const OLECHAR withNul[] = {u'a', u'\0', u'b'};
    // With an explicit length the embedded null is kept as text; a scan for the terminator would
    // have stopped after one character.
    BSTR embedded = SysAllocStringLen(withNul, 3);
    EXPECT_EQ(SysStringLen(embedded), 3u);
    EXPECT_EQ(embedded[2], u'b');
    BSTR blank = SysAllocStringLen(nullptr, 2);
    EXPECT_EQ(blank[0], u'\0');
    EXPECT_EQ(SysStringLen(blank), 2u);
    BSTR bytes = SysAllocStringByteLen("xyz", 3);
    EXPECT_EQ(SysStringByteLen(bytes), 3u);
    // Three bytes hold one whole character; the odd byte is dropped from this count but kept in
    // the byte length.
    EXPECT_EQ(SysStringLen(bytes), 1u);
    EXPECT_EQ(reinterpret_cast<const char*>(bytes)[3], '\0');

    // Reallocating from the string's own text.
    ASSERT_TRUE(SysReAllocStringLen(&text, text + 1, 2));
    // The source pointed into the string being replaced, so its characters had to be read before
    // the old block went away.
    EXPECT_EQ(std::u16string(text), u"bc");
    ASSERT_TRUE(SysReAllocString(&text, u"longer text"));
    EXPECT_EQ(SysStringLen(text), 11u);

    VARIANT source;
    VariantInit(&source);
    EXPECT_EQ(source.vt, VT_EMPTY);
    source.vt = VT_BSTR;
    // The variant takes over the string, so clearing it below frees the text, which is why the
    // final loop leaves it out.
    source.bstrVal = text;
    VARIANT copy;
    VariantInit(&copy);
    ASSERT_EQ(VariantCopy(&copy, &source), S_OK);
    // A copy owns a string of its own; sharing one would free it twice when both variants are
    // cleared.
    EXPECT_NE(copy.bstrVal, source.bstrVal);
    EXPECT_EQ(std::u16string(copy.bstrVal), u"longer text");
    EXPECT_EQ(VariantClear(&copy), S_OK);
    EXPECT_EQ(copy.vt, VT_EMPTY);
    VariantClear(&source);
    for (BSTR b : {embedded, blank, bytes})
    {
        SysFreeString(b);
    }
}

TEST(ComRunningObjectTable, RegisterFindAndRevoke)
{
    IRunningObjectTable* table = nullptr;
    ASSERT_EQ(GetRunningObjectTable(0, &table), S_OK);
    IMoniker* name = nullptr;
    ASSERT_EQ(CreateItemMoniker(u"!", u"Session", &name), S_OK);
    IMoniker* sameName = nullptr;
    // Differs only in case, to show that item names are matched without regard to it.
    CreateItemMoniker(u"!", u"SESSION", &sameName);

    IUnknown* thing = nullptr;
    MakeThing(nullptr, IID_IUnknown, reinterpret_cast<void**>(&thing));
    DWORD cookie = 0;
    ASSERT_EQ(table->Register(0, thing, name, &cookie), S_OK);
    DWORD second = 0;
    // A success code, not an error: the second registration stands beside the first, with its own
    // cookie and its own reference.
    EXPECT_EQ(table->Register(0, thing, name, &second), MK_S_MONIKERALREADYREGISTERED);
    EXPECT_NE(cookie, second);
    thing->Release();  // the table keeps it alive
    EXPECT_EQ(g_things, 1);

    EXPECT_EQ(table->IsRunning(sameName), S_OK);
    IUnknown* found = nullptr;
    ASSERT_EQ(table->GetObject(sameName, &found), S_OK);
    EXPECT_EQ(found, thing);
    // The lookup added a reference for the caller, which has to be given back or the object would
    // outlive both registrations.
    found->Release();

    EXPECT_EQ(table->Revoke(cookie), S_OK);
    EXPECT_EQ(table->Revoke(cookie), E_INVALIDARG);
    // The name is still found through the second registration.
    EXPECT_EQ(table->IsRunning(name), S_OK);
    EXPECT_EQ(table->Revoke(second), S_OK);
    EXPECT_EQ(g_things, 0);
    EXPECT_EQ(table->IsRunning(name), S_FALSE);
    EXPECT_EQ(table->GetObject(name, &found), MK_E_UNAVAILABLE);
    // The pointer still held the destroyed object's address from the earlier lookup, so null shows
    // that the failed call cleared it.
    EXPECT_EQ(found, nullptr);

    name->Release();
    sameName->Release();
    table->Release();
}
