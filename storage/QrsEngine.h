#pragma once
// The storage engine qrsex.dll, loaded at run time from the folder its installation records, and
// the holders of its interfaces.
#include <cstdint>
#include <optional>
#include <utility>

#include "DLLString.h"
#include "qrsex.h"

namespace gvstorage
{

// A folder value under HKLM with one trailing backslash; nullopt when the key or value is missing,
// an empty text when the value is empty or cannot be read.
std::optional<zt::hvx::DLLWString> ReadRegistryFolder(const char16_t* subKey, const char16_t* valueName);

// Every call counts a load, also a failed one; true when all five entry points are there.
bool LoadQrsEngine();
// Loads and, when the engine is complete, calls its Init.
bool InitQrsEngine();
// Cleanup when present, then UnloadQrsEngine.
void ReleaseQrsEngine();
void UnloadQrsEngine();

// Entry points; a missing one raises -1006, a code the engine reports raises that code.
zt::qrs::IQrsEnvironment* CallQrsGetEnvironment(int32_t selector, const char16_t* name, uint32_t version);
zt::qrs::IQrsValues* CallQrsCreateContainer();
zt::qrs::IQrsInstList* CallQrsCreateInstList();

// One engine interface; a new pointer releases the one held, copies add a reference.
template <class T>
class Held
{
public:
    Held() = default;
    explicit Held(T* pointer) : m_pointer(pointer) {}
    Held(const Held& other) : m_pointer(other.m_pointer)
    {
        if (m_pointer)
        {
            m_pointer->AddRef();
        }
    }
    Held& operator=(const Held&) = delete;
    Held& operator=(T* pointer)
    {
        if (m_pointer)
        {
            m_pointer->Release();
        }
        m_pointer = pointer;
        return *this;
    }
    ~Held()
    {
        if (m_pointer)
        {
            m_pointer->Release();
        }
    }

    T* operator->() const { return m_pointer; }
    T* get() const { return m_pointer; }
    explicit operator bool() const { return m_pointer != nullptr; }
    T* Detach() { return std::exchange(m_pointer, nullptr); }

private:
    T* m_pointer = nullptr;
};

// The instance-access interface of an object or store; null for null.
zt::qrs::IQrsInstanceAccess* QueryInstanceAccess(IUnknown* object);

// Whether an instance is of a type (or a subtype) of its store; any engine failure is false.
bool ObjectIsOfType(zt::qrs::IQrsInstance* instance, const char16_t* typeName);

// The type name of the store holding an instance.
zt::hvx::DLLWString StoreTypeOf(zt::qrs::IQrsInstance* instance);

// Comparisons of wide text in the user's default locale.
int CompareIgnoreCase(const char16_t* a, const char16_t* b);
int CompareRangesIgnoreCase(const char16_t* a, const char16_t* aEnd, const char16_t* b, const char16_t* bEnd);
int CompareExact(const char16_t* a, const char16_t* b);
int CompareRangesExact(const char16_t* a, const char16_t* aEnd, const char16_t* b, const char16_t* bEnd);
// "YBKS" or "YBKS_1_0", any case: stores that keep child names unique.
bool IsUniqueNameStore(const zt::hvx::DLLWString& storeType);

}  // namespace gvstorage
