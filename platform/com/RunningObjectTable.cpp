// The running object table of this process, item and file monikers, and bind contexts.
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "objbase.h"

namespace
{

// Reference counting shared by the small objects below.
template <class Interface>
class RefCounted : public Interface
{
public:
    // Knows just IUnknown and the one interface the derived class names through InterfaceId.
    // Success hands the caller a reference of its own; a refusal nulls *ppv.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
        {
            return E_POINTER;
        }
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, InterfaceId()))
        {
            *ppv = static_cast<Interface*>(this);
            this->AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_references; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        // Kept in a local because the member is gone after `delete this`.
        const ULONG left = --m_references;
        if (left == 0)
        {
            delete this;
        }
        return left;
    }

protected:
    // Virtual so that `delete this` in Release runs the derived class's destructor too.
    virtual ~RefCounted() = default;
    virtual const IID& InterfaceId() const = 0;

private:
    // Starts at one, the creator's reference, which is why the Create functions below hand out new
    // objects without AddRef.
    std::atomic<ULONG> m_references{1};
};

// Folds ASCII letters only. Other letters keep their case, so names differing in an accented
// letter's case stay different.
std::u16string Folded(std::u16string text)
{
    for (char16_t& c : text)
    {
        if (c >= u'a' && c <= u'z')
        {
            c = static_cast<char16_t>(c - u'a' + u'A');
        }
    }
    return text;
}

// Item and file monikers: a name, compared without regard to case as Windows compares them.
class NameMoniker final : public RefCounted<IMoniker>
{
public:
    // m_key is folded from m_name, not from the moved-from parameter. This relies on m_name being
    // declared before m_key, since members are initialised in that order.
    explicit NameMoniker(std::u16string name) : m_name(std::move(name)), m_key(Folded(m_name)) {}

    const std::u16string& Key() const { return m_key; }

    // Compares through the other moniker's display name, so it works with any IMoniker and not
    // just this class. S_FALSE is a success code: callers must test for S_OK, not SUCCEEDED.
    HRESULT STDMETHODCALLTYPE IsEqual(IMoniker* other) override
    {
        if (!other)
        {
            return E_INVALIDARG;
        }
        LPOLESTR name = nullptr;
        if (FAILED(other->GetDisplayName(nullptr, nullptr, &name)))
        {
            return S_FALSE;
        }
        const bool same = Folded(name) == m_key;
        CoTaskMemFree(name);
        return same ? S_OK : S_FALSE;
    }

    // Hashes the folded key, so names that IsEqual matches hash alike: "ab" and "AB" both give 65
    // * 31 + 66 = 2081. Long names simply wrap in the unsigned DWORD.
    HRESULT STDMETHODCALLTYPE Hash(DWORD* hash) override
    {
        if (!hash)
        {
            return E_POINTER;
        }
        DWORD value = 0;
        for (const char16_t c : m_key)
        {
            value = value * 31 + c;
        }
        *hash = value;
        return S_OK;
    }

    // Returns the name in its original case, in memory the caller must free with CoTaskMemFree.
    // The size counts the terminator: 3 characters take 8 bytes.
    HRESULT STDMETHODCALLTYPE GetDisplayName(IBindCtx*, IMoniker*, LPOLESTR* name) override
    {
        if (!name)
        {
            return E_POINTER;
        }
        const size_t bytes = (m_name.size() + 1) * sizeof(OLECHAR);
        *name = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
        if (!*name)
        {
            return E_OUTOFMEMORY;
        }
        std::memcpy(*name, m_name.c_str(), bytes);
        return S_OK;
    }

private:
    const IID& InterfaceId() const override { return IID_IMoniker; }

    std::u16string m_name;
    std::u16string m_key;
};

// The table holds a reference to each registered object and moniker until Revoke.
class RunningObjectTable final : public RefCounted<IRunningObjectTable>
{
public:
    // A name may be registered more than once. Each registration gets its own entry and cookie,
    // and a repeat is told by a success code, so the caller must still revoke it.
    HRESULT STDMETHODCALLTYPE Register(DWORD, IUnknown* object, IMoniker* name, DWORD* cookie) override
    {
        if (!object || !name || !cookie)
        {
            return E_INVALIDARG;
        }
        std::u16string key;
        // Done before locking, because it calls into the caller's moniker, which might itself use
        // the table.
        if (!KeyOf(name, key))
        {
            return E_INVALIDARG;
        }
        std::lock_guard guard(m_lock);
        bool already = false;
        for (const auto& [id, entry] : m_entries)
        {
            already = already || entry.key == key;
        }
        object->AddRef();
        name->AddRef();
        *cookie = ++m_next;
        m_entries.emplace(*cookie, Entry{key, object, name});
        return already ? MK_S_MONIKERALREADYREGISTERED : S_OK;
    }

