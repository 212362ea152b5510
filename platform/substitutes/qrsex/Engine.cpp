// The engine's entry points and environments. Counts of Init, Cleanup and loads live in the
// process environment (QRSEX_COUNTS), so they outlast an unload of the module.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "Datalets.h"
#include "Model.h"
#include "Objects.h"
#include "files/PathMapping.h"

// C linkage keeps the names unmangled for lookup by name, and default visibility exports them even
// when the build hides symbols.
#define QRSEX_ENTRY extern "C" __attribute__((visibility("default")))

using namespace zt::qrs;

namespace qrsex
{
namespace
{

// Treats a null text from a caller as an empty one.
std::u16string Str(const char16_t* text)
{
    return text ? std::u16string(text) : std::u16string();
}

// ---------------------------------------------------------------------------------------------
struct Counts
{
    int32_t init = 0, cleanup = 0, loads = 0;
};

// A missing variable gives zeros, and a value that parses only in part keeps zeros for the rest.
Counts ReadCounts()
{
    Counts counts;
    if (const char* text = std::getenv("QRSEX_COUNTS"))
    {
        std::sscanf(text, "%d,%d,%d", &counts.init, &counts.cleanup, &counts.loads);
    }
    return counts;
}

// Stores the three figures as "init,cleanup,loads", the order ReadCounts expects. The buffer is
// ample: three int32_t values of at most 11 characters, two commas and the terminator need 36
// bytes. The last argument of setenv makes it replace the old value.
void WriteCounts(const Counts& counts)
{
    char text[64];
    std::snprintf(text, sizeof text, "%d,%d,%d", counts.init, counts.cleanup, counts.loads);
    setenv("QRSEX_COUNTS", text, 1);
}

// Guards g_initialized and g_open. It is not recursive, so code that holds it must not call
// Closed, Register or AlreadyOpen.
std::mutex g_lock;
// Init calls not yet matched by a Cleanup; environments are given out only while it is above zero.
int32_t g_initialized = 0;

// Its constructor runs when the module is loaded, so each load adds one to the figure left by
// earlier ones: "2,2,1" becomes "2,2,2".
struct Loaded
{
    Loaded()
    {
        Counts counts = ReadCounts();
        ++counts.loads;
        WriteCounts(counts);
    }
} g_loaded;

// ---------------------------------------------------------------------------------------------
// The stores open in each environment, without references of their own.
struct OpenStore
{
    int32_t selector;
    IQrsStore* store;
    std::shared_ptr<StoreData> data;
};
// Owns the entries but not the stores they point to, so being listed here does not keep a store
// open.
std::vector<OpenStore*> g_open;

// The callback given to NewStoreObject, with the list entry as its context. It takes the entry out
// of g_open under the lock and then frees it, so no lookup can meet a freed entry.
void Closed(void* context)
{
    auto* const entry = static_cast<OpenStore*>(context);
    {
        std::lock_guard guard(g_lock);
        std::erase(g_open, entry);
    }
    delete entry;
}

// The entry has to exist before the store, which needs it as callback context, and gets its store
// pointer afterwards. It joins the list last, so other threads see only complete entries. Both the
// entry and the store share the data.
IQrsStore* Register(int32_t selector, std::shared_ptr<StoreData> data)
{
    auto* const entry = new OpenStore{selector, nullptr, data};
    IQrsStore* const store = NewStoreObject(std::move(data), &Closed, entry);
    entry->store = store;
    std::lock_guard guard(g_lock);
    g_open.push_back(entry);
    return store;
}

// Finds an open store by location, ignoring case, within one environment only. The reference is
// added under the lock and belongs to the caller; null means no match.
IQrsStore* AlreadyOpen(int32_t selector, const std::u16string& location)
{
    std::lock_guard guard(g_lock);
    for (OpenStore* entry : g_open)
    {
        if (entry->selector == selector && EqualIgnoreCase(entry->data->location, location))
        {
            entry->store->AddRef();
            return entry->store;
        }
    }
    return nullptr;
}

// Builds a small store in memory that describes the engine itself: a manager as root, with one
// child per store type. It is built anew on each call, so changes to one copy don't reach the
// next.
std::shared_ptr<StoreData> ConfigurationStore()
{
    auto store = std::make_shared<StoreData>();
    store->model = &ConfigModel();
    store->typeName = u"CONFIG_1_0";
    store->location = u"zt.qrs.config.datastore";
    const auto manager = store->Add(u"data_store_manager", 0, u"");
    store->rootId = manager->id;
    store->FindAttribute(*manager, u"name")->run = Run{kTypeString, {}, {u"data_store_manager"}};
    // These two arrays run parallel to StoreTypeNames(). Their order must match its order, and a
    // further type needs a row in both, since the loop below indexes them without a check.
    const char16_t* const descriptions[] = {u"Velmora binary store, version 1.0", u"Velmora binary store",
                                            u"Generic store, version 1.0"};
    const char16_t* const aliases[] = {u"ybks10", u"ybks", u"generic"};
    size_t i = 0;
    for (const std::u16string& name : StoreTypeNames())
    {
        const auto type = store->Add(u"storetype", manager->id, u"storetypes");
        const auto text = [&](const char16_t* attribute, std::u16string value) {
            store->FindAttribute(*type, attribute)->run = Run{kTypeString, {}, {std::move(value)}};
        };
        text(u"name", name);
        text(u"version", u"1.0");
        text(u"description", descriptions[i]);
        text(u"alias", aliases[i]);
        store->FindAttribute(*type, u"importsupported")->run = Run{kTypeU8, {1}, {}};
        // Gives 1, 1, 0 for the three rows: the generic type at index 2 is the one that can't be
        // exported.
        store->FindAttribute(*type, u"exportsupported")->run = Run{kTypeU8, {uint8_t(i != 2 ? 1 : 0)}, {}};
        ++i;
    }
    return store;
}

// Holds only its selector. Environments with the same selector therefore see the same open stores,
// and a store opened under one selector is not found under the other.
class EnvironmentObject : public Counted<IQrsEnvironment>
{
public:
    explicit EnvironmentObject(int32_t selector) : m_selector(selector) {}

