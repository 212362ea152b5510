// Each export family's table of engine codes, driven row by row through the engine's failure list:
// the status, the output reset and the context text.
#include <functional>

#include "GvStorageTestSupport.h"
#include "testsupport/TempDir.h"

using namespace gvtest;

namespace
{

// One case of a table: the engine code to inject and the status the export must return for it. The
// tables below hold nonzero statuses, and the positive 2552 is treated like the negative ones.
struct Row
{
    int32_t code;
    int32_t status;
};

// Codes that no table lists fall to -2500 everywhere.
constexpr int32_t kUnlisted = -7777;

// The engine reads QRSEX_FAIL once, as it loads; a loaded engine takes a new list through its
// test export.
void EngineFailures(const std::string& list)
{
    // The variable serves an engine that loads later, the call at the end one that is loaded
    // already. Both have to be kept in step, or an engine loaded after a row would start with that
    // row's code still in force.
    if (list.empty())
        unsetenv("QRSEX_FAIL");
    else
        setenv("QRSEX_FAIL", list.c_str(), 1);
    // GetModuleHandleW finds a module that is already in the process and does not load one, so
    // with a null handle the environment alone carries the list.
    const HMODULE engine = GetModuleHandleW((EngineFolder() + u"\\qrsex.dll").c_str());
    using SetFailuresFn = void(const char*);
    if (auto* set = engine ? reinterpret_cast<SetFailuresFn*>(
                                 reinterpret_cast<void*>(GetProcAddress(engine, "qrsexSetFailures")))
                           : nullptr)
        set(list.c_str());
}

// A store with a group holding a double "level", a text array "tags" and a channel "volts".
class GvStorageCodes : public ::testing::Test
{
protected:
    // Runs with no failure injected, so that the store, the group and the channel exist before a
    // test starts. A failed ASSERT ends the setup, and GoogleTest then skips the test body.
    void SetUp() override
    {
        SetBinDir(EngineFolder().c_str());
        ASSERT_NE(Library::Module(), nullptr);
        m_store = std::make_unique<StoreSession>(winplatform::WindowsPathFor(m_temp.Path() / "codes.ybks"),
                                                 "GENERIC_1_0");
        ASSERT_EQ(m_store->connectStatus, 0);
        group = m_store->CreateChild(m_store->root, "channelgroups", "");
        channel = m_store->Channel(group, "volts");
        const double level = 2.5;
        HostHandle err = nullptr;
        ASSERT_EQ(
            Library::Export<SetValueFn<double>>("DataObjSetDblValue")(group, Name("level"), &level, 1, &err),
            0);
        HostHandle tag = NewString("x");
        ASSERT_EQ(Library::Export<SetValueFn<HostHandle>>("DataObjSetStringValue")(group, Name("tags"), &tag,
                                                                                   1, &err),
                  0);
    }
    void TearDown() override
    {
        // Comes before the closing calls, which need an engine that answers normally.
        EngineFailures("");
        // The channel and the group are closed before the root, and the references before the
        // storage they belong to.
        for (HostHandle ref : {channel, group, m_store->root})
        {
            CloseRef(ref);
        }
        m_store->Close();
    }

    // Makes a host string for an argument and keeps its handle in m_names, so that a test can
    // write the name straight into a call.
    HostHandle Name(const char* text)
    {
        m_names.push_back(NewString(text));
        return m_names.back();
    }

    // Runs the call with the engine failing `operation` with each row's code, then with a code no
    // table lists.
    void Drive(const char* operation, std::vector<Row> rows, const char* context,
               const std::function<int32_t(HostHandle*)>& call,
               const std::function<void(int32_t)>& checkReset = {})
    {
        // rows is taken by value so that this extra case can be added. A table of 12 rows
        // therefore makes 13 runs, the last with -7777 expecting -2500.
        rows.push_back({kUnlisted, -2500});
        for (const Row& row : rows)
        {
            // The list entry is the operation, a colon and the code, for example
            // "Value.Get:-4112".
            EngineFailures(std::string(operation) + ":" + std::to_string(row.code));
            // A fresh text for each row: with a shared one, the context left by the row before
            // would satisfy the check even if this call wrote nothing.
            HostHandle err = NewString("untouched");
            const int32_t status = call(&err);
            // Cleared before anything is checked, because a reset check may call the library again
            // and must then find the engine working.
            EngineFailures("");
            EXPECT_EQ(status, row.status) << operation << " failing with " << row.code;
            // A positive status such as 2552 has to bring the context text too; only with 0 would
            // the caller's text stay.
            EXPECT_EQ(Text(err), row.status == 0 ? "untouched" : context) << operation << " " << row.code;
            if (checkReset)
            {
                checkReset(row.code);
            }
        }
    }