    HRESULT STDMETHODCALLTYPE Revoke(DWORD cookie) override
    {
        Entry entry;
        {
            std::lock_guard guard(m_lock);
            const auto it = m_entries.find(cookie);
            if (it == m_entries.end())
            {
                return E_INVALIDARG;
            }
            // The entry's raw pointers are copied without AddRef: the table's two references pass
            // to this local and are given up below. A second Revoke of the same cookie finds
            // nothing and fails.
            entry = it->second;
            m_entries.erase(it);
        }
        // Released outside the lock: an object's destructor may use the table.
        entry.object->Release();
        entry.name->Release();
        return S_OK;
    }

    // Uses GetObject and drops the reference it adds. Any failure, a null name included, is
    // reported as S_FALSE.
    HRESULT STDMETHODCALLTYPE IsRunning(IMoniker* name) override
    {
        IUnknown* object = nullptr;
        const HRESULT found = GetObject(name, &object);
        if (object)
        {
            object->Release();
        }
        return found == S_OK ? S_OK : S_FALSE;
    }

    HRESULT STDMETHODCALLTYPE GetObject(IMoniker* name, IUnknown** object) override
    {
        if (!object)
        {
            return E_POINTER;
        }
        *object = nullptr;
        std::u16string key;
        if (!name || !KeyOf(name, key))
        {
            return E_INVALIDARG;
        }
        std::lock_guard guard(m_lock);
        // The map is ordered by cookie, so among duplicates the earliest registration still
        // present wins. Once it is revoked, the next one is found.
        for (const auto& [id, entry] : m_entries)
        {
            if (entry.key == key)
            {
                // Added while the lock is held; otherwise a Revoke on another thread could release
                // the object between finding it and handing it out.
                entry.object->AddRef();
                *object = entry.object;
                return S_OK;
            }
        }
        return MK_E_UNAVAILABLE;
    }

private:
    struct Entry
    {
        std::u16string key;
        IUnknown* object = nullptr;
        IMoniker* name = nullptr;
    };

    const IID& InterfaceId() const override { return IID_IRunningObjectTable; }

    // Builds the key from the display name, so monikers of other classes can be registered and
    // looked up too. The text is copied into key before it is freed.
    static bool KeyOf(IMoniker* name, std::u16string& key)
    {
        LPOLESTR text = nullptr;
        if (FAILED(name->GetDisplayName(nullptr, nullptr, &text)) || !text)
        {
            return false;
        }
        key = Folded(text);
        CoTaskMemFree(text);
        return true;
    }

    // Guards m_entries and m_next. The mutex is not recursive, so no method may call another
    // locking method while holding it.
    std::mutex m_lock;
    std::map<DWORD, Entry> m_entries;
    // Incremented before use, so the first cookie is 1.
    DWORD m_next = 0;
};

RunningObjectTable& Table()
{
    // The initial reference is never given up here, so callers that balance their AddRef and
    // Release cannot delete the table. Initialising a local static is thread-safe.
    static auto* table = new RunningObjectTable;  // lives as long as the process
    return *table;
}

class BindContext final : public RefCounted<IBindCtx>
{
public:
    HRESULT STDMETHODCALLTYPE GetRunningObjectTable(IRunningObjectTable** table) override
    {
        // The `::` is needed: without it the name would find this member, which hides the free
        // function.
        return ::GetRunningObjectTable(0, table);
    }

private:
    const IID& InterfaceId() const override { return IID_IBindCtx; }
};

}  // namespace

HRESULT WINAPI GetRunningObjectTable(DWORD, IRunningObjectTable** pprot)
{
    if (!pprot)
    {
        return E_INVALIDARG;
    }
    // Each call adds a reference that the caller must release.
    Table().AddRef();
    *pprot = &Table();
    return S_OK;
}

HRESULT WINAPI CreateBindCtx(DWORD, IBindCtx** ppbc)
{
    if (!ppbc)
    {
        return E_INVALIDARG;
    }
    *ppbc = new BindContext;
    return S_OK;
}

HRESULT WINAPI CreateItemMoniker(LPCOLESTR lpszDelim, LPCOLESTR lpszItem, IMoniker** ppmk)
{
    if (!ppmk || !lpszItem)
    {
        return E_INVALIDARG;
    }
    *ppmk = new NameMoniker(std::u16string(lpszDelim ? lpszDelim : u"") + lpszItem);
    return S_OK;
}

// The path is taken as it stands, neither made absolute nor normalised, so two spellings of one
// file are different monikers.
HRESULT WINAPI CreateFileMoniker(LPCOLESTR lpszPathName, IMoniker** ppmk)
{
    if (!ppmk || !lpszPathName)
    {
        return E_INVALIDARG;
    }
    *ppmk = new NameMoniker(lpszPathName);
    return S_OK;
}