    IQrsValues* AttributeValue(const char16_t* name) override
    {
        FailurePoint("Environment.AttributeValue");
        if (Str(name) == u"qrsVersionInt32")
        {
            const int32_t version = 1;
            Run run{kTypeI32, std::vector<uint8_t>(4), {}};
            // The value is carried as the four raw bytes of the integer in the machine's own byte
            // order.
            std::memcpy(run.bytes.data(), &version, 4);
            return NewValues(std::move(run));
        }
        throw Exception(kNoSuchAttribute);
    }
    IQrsStore* OpenByName(const char16_t* name, int32_t) override
    {
        FailurePoint("Environment.OpenByName");
        if (EqualIgnoreCase(Str(name), u"zt.qrs.config.datastore"))
        {
            // Passes no close callback and skips Register, so this store does not appear in
            // OpenStoreCount or OpenStore.
            return NewStoreObject(ConfigurationStore(), nullptr, nullptr);
        }
        if (IQrsStore* const open = AlreadyOpen(m_selector, Str(name)))
        {
            return open;
        }
        // A name finds only stores that are already open; files are opened through OpenExisting or
        // Open.
        throw Exception(kStoreMissing);
    }
    IQrsStore* OpenExisting(const char16_t*, const char16_t*, const char16_t* location, int32_t) override
    {
        FailurePoint("Environment.OpenExisting");
        // The null type tells OpenFile not to create anything.
        return OpenFile(Str(location), nullptr);
    }
    IQrsStore* Open(const char16_t*, const char16_t* storeType, const char16_t* location, int32_t,
                    int32_t) override
    {
        FailurePoint("Environment.Open");
        const std::u16string type = Str(storeType);
        // Passing a type allows creation; the type has no effect when the file already exists.
        return OpenFile(Str(location), &type);
    }
    int32_t OpenStoreCount() override
    {
        FailurePoint("Environment.OpenStoreCount");
        std::lock_guard guard(g_lock);
        return static_cast<int32_t>(std::count_if(g_open.begin(), g_open.end(),
                                                  [&](const ::qrsex::OpenStore* e)
                                                  { return e->selector == m_selector; }));
    }
    // Indexes run from 0 over this environment's stores alone, in the order they were opened. The
    // caller gets a reference of its own.
    IQrsStore* OpenStore(int32_t index) override
    {
        FailurePoint("Environment.OpenStore");
        std::lock_guard guard(g_lock);
        for (::qrsex::OpenStore* entry : g_open)
        {
            // The index drops only on entries of this selector, because && skips the right side
            // for the others. With selectors 1, 2, 1 and index 1 in environment 1, the third entry
            // is returned.
            if (entry->selector == m_selector && index-- == 0)
            {
                entry->store->AddRef();
                return entry->store;
            }
        }
        throw Exception(kBadArgument);
    }
    IQrsDataletManager* DataletManager() override
    {
        FailurePoint("Environment.DataletManager");
        return NewDataletManager();
    }

private:
    // createType null: the store must exist.
    IQrsStore* OpenFile(const std::u16string& location, const std::u16string* createType)
    {
        // Checked before the disk, so opening the same location again shares the data in memory
        // instead of loading a second copy.
        if (IQrsStore* const open = AlreadyOpen(m_selector, location))
        {
            return open;
        }
        const auto host = location.empty() ? std::nullopt : winplatform::HostPathFor(location);
        if (!host)
        {
            throw Exception(kStoreMissing);
        }
        std::error_code ec;
        std::shared_ptr<StoreData> data;
        if (std::filesystem::exists(*host, ec))
        {
            data = LoadStore(*host);
        }
        else if (!createType)
        {
            throw Exception(kStoreMissing);
        }
        else
        {
            // The type is checked before anything is written, so an unknown one leaves no file
            // behind.
            if (!IsStoreType(*createType))
            {
                throw Exception(kNoSuchType);
            }
            data = NewStore(*createType);
            // SaveStore is given no path besides the data, so the file must be set first.
            data->file = *host;
            SaveStore(*data);
        }
        // Kept as the caller wrote it, since AlreadyOpen compares against this text; it must be
        // set before the store is listed.
        data->location = location;
        return Register(m_selector, std::move(data));
    }