    // Declared before m_store and so destroyed after it: the folder outlives the session whose
    // file lies in it.
    testsupport::TempDir m_temp{"gvcodes"};
    std::unique_ptr<StoreSession> m_store;
    std::vector<HostHandle> m_names;
    HostHandle group = nullptr;
    HostHandle channel = nullptr;
};

// Drives six property exports through the engine operations they depend on. The status for a code
// depends on the direction: -1601 is -2563 on the three reads and -2550 on the three writes, and
// -501 is 2552 on a read but -2500 on a write.
TEST_F(GvStorageCodes, PropertyExports)
{
    using GetPropertyFn = int32_t(HostHandle, HostHandle, int32_t*, HostHandle*, HostHandle*);
    HostHandle value = nullptr;
    int32_t type = 0;
    Drive(
        "Access.AttributeValue",
        {{-4112, -2556},
         {-4110, -2550},
         {-4108, -2550},
         {-2105, -2500},
         {-1803, -2500},
         {-1601, -2563},
         {-1500, -2550},
         {-1304, -2556},
         {-1302, -2500},
         {-1100, -2562},
         {-1002, -2500},
         {-501, 2552}},
        "Get property",
        [&](HostHandle* err) {
            return Library::Export<GetPropertyFn>("DataObjGetProperty")(group, Name("level"), &type, &value,
                                                                        err);
        },
        [&](int32_t code)
        {
            // One string of four zero bytes.
            const std::vector<HostHandle> strings = ArrayValues<HostHandle>(value);
            // ASSERT and not EXPECT, because the next line reads element 0. It leaves this check
            // only; Drive goes on with the next row.
            ASSERT_EQ(strings.size(), 1u) << code;
            // The expected string is built from a count and a character, as a literal made of zero
            // bytes would end at the first one.
            EXPECT_EQ(graphon::StringText(*strings[0]), std::string(4, '\0')) << code;
        });

    using GetArrayFn =
        int32_t(HostHandle, HostHandle, int32_t*, HostHandle*, uint32_t*, uint32_t*, HostHandle*);
    // Same statuses as the table above but for -2105, which is -2565 here and -2500 there: the
    // array getter goes through another engine operation with a mapping of its own.
    Drive("Instance.Attribute",
          {{-4112, -2556},
           {-4110, -2550},
           {-4108, -2550},
           {-2105, -2565},
           {-1803, -2500},
           {-1601, -2563},
           {-1500, -2550},
           {-1304, -2556},
           {-1302, -2500},
           {-1100, -2562},
           {-1002, -2500},
           {-501, 2552}},
          "Get property",
          [&](HostHandle* err)
          {
              uint32_t start = 0, count = 0;
              type = 0;
              return Library::Export<GetArrayFn>("DataObjGetArray")(group, Name("level"), &type, &value,
                                                                    &start, &count, err);
          });

    using SetPropertyFn = int32_t(HostHandle, HostHandle, HostHandle, int32_t, int32_t, HostHandle*);
    const double eight = 8;
    // The property takes the raw bytes of the double. The length is given because 8.0 contains
    // zero bytes, at which a plain C string would stop.
    HostHandle const bytes = NewString(std::string_view(reinterpret_cast<const char*>(&eight), 8));
    Drive("Access.Set",
          {{-4112, -2556},
           {-4110, -2550},
           {-4108, -2550},
           {-2105, -2500},
           {-1803, -2550},
           {-1601, -2550},
           {-1500, -2550},
           {-1304, -2556},
           {-1302, -2561},
           {-1100, -2500},
           {-1002, -2551},
           {-501, -2500}},
          "Set property (prim)",
          [&](HostHandle* err) {
              return Library::Export<SetPropertyFn>("DataObjSetProperty")(group, Name("level"), bytes, 10, 1,
                                                                          err);
          });

    using SetRefFn = int32_t(HostHandle, HostHandle, HostHandle, HostHandle*);
    HostHandle const targets = NewArray(std::vector<HostHandle>{channel});
    // Differs from the "Access.Set" table in two rows: -1500 and -1002 are both -2500 here,
    // against -2550 and -2551 there.
    Drive("Access.SetReferences",
          {{-4112, -2556},
           {-4110, -2550},
           {-4108, -2550},
           {-2105, -2500},
           {-1803, -2550},
           {-1601, -2550},
           {-1500, -2500},
           {-1304, -2556},
           {-1302, -2561},
           {-1100, -2500},
           {-1002, -2500},
           {-501, -2500}},
          "Set property (ref)",
          [&](HostHandle* err)
          { return Library::Export<SetRefFn>("DataObjSetRef")(group, Name("linked"), targets, err); });

    using SetArrayFn =
        int32_t(HostHandle, HostHandle, int32_t, HostHandle, const int32_t*, int32_t, int32_t*, HostHandle*);
    const char packed[] = {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0x20, 0x40};
    HostHandle const values = NewArray(std::vector<HostHandle>{NewString(std::string_view(packed, 12))});
    // -4110 is -2500 for a replace, while the other tables of this test that list it have -2550.
    Drive("Attribute.Replace",
          {{-4112, -2556},
           {-4110, -2500},
           {-4108, -2550},
           {-2105, -2500},
           {-1803, -2500},
           {-1601, -2550},
           {-1500, -2500},
           {-1304, -2556},
           {-1302, -2561},
           {-1100, -2500},
           {-1002, -2500},
           {-501, -2500}},
          "Set property (array)",
          [&](HostHandle* err)
          {
              const int32_t position = 0;
              int32_t total = -1;
              return Library::Export<SetArrayFn>("DataObjSetArray")(group, Name("level"), 10, values,
                                                                    &position, 2, &total, err);
          });

    using GetRefFn = int32_t(HostHandle, HostHandle, HostHandle*, HostHandle*);
    HostHandle refs = nullptr;
    Drive(
        "Access.RelatedInstances", {{-1601, -2563}, {-501, 2552}, {-1002, -2500}}, "Get property (ref)",
        [&](HostHandle* err)
        { return Library::Export<GetRefFn>("DataObjGetRef")(group, Name("channels"), &refs, err); },
        [&](int32_t code) { EXPECT_TRUE(ArrayValues<HostHandle>(refs).empty()) << code; });
}

// Covers exports that make or delete objects. The code -2001 tells them apart: -2579 when a
// channel is made, -2500 when a child is made or an object is deleted.
TEST_F(GvStorageCodes, ChildrenAndChannels)
{
    HostHandle child = nullptr;
    Drive(
        "Instance.CreateChild", {{-4112, -2556}, {-1304, -2556}, {-1302, -2561}, {-2001, -2500}},
        "Create child object",
        [&](HostHandle* err)
        {
            // Nulled because the reset check has closed the last row's reference; the one checked
            // below must then come from this call.
            child = nullptr;
            return Library::Export<CreateChildFn>("DataObjCreateChild")(m_store->root, Name("channelgroups"),
                                                                        &child, Name(""), err);
        },
        [&](int32_t code)
        {
            // An empty reference the host can close: a getter finds no object behind it.
            ASSERT_TRUE(Live(child)) << code;
            // Drive has cleared the failure list by now, so the 2552 comes from the empty
            // reference and not from an injected code.
            double value = 1;
            HostHandle err = nullptr;
            EXPECT_EQ(
                Library::Export<GetValueFn<double>>("DataObjGetDblValue")(child, Name("level"), &value, &err),
                2552);
            CloseRef(child);
        });
    Drive(
        "Channels.Create", {{-4112, -2556}, {-1304, -2556}, {-1302, -2561}, {-2001, -2579}},
        "Create or get channel",
        [&](HostHandle* err)
        {
            child = nullptr;
            return Library::Export<ChannelFn>("DataObjCreateOrGetChannel")(group, Name("new"), &child, 0,
                                                                           err);
        },
        [&](int32_t) { CloseRef(child); });
    using DelFn = int32_t(HostHandle, HostHandle*);
    // The same channel serves for every row because no call is meant to succeed. A row with status
    // 0 would delete it and leave the later rows, and TearDown, with a reference to a deleted
    // object.
    Drive("Instance.Delete", {{-4112, -2556}, {-1304, -2556}, {-1302, -2561}, {-2001, -2500}}, "DeleteObject",
          [&](HostHandle* err) { return Library::Export<DelFn>("DataObjDel")(channel, err); });
}

// Drives the exports for double in pairs of getter and setter: for a value, an array and a
// channel. The array and channel getters share one engine operation, while their setters use two
// different ones.
TEST_F(GvStorageCodes, TypedValuesArraysAndChannels)
{
    double value = 9;
    Drive(
        "Value.Get",
        {{-4112, -2556},
         {-4110, -2550},
         {-4108, -2550},
         {-1803, -2500},
         {-1601, -2563},
         {-1500, -2550},
         {-1304, -2556},
         {-1302, -2500},
         {-1100, -2562},
         {-1002, -2500},
         {-503, -2500},
         {-501, 2552}},
        "Get property",
        [&](HostHandle* err)
        {
            // Set to a nonzero number again for each row: the reset check wants 0.0, which then
            // has to come from the failing call.
            value = 9;
            return Library::Export<GetValueFn<double>>("DataObjGetDblValue")(group, Name("level"), &value,
                                                                             err);
        },
        [&](int32_t code) { EXPECT_EQ(value, 0.0) << code; });
    // Compare -1803, -1002 and -503 with the table above: -2500 for all three on a read, but
    // -2550, -2551 and -2550 on a write.
    Drive("Value.Set",
          {{-4112, -2556},
           {-4110, -2550},
           {-4108, -2550},
           {-1803, -2550},
           {-1601, -2550},
           {-1500, -2550},
           {-1304, -2556},
           {-1302, -2561},
           {-1100, -2500},
           {-1002, -2551},
           {-503, -2550},
           {-501, -2500}},
          "Set property",
          [&](HostHandle* err) {
              return Library::Export<SetValueFn<double>>("DataObjSetDblValue")(group, Name("level"), &value,
                                                                               0, err);
          });

    HostHandle out = nullptr;
    // One table for two exports: both read through "Attribute.Range" and report the same context,
    // so their statuses have to agree.
    const std::vector<Row> getRuns = {{-4112, -2556}, {-4110, -2550}, {-4108, -2550}, {-2106, -2500},
                                      {-2105, -2565}, {-1601, -2563}, {-1500, -2550}, {-1304, -2556},
                                      {-1302, -2500}, {-1100, -2562}, {-501, 2552}};
    // A failed read gives an array of one element, not an empty one. The handle is dereferenced
    // here, so out must not be null.
    const auto oneElement = [&](int32_t code) { EXPECT_EQ(graphon::ReadCount(*out), 1) << code; };
    Drive(
        "Attribute.Range", getRuns, "Get property",
        [&](HostHandle* err)
        {
            uint32_t start = 0, count = 0;
            return Library::Export<gvtest::GetArrayFn>("DataObjGetDblArray")(group, Name("level"), &out,
                                                                             &start, &count, err);
        },
        oneElement);
    Drive(
        "Attribute.Range", getRuns, "Get property",
        [&](HostHandle* err)
        {
            uint32_t start = 0, count = 0;
            return Library::Export<GetChannelFn>("DataObjGetDblChannel")(channel, &out, &start, &count, err);
        },
        oneElement);

    HostHandle const doubles = NewArray(std::vector<double>{1, 2});
    // -2106 is -2562 for a replace, but -2500 for a read and for the channel write below. Codes
    // that DataObjSetArray's table lists as well have the same status there, as both go through
    // "Attribute.Replace".
    Drive("Attribute.Replace",
          {{-4112, -2556},
           {-4110, -2500},
           {-4108, -2550},
           {-2106, -2562},
           {-2105, -2500},
           {-1601, -2550},
           {-1500, -2500},
           {-1304, -2556},
           {-1302, -2561},
           {-1100, -2500},
           {-501, -2500}},
          "Set property (array)",
          [&](HostHandle* err)
          {
              const int32_t start = 0;
              uint32_t count = 7;
              return Library::Export<gvtest::SetArrayFn>("DataObjSetDblArray")(group, Name("level"), doubles,
                                                                               &start, 2, &count, err);
          });
    Drive("Attribute.WriteAt",
          {{-4112, -2556}, {-1304, -2556}, {-4108, -2550}, {-1601, -2550}, {-1302, -2561}, {-2106, -2500}},
          "Set property (channel)",
          [&](HostHandle* err)
          {
              const int32_t start = 0;
              uint32_t count = 7;
              return Library::Export<SetChannelFn>("DataObjSetDblChannel")(channel, doubles, &start, 0,
                                                                           &count, err);
          });
}

// Drives exports that take a storage reference instead of an object. -1302 shows how the status
// depends on the operation: -2561 for creating and committing, -2555 for connecting.
TEST_F(GvStorageCodes, StorageExports)
{
    HostHandle out = nullptr;
    Drive(
        "Access.RelatedInstances",
        {{-4112, -2556}, {-1304, -2556}, {-4108, -2550}, {-1803, -2550}, {-1500, -2557}}, "Storage query",
        [&](HostHandle* err) {
            return Library::Export<QueryFn>("StorageQuery")(m_store->storage, Name("/#ybk_channel"), &out,
                                                            err);
        },
        [&](int32_t code) { EXPECT_TRUE(ArrayValues<HostHandle>(out).empty()) << code; });
    // StorageCreateObject reports "Storage query" too, so the text does not tell a failed creation
    // from a failed query.
    Drive(
        "Store.CreateInstance", {{-4112, -2556}, {-1304, -2556}, {-1302, -2561}}, "Storage query",
        [&](HostHandle* err)
        {
            out = nullptr;
            return Library::Export<QueryFn>("StorageCreateObject")(m_store->storage, Name("ybk_channelgroup"),
                                                                   &out, err);
        },
        [&](int32_t) { CloseRef(out); });
    Drive(
        "Store.InstanceByKey", {{-4112, -2556}, {-1304, -2556}, {-1303, -2569}}, "ID to refnum",
        [&](HostHandle* err)
        {
            out = nullptr;
            return Library::Export<QueryFn>("StorageGetObjectFromKey")(m_store->storage, Name("1"), &out,
                                                                       err);
        },
        [&](int32_t) { CloseRef(out); });
    Drive("Store.Commit", {{-4112, -2556}, {-1304, -2556}, {-1402, -2570}, {-1302, -2561}}, "Flush to disk",
          [&](HostHandle* err)
          { return Library::Export<ErrTextFn>("StorageCommitTransaction")(m_store->storage, err); });

    // Connecting a second storage reference.
    HostHandle second = nullptr;
    ASSERT_EQ(Library::Export<OpenStorageFn>("OpenStorage")(nullptr, &second), 0);
    Drive(
        "Environment.Open",
        {{-4112, -2556},
         {-1304, -2556},
         {-4104, -2558},
         {-1309, -2558},
         {-1906, -2564},
         {-1302, -2555},
         {-1006, -2560}},
        "Connect data storage",
        [&](HostHandle* err)
        {
            // One unconnected reference serves for every row, because a failed connect must leave
            // it unconnected; the check below looks at that after each row.
            return Library::Export<ConnectFn>("StorageConnect")(second, Name("C:\\other.ybks"),
                                                                Name("GENERIC_1_0"), 0, 0, 0, err);
        },
        [&](int32_t code)
        {
            // The engine works again at this point, so -2553 reflects the state of the reference
            // and not the injected failure.
            int32_t children = -1;
            EXPECT_EQ(Library::Export<PropsFn>("GetStorageProps")(second, nullptr, 4, &children), -2553)
                << code;
        });
    Library::Export<CloseFn>("CloseStorage")(second);
}

}  // namespace
