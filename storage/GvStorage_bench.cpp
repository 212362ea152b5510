// gvStorage against its anchors in one run: the same engine calls made on the engine directly for
// 1,000,000 doubles appended to a channel in 1,000 calls and read back (per append: "datatype",
// the column write, "minimum" and "maximum") and a query of 10,000 objects; and a bare SQLite loop
// (the inserts and selects in one transaction) for 100,000 typed values written as new properties,
// read back and committed.
#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "GvStorageTestSupport.h"
#include "qrsex.h"
#include "testsupport/TempDir.h"

using namespace gvtest;
using namespace zt::qrs;

namespace
{

constexpr int kCalls = 1000;
constexpr int kPerCall = 1000;
constexpr int kObjects = 10000;

// Makes the folder and the machine settings once, on the first call. Benchmarks reach it before
// they load the engine or open a store, because binDir has to name the engine's folder by then.
testsupport::TempDir& Scratch()
{
    static testsupport::TempDir scratch("gvbench");
    static const bool machine = []
    {
        // Set before SetBinDir, so the registry write already runs with this variable in place.
        setenv("WINMACHINE", (scratch.Path() / "machine").c_str(), 1);
        SetBinDir(EngineFolder().c_str());
        return true;
    }();
    (void)machine;
    return scratch;
}

// The serial is shared by all callers, so names do not repeat within a run: two calls with
// "a.ybks" could give "1a.ybks" and "2a.ybks". Each iteration thus starts on a new file.
std::u16string StoreFile(const char* name)
{
    static int serial = 0;
    return winplatform::WindowsPathFor(Scratch().Path() / (std::to_string(++serial) + name));
}

// Both append benchmarks write these same values. Call 3 gives 1.5 up to 1000.5, so minimum and
// maximum differ from call to call.
std::vector<double> Block(int call)
{
    std::vector<double> values(kPerCall);
    for (int i = 0; i < kPerCall; ++i)
    {
        values[static_cast<size_t>(i)] = call * 0.5 + i;
    }
    return values;
}

// The engine loaded, initialised and its default environment made, as gvStorage does it.
struct DirectEngine
{
    // Init runs before the environment is requested. The container factory is looked up once here,
    // so the append loop does not pay for a lookup per call.
    DirectEngine()
    {
        module = LoadLibraryW((EngineFolder() + u"\\qrsex.dll").c_str());
        reinterpret_cast<InitFn*>(reinterpret_cast<void*>(GetProcAddress(module, "Init")))();
        int32_t code = 0;
        environment = reinterpret_cast<GetEnvironmentFn*>(reinterpret_cast<void*>(GetProcAddress(
            module, "qrsGetEnvironment")))(kEnvironmentDefault, u"", kEnvironmentVersion, &code);
        createContainer = reinterpret_cast<CreateContainerFn*>(
            reinterpret_cast<void*>(GetProcAddress(module, "qrsCreateContainer")));
    }
    // Undoes the constructor in reverse. The environment's code lives in the module, so it is
    // released before Cleanup and FreeLibrary, and other engine objects must be released before
    // this runs.
    ~DirectEngine()
    {
        environment->Release();
        reinterpret_cast<CleanupFn*>(reinterpret_cast<void*>(GetProcAddress(module, "Cleanup")))();
        FreeLibrary(module);
    }
    HMODULE module;
    IQrsEnvironment* environment;
    CreateContainerFn* createContainer;
};

// QueryInterface adds a reference, which the caller must release in addition to the object's own.
IQrsInstanceAccess* Access(IUnknown* object)
{
    void* access = nullptr;
    object->QueryInterface(IID_IQrsInstanceAccess, &access);
    return static_cast<IQrsInstanceAccess*>(access);
}

void AnchorEngineAppendAndRead(benchmark::State& state)
{
    Scratch();
    for (auto _ : state)
    {
        // Declared first in the iteration, so it is destroyed last, after the releases at the end.
        // Loading and unloading the engine are part of the measured time.
        DirectEngine engine;
        IQrsStore* const store =
            engine.environment->Open(u"QRS", u"GENERIC_1_0", StoreFile("a.ybks").c_str(), 0, 0);
        IQrsInstance* const group = store->CreateInstance(u"ybk_channelgroup");
        IQrsChannelCollection* const channels = group->ChannelCollection();
        IQrsInstance* const channel = channels->Create(u"c", kTypeDouble);
        IQrsInstanceAccess* const access = Access(channel);
        for (int call = 0; call < kCalls; ++call)
        {
            const std::vector<double> values = Block(call);
            access->SetText(u"datatype", u"DT_DOUBLE");
            IQrsAttribute* const column = channels->ValueColumn(channel);
            int32_t code = 0;
            IQrsValues* const container = engine.createContainer(&code);
            container->SetAll(kTypeDouble, values.data(), kPerCall);
            // The present count is the position of the next append: 0 on the first call, 3000 on
            // the fourth.
            const int64_t at = column->ValueCount();
            column->WriteAt(at, container);
            // The block is never empty, so both iterators can be dereferenced.
            const auto [low, high] = std::minmax_element(values.begin(), values.end());
            access->SetDouble(u"minimum", *low);
            access->SetDouble(u"maximum", *high);
            container->Release();
            column->Release();
        }
        IQrsAttribute* const column = channels->ValueColumn(channel);
        IQrsValues* const all = column->Range(0, column->ValueCount());
        std::vector<double> back(static_cast<size_t>(all->Count()));
        all->GetAll(kTypeDouble, back.data());
        // Keeps the compiler from dropping the read because the values are not used further.
        benchmark::DoNotOptimize(back.data());
        if (back.size() != size_t{kCalls} * kPerCall)
        {
            state.SkipWithError("not all values read back");
        }
        // The list type is spelled out because the pointers differ in type and share only the
        // IUnknown base. The store comes last, after the objects taken from it.
        for (IUnknown* object :
             std::initializer_list<IUnknown*>{all, column, access, channel, channels, group, store})
        {
            object->Release();
        }
    }
}
// The iteration count is fixed, since one iteration already moves a million values.
BENCHMARK(AnchorEngineAppendAndRead)->Iterations(5)->Unit(benchmark::kMillisecond);

void GvStorageAppendAndRead(benchmark::State& state)
{
    Scratch();
    for (auto _ : state)
    {
        // Flag bit 0: closing does not commit, as the anchor does not.
        StoreSession store(StoreFile("g.ybks"), "GENERIC_1_0", 1);
        HostHandle const group = store.CreateChild(store.root, "channelgroups", "");
        HostHandle const channel = store.Channel(group, "c");
        // Looked up once per iteration, outside the append loop, so the calls measured are the
        // appends themselves.
        auto* const append = Library::Export<SetChannelFn>("DataObjSetDblChannel");
        HostHandle err = nullptr;
        for (int call = 0; call < kCalls; ++call)
        {
            HostHandle const array = NewArray(Block(call));
            const int32_t start = 0;
            uint32_t count = 0;
            if (append(channel, array, &start, 0, &count, &err) != 0)
            {
                // SkipWithError marks the run as failed but does not leave the loop body, so the
                // closing calls below are still reached.
                state.SkipWithError("append failed");
            }
            Free(array);
        }
        HostHandle out = nullptr;
        uint32_t start = 0, count = 0;
        Library::Export<GetChannelFn>("DataObjGetDblChannel")(channel, &out, &start, &count, &err);
        // Start is 0 in each append, so this total of 1,000,000 is reached only if the calls add
        // to the channel and do not overwrite it.
        if (count != uint32_t{kCalls} * kPerCall)
        {
            state.SkipWithError("not all values read back");
        }
        Free(out);
        // References are closed from the channel up to the root, and the storage after them.
        CloseRef(channel);
        CloseRef(group);
        CloseRef(store.root);
        store.Close();
    }
}
BENCHMARK(GvStorageAppendAndRead)->Iterations(5)->Unit(benchmark::kMillisecond);

// A store of 10,000 channel groups, queried by type.
std::u16string QueryStore()
{
    // Built on the first call and reused, so both query benchmarks read the same file and making
    // it stays outside their timed loops.
    static const std::u16string file = []
    {
        const std::u16string path = StoreFile("q.ybks");
        DirectEngine engine;
        IQrsStore* const store = engine.environment->Open(u"QRS", u"GENERIC_1_0", path.c_str(), 0, 0);
        for (int i = 0; i < kObjects; ++i)
        {
            store->CreateInstance(u"ybk_channelgroup")->Release();
        }
        // Later openings read the objects from the file, so they are committed before the store is
        // released.
        store->Commit();
        store->Release();
        return path;
    }();
    return file;
}

void AnchorEngineQuery(benchmark::State& state)
{
    const std::u16string file = QueryStore();
    // Engine, store and access are set up before the loop, so only the query and the building and
    // release of the lists are timed.
    DirectEngine engine;
    IQrsStore* const store = engine.environment->Open(u"QRS", u"", file.c_str(), 0, 0);
    IQrsInstanceAccess* const access = Access(store);
    int32_t code = 0;
    auto* const createList = reinterpret_cast<CreateInstListFn*>(
        reinterpret_cast<void*>(GetProcAddress(engine.module, "qrsCreateInstList")));
    for (auto _ : state)
    {
        // Per object what a reference holds: a list of its own with the object in it.
        IQrsInstList* const found = access->RelatedInstances(u"/#ybk_channelgroup");
        // The lists are kept until the whole result is built, so 10,000 of them exist at once, as
        // they do for an array of references.
        std::vector<IQrsInstList*> lists;
        for (int32_t i = 0, n = found->Count(); i < n; ++i)
        {
            IQrsInstance* const item = found->Item(i);
            IQrsInstList* const list = createList(&code);
            list->Append(item);
            list->Reset();
            lists.push_back(list);
            item->Release();
        }
        if (lists.size() != kObjects)
        {
            state.SkipWithError("objects missing");
        }
        for (IQrsInstList* list : lists)
        {
            list->Release();
        }
        found->Release();
    }
    // Released before the function ends, because the engine's destructor then unloads the module.
    access->Release();
    store->Release();
}
BENCHMARK(AnchorEngineQuery)->Iterations(20)->Unit(benchmark::kMillisecond);

void GvStorageQuery(benchmark::State& state)
{
    const std::u16string file = QueryStore();
    StoreSession store(file, "", 1);
    HostHandle const query = NewString("/#ybk_channelgroup");
    // Kept across iterations, because the library gets the previous result back through this same
    // variable.
    HostHandle found = nullptr;
    HostHandle err = nullptr;
    auto* const storageQuery = Library::Export<QueryFn>("StorageQuery");
    for (auto _ : state)
    {
        // Each query closes the references of the one before.
        storageQuery(store.storage, query, &found, &err);
        // Reads only the count in the block, so copying the handles out is not added to the
        // measured time.
        if (graphon::ReadCount(*found) != kObjects)
        {
            state.SkipWithError("objects missing");
        }
    }
    CloseRef(store.root);
    store.Close();
}
BENCHMARK(GvStorageQuery)->Iterations(20)->Unit(benchmark::kMillisecond);

constexpr int kValues = 100000;

void AnchorSqliteTypedValues(benchmark::State& state)
{
    for (auto _ : state)
    {
        static int serial = 0;
        char leaf[32];
        std::snprintf(leaf, sizeof leaf, "v%d.db", ++serial);
        const std::string file = (Scratch().Path() / leaf).string();
        sqlite3* db = nullptr;
        sqlite3_open(file.c_str(), &db);
        // The table is created before BEGIN and so commits on its own; the inserts and selects
        // share the transaction opened here. The primary key also serves as the index for the
        // lookup by instance and name.
        sqlite3_exec(
            db,
            "CREATE TABLE value(instance INTEGER, name TEXT, value REAL, PRIMARY KEY(instance, name));"
            "BEGIN",
            nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_stmt* select = nullptr;
        // Prepared after the table exists, since preparing checks the names against the schema.
        sqlite3_prepare_v2(db, "INSERT INTO value VALUES (1, ?, ?)", -1, &insert, nullptr);
        sqlite3_prepare_v2(db, "SELECT value FROM value WHERE instance = 1 AND name = ?", -1, &select,
                           nullptr);
        char name[16];
        for (int i = 0; i < kValues; ++i)
        {
            const int length = std::snprintf(name, sizeof name, "p%d", i);
            // SQLITE_STATIC makes SQLite use the buffer without copying it, so name must stay
            // unchanged until the step is done. The next round overwrites it and binds again.
            sqlite3_bind_text(insert, 1, name, length, SQLITE_STATIC);
            sqlite3_bind_double(insert, 2, i * 0.5);
            sqlite3_step(insert);
            // A stepped statement has to be reset before new values can be bound to it.
            sqlite3_reset(insert);
        }
        double sum = 0;
        for (int i = 0; i < kValues; ++i)
        {
            const int length = std::snprintf(name, sizeof name, "p%d", i);
            sqlite3_bind_text(select, 1, name, length, SQLITE_STATIC);
            if (sqlite3_step(select) == SQLITE_ROW)
            {
                sum += sqlite3_column_double(select, 0);
            }
            sqlite3_reset(select);
        }
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        // Statements are finalized first, because sqlite3_close refuses to close a connection that
        // still has some.
        sqlite3_finalize(insert);
        sqlite3_finalize(select);
        sqlite3_close(db);
        // The sum of i * 0.5 for i from 0 to 99999 is 2,499,975,000. Halves of this size are exact
        // in a double, so != is a fair test. The leading 0.5 keeps the product in double, where
        // 100000 * 99999 would overflow an int.
        if (sum != 0.5 * kValues * (kValues - 1) / 2)
        {
            state.SkipWithError("values missing");
        }
    }
}
BENCHMARK(AnchorSqliteTypedValues)->Iterations(3)->Unit(benchmark::kMillisecond);

// The name strings are made before the loop and reused in each iteration, so allocating them is
// not timed. The store is new each time, so every write creates a property.
void GvStorageTypedValues(benchmark::State& state)
{
    Scratch();
    std::vector<HostHandle> names;
    for (int i = 0; i < kValues; ++i)
    {
        char name[16];
        const int length = std::snprintf(name, sizeof name, "p%d", i);
        names.push_back(NewString(std::string_view(name, static_cast<size_t>(length))));
    }
    auto* const set = Library::Export<SetValueFn<double>>("DataObjSetDblValue");
    auto* const get = Library::Export<GetValueFn<double>>("DataObjGetDblValue");
    for (auto _ : state)
    {
        StoreSession store(StoreFile("v.ybks"), "GENERIC_1_0");  // closing commits
        HostHandle const group = store.CreateChild(store.root, "channelgroups", "");
        HostHandle err = nullptr;
        for (int i = 0; i < kValues; ++i)
        {
            const double value = i * 0.5;
            set(group, names[static_cast<size_t>(i)], &value, 1, &err);
        }
        double sum = 0;
        for (int i = 0; i < kValues; ++i)
        {
            // Starts at 0, so a read that writes nothing adds nothing and leaves the sum short.
            double value = 0;
            get(group, names[static_cast<size_t>(i)], &value, &err);
            sum += value;
        }
        CloseRef(group);
        CloseRef(store.root);
        // Within the timed part, so the cost of the commit is measured, as the anchor's COMMIT is.
        store.Close();
        if (sum != 0.5 * kValues * (kValues - 1) / 2)
        {
            state.SkipWithError("values missing");
        }
    }
    for (HostHandle name : names)
    {
        Free(name);
    }
}
BENCHMARK(GvStorageTypedValues)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