    int32_t m_selector;
};

// Keeps exceptions from crossing the C entry points: an Exception becomes its code, anything else
// kBadArgument, and the result is null. The body must therefore return a pointer. The code is
// reset to 0 first, and callers may pass null for it.
template <class F>
auto Guarded(int32_t* code, F&& body) -> decltype(body())
{
    if (code)
    {
        *code = 0;
    }
    try
    {
        return body();
    }
    catch (const Exception& e)
    {
        if (code)
        {
            *code = e.Code();
        }
    }
    catch (...)
    {
        if (code)
        {
            *code = kBadArgument;
        }
    }
    return nullptr;
}

}  // namespace
}  // namespace qrsex

using namespace qrsex;

// For tests: the failure list (see FailurePoint), replacing what QRSEX_FAIL gave at load.
QRSEX_ENTRY void qrsexSetFailures(const char* list)
{
    qrsex::SetFailures(list);
}

// Calls nest, and each one needs its own Cleanup. The lock also keeps the read and write of the
// counts together.
QRSEX_ENTRY void Init()
{
    std::lock_guard guard(g_lock);
    ++g_initialized;
    Counts counts = ReadCounts();
    ++counts.init;
    WriteCounts(counts);
}

// The nesting count stops at 0, but the recorded figure still grows: one Init and two Cleanups
// leave g_initialized at 0 and record 1 and 2.
QRSEX_ENTRY void Cleanup()
{
    std::lock_guard guard(g_lock);
    if (g_initialized > 0)
    {
        --g_initialized;
    }
    Counts counts = ReadCounts();
    ++counts.cleanup;
    WriteCounts(counts);
}

// Needs an earlier Init. Each success gives a new object, even for a selector asked for before.
QRSEX_ENTRY IQrsEnvironment* qrsGetEnvironment(int32_t selector, const char16_t*, uint32_t, int32_t* code)
{
    return Guarded(code,
                   [&]() -> IQrsEnvironment*
                   {
                       FailurePoint("qrsGetEnvironment");
                       {
                           // The lock covers only this check and is released before the object is
                           // made.
                           std::lock_guard guard(g_lock);
                           if (g_initialized == 0)
                           {
                               throw Exception(kNotInitialized);
                           }
                       }
                       // Comes after the Init check, so a call that is wrong in both ways reports
                       // kNotInitialized.
                       if (selector != kEnvironmentDefault && selector != kEnvironmentPluginCache)
                       {
                           throw Exception(kUnknownEnvironment);
                       }
                       return new EnvironmentObject(selector);
                   });
}

QRSEX_ENTRY IQrsValues* qrsCreateContainer(int32_t* code)
{
    return Guarded(code,
                   [&]
                   {
                       FailurePoint("qrsCreateContainer");
                       // The container starts from a default Run with no values set.
                       return NewValues(Run{});
                   });
}

QRSEX_ENTRY IQrsInstList* qrsCreateInstList(int32_t* code)
{
    return Guarded(code,
                   [&]
                   {
                       FailurePoint("qrsCreateInstList");
                       return NewInstList();
                   });
}

// All three pointers must be valid, as they are written unchecked. The figures cover earlier loads
// of the module in this process too.
QRSEX_ENTRY void QrsexCounts(int32_t* init, int32_t* cleanup, int32_t* loads)
{
    const Counts counts = ReadCounts();
    *init = counts.init;
    *cleanup = counts.cleanup;
    *loads = counts.loads;
}
