// The rules a host relies on: unique names in YBKS stores, channel upkeep, storage properties and
// commits, and the mended faults of references and bad input.
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "GvStorageTestSupport.h"
#include "testsupport/TempDir.h"

using namespace gvtest;

namespace
{

using GetPropertyFn = int32_t(HostHandle, HostHandle, int32_t*, HostHandle*, HostHandle*);

// Shared ground for the tests below: a temporary folder of its own for each test, the engine
// folder set before the body runs, and helpers that hide the export lookups. Most tests measure
// RefCount() as a difference or expect it back at 0, so a reference left open by one test would
// disturb the next.
class GvStorageRules : public ::testing::Test
{
protected:
    // Sets the engine folder anew each time because EngineFolderFromTheRegistry changes it to an
    // empty value and then to none. The fatal check stops a test body from running when the
    // library did not load, since each export lookup depends on it.
    void SetUp() override
    {
        SetBinDir(EngineFolder().c_str());
        ASSERT_NE(Library::Module(), nullptr);
    }

    // Checks the connect with EXPECT, because the fatal ASSERT macros only compile in functions
    // returning void. A failed connect is therefore recorded with the engine's error text, and the
    // caller still gets the session. Tests that loop over cases pass a different file for each, so
    // no case sees what another one stored.
    std::unique_ptr<StoreSession> Open(const char* type, const char* file = "store.ybks", int32_t flag = 0)
    {
        auto store =
            std::make_unique<StoreSession>(winplatform::WindowsPathFor(m_temp.Path() / file), type, flag);
        EXPECT_EQ(store->connectStatus, 0) << Text(store->errText);
        return store;
    }

    // Makes a host string that can be written directly as a call argument. The handle is also kept
    // in m_names, a plain vector without a lock, so this helper belongs to the test's main thread
    // only.
    HostHandle Name(const char* text)
    {
        m_names.push_back(NewString(text));
        return m_names.back();
    }

    // The channel's stored "datatype" attribute (the typed getters report the column's type).
    std::string StoredDataType(HostHandle channel)
    {
        int32_t type = 0;
        HostHandle value = nullptr;
        HostHandle err = nullptr;
        EXPECT_EQ(Library::Export<GetPropertyFn>("DataObjGetProperty")(channel, Name("datatype"), &type,
                                                                       &value, &err),
                  0);
        // The generic getter hands back an array of values even for a single attribute. at(0)
        // throws on an empty array, where plain indexing would read past its end.
        return Text(ArrayValues<HostHandle>(value).at(0));
    }

    // Builds the export name from the type text, so "I32" calls DataObjSetI32Channel. V must be
    // the matching C++ type, because nothing ties the two together at compile time. Mode 0
    // appends, whatever start says, while mode 1 writes at start. A caller that does not care
    // about the resulting count gets a scratch variable in its place, as the export is always
    // given an address.
    template <class V>
    int32_t WriteChannel(const char* type, HostHandle channel, const std::vector<V>& values, int32_t mode,
                         int32_t start = 0, uint32_t* count = nullptr)
    {
        uint32_t scratch = 0;
        HostHandle err = nullptr;
        return Library::Export<SetChannelFn>((std::string("DataObjSet") + type + "Channel").c_str())(
            channel, NewArray(values), &start, mode, count ? count : &scratch, &err);
    }

    // Reads one typed attribute and checks the status against expected inside the helper, so a
    // test can ask for a failure too. The result starts value-initialised: a getter that writes
    // nothing yields zero or a null handle. The type text must fit V, for instance "Dbl" with
    // double or "String" with HostHandle.
    template <class V>
    V Value(const char* type, HostHandle object, const char* name, int32_t expected = 0)
    {
        V value{};
        HostHandle err = nullptr;
        EXPECT_EQ(Library::Export<GetValueFn<V>>((std::string("DataObjGet") + type + "Value").c_str())(
                      object, Name(name), &value, &err),
                  expected)
            << name;
        return value;
    }

    testsupport::TempDir m_temp{"gvrules"};
    std::vector<HostHandle> m_names;
};

// Runs the same steps against four store types. The three YBKS spellings must refuse a clash with
// -2529, and GENERIC_1_0 must accept it, which shows that the rule belongs to the store type and
// not to the calls.
TEST_F(GvStorageRules, YbksStoresKeepChildNamesUnique)
{
    struct Case
    {
        const char* storeType;
        int32_t secondUnnamed;
        int32_t renameToOthersName;
    };
    int file = 0;
    // The versioned, unversioned and lower-case names have to behave alike, so the type name is
    // matched without regard to case.
    for (const Case& c : {Case{"YBKS_1_0", -2529, -2529}, Case{"YBKS", -2529, -2529},
                          Case{"ybks", -2529, -2529}, Case{"GENERIC_1_0", 0, 0}})
    {
        // The increment comes first, so the cases use 1.ybks to 4.ybks and each starts with an
        // empty store.
        auto store = Open(c.storeType, (std::to_string(++file) + ".ybks").c_str());
        HostHandle const group = store->CreateChild(store->root, "channelgroups", "");
        int32_t status = 1;
        HostHandle const second =
            store->CreateChild(store->root, "channelgroups", "ybk_channelgroup", &status);
        EXPECT_EQ(status, c.secondUnnamed) << c.storeType;
        EXPECT_TRUE(Live(second));  // a failure still hands back a closable reference
        ASSERT_EQ(store->SetName(group, "g"), 0);
        HostHandle const volts = store->Channel(group, "Volts");
        HostHandle const amps = store->Channel(group, "amps");
        // "VOLTS" differs from the sibling's "Volts" only in case and still counts as the same
        // name. The next call gives volts the name it already has, which must succeed: an object
        // does not clash with itself.
        EXPECT_EQ(store->SetName(amps, "VOLTS"), c.renameToOthersName) << c.storeType;
        EXPECT_EQ(store->SetName(volts, "Volts"), 0) << c.storeType;
        if (c.renameToOthersName != 0)
        {
            // A refused rename must leave the old name in place, not an empty or half-changed one.
            EXPECT_EQ(Text(Value<HostHandle>("String", amps, "name")), "amps");
        }
        // The list includes second, which came from a call that failed in the YBKS cases. It is a
        // counted reference all the same, and the final count of 0 depends on closing it.
        for (HostHandle ref : {group, second, volts, amps, store->root})
        {
            CloseRef(ref);
        }
        store->Close();
    }
    EXPECT_EQ(RefCount(), 0);
}

// In a YBKS store only mode 0 may write to a channel that has data; modes 1 and 2 are refused with
// -2592. The generic store runs the same calls to show that they work where overwriting is
// allowed.
TEST_F(GvStorageRules, YbksChannelsOnlyAppend)
{
    for (const char* storeType : {"YBKS_1_0", "GENERIC_1_0"})
    {
        auto store = Open(storeType, (std::string(storeType) + ".ybks").c_str());
        HostHandle const group = store->CreateChild(store->root, "channelgroups", "");
        HostHandle const channel = store->Channel(group, "c");
        ASSERT_EQ(WriteChannel<int32_t>("I32", channel, {1, 2}, 0), 0);
        const bool ybks = std::string(storeType) == "YBKS_1_0";
        for (int32_t mode : {1, 2})
        {
            // Starts at 99, which none of these writes could produce, so an output the library
            // left alone can be told from one it set.
            uint32_t count = 99;
            EXPECT_EQ(WriteChannel<double>("Dbl", channel, {5}, mode, 0, &count), ybks ? -2592 : 0) << mode;
            if (ybks)
            {
                // Nothing written, not even the type.
                EXPECT_EQ(count, 99u);
                EXPECT_EQ(StoredDataType(channel), "DT_LONG");
            }
        }
        uint32_t start = 0, count = 0;
        HostHandle out = nullptr;
        HostHandle err = nullptr;
        // Start and count go in as 0, and the whole channel comes back.
        Library::Export<GetChannelFn>("DataObjGetI32Channel")(channel, &out, &start, &count, &err);
        // The generic channel was last written with the double 5, yet it is read here through the
        // I32 getter, which has to deliver it as an integer. Both overwrites begin at index 0 and
        // leave one value, so neither 1 nor 2 survives. The YBKS channel still holds its first two
        // values.
        EXPECT_EQ(ArrayValues<int32_t>(out), ybks ? std::vector<int32_t>({1, 2}) : std::vector<int32_t>({5}));
        store->Close();
    }
}

// Follows a single channel through a series of writes, so each expectation rests on the writes
// before it. Changing or reordering one write shifts the extremes, the count and the stored type
// checked further down.
TEST_F(GvStorageRules, ChannelsKeepTheirExtremesAndDataType)
{
    auto store = Open("GENERIC_1_0");
    HostHandle const group = store->CreateChild(store->root, "channelgroups", "");
    HostHandle const channel = store->Channel(group, "c");

    // An empty write leaves no extremes behind.
    ASSERT_EQ(WriteChannel<double>("Dbl", channel, {}, 0), 0);
    // The expected status is a positive 2552, unlike the negative statuses of refused calls
    // elsewhere in these tests. The helper does the checking, so the returned value is not used.
    Value<double>("Dbl", channel, "minimum", 2552);

    ASSERT_EQ(WriteChannel<double>("Dbl", channel, {3, -1, 7}, 0), 0);
    EXPECT_EQ(Value<double>("Dbl", channel, "minimum"), -1);
    EXPECT_EQ(Value<double>("Dbl", channel, "maximum"), 7);
    // Later appends keep the older extremes where they are more extreme.
    ASSERT_EQ(WriteChannel<double>("Dbl", channel, {0, 9}, 0), 0);
    // Of the new values 0 and 9, the first is not below the stored -1 and the second is above the
    // stored 7, so only the maximum moves. The empty append that follows must not reset either of
    // them.
    EXPECT_EQ(Value<double>("Dbl", channel, "minimum"), -1);
    EXPECT_EQ(Value<double>("Dbl", channel, "maximum"), 9);
    ASSERT_EQ(WriteChannel<double>("Dbl", channel, {}, 0), 0);
    EXPECT_EQ(Value<double>("Dbl", channel, "maximum"), 9);
    EXPECT_EQ(StoredDataType(channel), "DT_DOUBLE");

    // Appending another type at a later index: the stored type follows the column's.
    uint32_t count = 0;
    ASSERT_EQ(WriteChannel<int32_t>("I32", channel, {4}, 0, 0, &count), 0);
    // Three doubles, then two more, then this one integer make 6; the two empty writes added
    // nothing. The count is the channel's new length, not the number of values just passed.
    EXPECT_EQ(count, 6u);
    EXPECT_EQ(StoredDataType(channel), "DT_DOUBLE");
    // Reads the same attribute through the typed getter as well, so the stored attribute and the
    // column's own type are both shown to be DT_DOUBLE after an integer was appended.
    EXPECT_EQ(Text(Value<HostHandle>("String", channel, "datatype")), "DT_DOUBLE");
    // Writing at index 0 keeps what the writer passed.
    ASSERT_EQ(WriteChannel<int32_t>("I32", channel, {4}, 1, 0), 0);
    EXPECT_EQ(StoredDataType(channel), "DT_LONG");
    store->Close();
}

// Asking for selector 5 with a null storage makes the library load the engine, copy out the list
// and release the engine again within one call.
TEST_F(GvStorageRules, StoreTypesAreListedWithoutAStorageAndTheEngineGoesAgain)
{
    // The checks on loading below only hold if no reference is keeping the engine in memory at
    // this point.
    ASSERT_EQ(RefCount(), 0);
    const EngineCounts before = Counts();
    HostHandle list = nullptr;
    ASSERT_EQ(Library::Export<PropsFn>("GetStorageProps")(nullptr, nullptr, 5, &list), 0);
    const graphon::HostCount count = graphon::ReadCount(*list);
    ASSERT_EQ(count, 3);
    std::vector<std::string> names;
    for (graphon::HostCount i = 0; i < count; ++i)
    {
        names.push_back(Text(gvstorage::ReadRecord<gvstorage::StoreTypeRecord>(*list, i).name));
    }
    // The order is part of the expectation, because the next line picks out GENERIC_1_0 by its
    // index 2.
    EXPECT_EQ(names, (std::vector<std::string>{"YBKS_1_0", "YBKS", "GENERIC_1_0"}));
    EXPECT_EQ(gvstorage::ReadRecord<gvstorage::StoreTypeRecord>(*list, 2).exportSupported, 0);
    EXPECT_FALSE(EngineLoaded());
    // Compared with the counts taken before the call, so loads made by earlier tests in the same
    // process do not matter. One load has to be matched by one cleanup.
    EXPECT_EQ(Counts().loads - before.loads, 1);
    EXPECT_EQ(Counts().cleanup - before.cleanup, 1);
}

TEST_F(GvStorageRules, TheEnvironmentIsChosenBeforeTheFirstStorageOnly)
{
    using SetEnvironmentFn = int32_t(int32_t);
    auto* const setEnvironment = Library::Export<SetEnvironmentFn>("SetEnvironment");
    // An environment the engine does not know: the start fails and gives back its load.
    ASSERT_EQ(setEnvironment(5), 0);
    HostHandle storage = nullptr;
    EXPECT_EQ(Library::Export<OpenStorageFn>("OpenStorage")(nullptr, &storage), -2560);
    EXPECT_FALSE(EngineLoaded());
    // Whatever the failed open left in storage is closed as well, and the count must then be 0.
    // This also clears the way for choosing another environment.
    Library::Export<CloseFn>("CloseStorage")(storage);
    EXPECT_EQ(RefCount(), 0);

    ASSERT_EQ(setEnvironment(104), 0);
    auto store = Open("GENERIC_1_0");
    // With a storage open the choice is fixed: the setter answers 1 and the running engine keeps
    // environment 104. The query after it shows that the open store still works.
    EXPECT_EQ(setEnvironment(103), 1);
    // Turns the query result into text, so that a missing root appears in the failure message as a
    // text mismatch and not as a bare pointer.
    EXPECT_EQ(Text(store->QueryFirst("/#ybk_root") ? NewString("found") : nullptr), "found");
    store->Close();
}

// Flag 1 has bit zero set, which makes commits succeed without writing. The test compares the file
// byte for byte and then reopens it, so neither changed bytes nor a saved group could slip
// through.
TEST_F(GvStorageRules, ACommitWithFlagBitZeroLeavesTheFileAsItWas)
{
    const std::filesystem::path file = m_temp.Path() / "kept.ybks";
    {
        auto store = Open("GENERIC_1_0", "kept.ybks", 1);
        // Reads in binary mode because text mode on Windows translates line ends, which could hide
        // a difference. The file is read afresh at each call.
        const auto bytes = [&]
        {
            std::ifstream in(file, std::ios::binary);
            std::ostringstream text;
            text << in.rdbuf();
            return text.str();
        };
        // Taken after the store was opened, because opening is what creates the file. Only what
        // the later commit and close do is under test.
        const std::string before = bytes();
        HostHandle const group = store->CreateChild(store->root, "channelgroups", "");
        EXPECT_EQ(store->SetName(group, "unsaved"), 0);
        EXPECT_EQ(store->Commit(), 0);
        // Starts at -1 so that the expected 1 can only come from the getter.
        int32_t flag = -1;
        EXPECT_EQ(Library::Export<PropsFn>("GetStorageProps")(store->storage, nullptr, 3, &flag), 0);
        EXPECT_EQ(flag, 1);
        store->Close();  // closing commits too, under the same flag
        EXPECT_EQ(bytes(), before);
    }
    // Opened without the flag, after the scope above has ended the first session. The group must
    // be missing, as it never reached the file.
    auto reopened = Open("GENERIC_1_0", "kept.ybks");
    EXPECT_EQ(reopened->QueryFirst("/#ybk_channelgroup"), nullptr);
    reopened->Close();
}

TEST_F(GvStorageRules, ClosingIsCountedOnceAndOnlyForLiveReferences)
{
    auto store = Open("GENERIC_1_0");
    // The open session already holds references, so the checks below work with differences from
    // this number.
    const int32_t open = RefCount();
    HostHandle const group = store->CreateChild(store->root, "channelgroups", "");
    EXPECT_EQ(RefCount(), open + 1);
    EXPECT_EQ(Library::Export<CloseFn>("CloseDataObj")(group), 0);
    EXPECT_EQ(RefCount(), open);
    // A second close, or garbage, is refused and counts nothing.
    EXPECT_EQ(Library::Export<CloseFn>("CloseDataObj")(group), -2553);
    // An address no block would have. It must be refused by status just like a reference closed
    // twice, without being treated as an object.
    EXPECT_EQ(Library::Export<CloseFn>("CloseDataObj")(reinterpret_cast<HostHandle>(uintptr_t{0x40})), -2553);
    EXPECT_EQ(RefCount(), open);

    // A query's previous result is closed when the output array is replaced.
    HostHandle found = nullptr;
    HostHandle err = nullptr;
    // The array in found goes back in on each call. The first round adds one reference; the second
    // and third close the old root reference and hand out a new one, so the count stays at open +
    // 1. If the old result were kept, it would reach open + 3.
    for (int i = 0; i < 3; ++i)
    {
        ASSERT_EQ(Library::Export<QueryFn>("StorageQuery")(store->storage, Name("/#ybk_root"), &found, &err),
                  0);
        EXPECT_EQ(RefCount(), open + 1);
    }
    // Storage exports refuse a data-object reference.
    EXPECT_EQ(Library::Export<ErrTextFn>("StorageCommitTransaction")(store->root, &err), -2553);
    int32_t children = 0;
    EXPECT_EQ(Library::Export<PropsFn>("GetStorageProps")(store->root, nullptr, 4, &children), -2553);
    store->Close();
    EXPECT_EQ(RefCount(), 0);
    EXPECT_FALSE(EngineLoaded());
}

// However the host left a query's result array, replacing it closes each live reference in it once
// and takes it out of the storage's list; the list keeps everything else.
TEST_F(GvStorageRules, AReplacedQueryResultClosesEachLiveReferenceOnce)
{
    // A zeroed block the size of a reference's: no marks.
    HostHandle const stranger = NewBlock(sizeof(gvstorage::DataObjBlock));
    using Refs = std::vector<HostHandle>;
    // Each case rearranges the four references the host will hand back. The expected numbers are
    // the same for every case, so an arrangement must keep the net effect at four references
    // closed.
    struct Case
    {
        const char* name;
        // The array the host hands back, made of the first four references of the first result.
        std::function<Refs(const Refs&)> arrange;
    } const cases[] = {
        {"as returned", [](const Refs& refs) { return refs; }},
        {"reversed", [](const Refs& refs) { return Refs(refs.rbegin(), refs.rend()); }},
        {"one twice",
         [](const Refs& refs) {
             // The first reference appears twice. It has to be closed at its first place and
             // passed over at the second, or the count would drop by one too many.
             return Refs{refs[0], refs[1], refs[0], refs[2], refs[3]};
         }},
        {"one closed before",
         [](const Refs& refs)
         {
             // This runs after the count in open was taken, so the early close is one of the four
             // expected. The array still names the closed reference, and the library must skip it
             // and close only the other three.
             CloseRef(refs[1]);
             return refs;
         }},
        {"a stranger among them",
         [&](const Refs& refs) {
             // The stranger has the size of a reference block but no marks, so it must be neither
             // closed nor freed. It is shared by the cases and checked for being alive after the
             // query.
             return Refs{refs[0], refs[1], stranger, refs[2], refs[3]};
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto store = Open("GENERIC_1_0", (std::string(c.name) + ".ybks").c_str());
        for (int i = 0; i < 4; ++i)
        {
            // Closing the reference does not delete the group. The four groups made here stay in
            // the store, and together with the one called before they give the query its five
            // results.
            CloseRef(store->CreateChild(store->root, "channelgroups", ""));
        }
        // Listed before and after the query's references: they stay.
        HostHandle const before = store->CreateChild(store->root, "channelgroups", "");
        HostHandle found = nullptr;
        HostHandle err = nullptr;
        ASSERT_EQ(Library::Export<QueryFn>("StorageQuery")(store->storage, Name("/#ybk_channelgroup"), &found,
                                                           &err),
                  0);
        const Refs refs = ArrayValues<HostHandle>(found);
        ASSERT_EQ(refs.size(), 5u);
        // Created after the query, so it is absent from refs but follows those references in the
        // storage's list. Taking the old result out of the middle of the list must leave both
        // neighbours in place.
        HostHandle const after = store->CreateChild(store->root, "channelgroups", "");
        const int32_t open = RefCount();
        // Frees only the array block; the references in it stay open and are carried over in refs.
        // The new array leaves out refs[4] on purpose, to show that a reference the host took out
        // is not closed.
        Free(found);
        found = NewArray(c.arrange({refs[0], refs[1], refs[2], refs[3]}));

        ASSERT_EQ(Library::Export<QueryFn>("StorageQuery")(store->storage, Name("/#ybk_root"), &found, &err),
                  0);
        // Four closed, one new.
        EXPECT_EQ(RefCount(), open - 3);
        int32_t listed = 0;
        ASSERT_EQ(Library::Export<PropsFn>("GetStorageProps")(store->storage, nullptr, 4, &listed), 0);
        EXPECT_EQ(listed, 5);  // the root, before, refs[4] (left out of the array), after, the new root
        // Checks more than the number: each remaining reference must still answer a call, so the
        // right ones were taken out of the list.
        for (HostHandle const kept : {before, refs[4], after})
        {
            HostHandle type = nullptr;
            EXPECT_EQ(Library::Export<PropsFn>("GetDataObj")(kept, nullptr, 16, &type), 0);
            EXPECT_EQ(Text(type), "ybk_channelgroup");
            Free(type);
        }
        EXPECT_TRUE(Live(stranger));
        // The three kept references and the new root are still open here. Closing the store gives
        // them back too, which is why the count reaches 0 without closing them one by one.
        store->Close();
        EXPECT_EQ(RefCount(), 0);
    }
    Free(stranger);
}

// Typed values written to two objects in turn, new and again, and a model attribute with the
// create flag: each lands on its own object, and a name made on one object is still missing on
// the other (the library's hint of which names exist belongs to one object).
TEST_F(GvStorageRules, TypedValuesLandOnTheirObjectWhetherNewOrWrittenAgain)
{
    auto store = Open("GENERIC_1_0");
    HostHandle const first = store->CreateChild(store->root, "channelgroups", "");
    HostHandle const second = store->CreateChild(store->root, "channelgroups", "");
    auto* const set = Library::Export<SetValueFn<double>>("DataObjSetDblValue");
    auto* const get = Library::Export<GetValueFn<double>>("DataObjGetDblValue");
    HostHandle err = nullptr;
    // The first round creates the names and the next two overwrite them. Switching objects on
    // every step means that knowledge about one object's names would be wrong if it were used for
    // the other.
    for (int round = 0; round < 3; ++round)
    {
        for (HostHandle group : {first, second})
        {
            // Every write gets its own number, so a value on the wrong object is noticed. In the
            // last round, round is 2: the first group gets 20 + 1 = 21 and the second gets 20 + 2
            // = 22.
            const double value = round * 10 + (group == first ? 1 : 2);
            ASSERT_EQ(set(group, Name("shared"), &value, 1, &err), 0) << round;
            ASSERT_EQ(set(group, Name(group == first ? "onlyFirst" : "onlySecond"), &value, 1, &err), 0);
        }
    }
    double value = 0;
    ASSERT_EQ(get(first, Name("shared"), &value, &err), 0);
    EXPECT_EQ(value, 21);
    ASSERT_EQ(get(second, Name("shared"), &value, &err), 0);
    EXPECT_EQ(value, 22);
    // Without the create flag a name the other object has is missing here, and stays so.
    EXPECT_EQ(set(second, Name("onlyFirst"), &value, 0, &err), -2550);
    // The refused write must not have created the name on the way, so reading it has to fail as
    // well.
    EXPECT_NE(get(second, Name("onlyFirst"), &value, &err), 0);
    HostHandle text = NewString("renamed");
    EXPECT_EQ(
        Library::Export<SetValueFn<HostHandle>>("DataObjSetStringValue")(first, Name("name"), &text, 1, &err),
        0);
    HostHandle back = nullptr;
    ASSERT_EQ(
        Library::Export<GetValueFn<HostHandle>>("DataObjGetStringValue")(first, Name("name"), &back, &err),
        0);
    // Compares the text and not the handles: the getter hands out a string of its own, and text
    // and back are freed separately.
    EXPECT_EQ(graphon::StringText(*back), "renamed");
    Free(text);
    Free(back);
    store->Close();
}

TEST_F(GvStorageRules, EveryNumericTypeIsWrittenAsItsOwnWidth)
{
    auto store = Open("GENERIC_1_0");
    HostHandle const group = store->CreateChild(store->root, "channelgroups", "");
    using SetPropertyFn = int32_t(HostHandle, HostHandle, HostHandle, int32_t, int32_t, HostHandle*);
    using GetPropertyFn = int32_t(HostHandle, HostHandle, int32_t*, HostHandle*, HostHandle*);
    // Bytes no neighbouring width shares: a setter of the wrong width would change them.
    const std::string pattern = "\x81\x02\x03\x04\x05\x06\x07\x08";
    // Each pair is a type code and its width in bytes. Code 4 is left out because it cannot be
    // read back through the generic getter; it has its own check after the loop.
    const struct
    {
        int32_t type;
        size_t size;
    } cases[] = {{1, 1}, {5, 1}, {2, 2}, {6, 2}, {3, 4}, {7, 4}, {9, 4}, {8, 8}, {10, 8}};
    for (const auto& c : cases)
    {
        // One property for each type code, so no write meets a property that already has another
        // type.
        const std::string name = "n" + std::to_string(c.type);
        const std::string bytes = pattern.substr(0, c.size);
        HostHandle err = nullptr;
        // The value travels as a string of raw bytes, and its length must match the type's width.
        // For a width of 2 these are the bytes 81 02.
        ASSERT_EQ(Library::Export<SetPropertyFn>("DataObjSetProperty")(group, Name(name.c_str()),
                                                                       NewString(bytes), c.type, 1, &err),
                  0)
            << c.type;
        int32_t type = 0;
        HostHandle value = nullptr;
        ASSERT_EQ(Library::Export<GetPropertyFn>("DataObjGetProperty")(group, Name(name.c_str()), &type,
                                                                       &value, &err),
                  0)
            << c.type;
        EXPECT_EQ(type, c.type);
        const std::vector<HostHandle> read = ArrayValues<HostHandle>(value);
        ASSERT_EQ(read.size(), 1u) << c.type;
        EXPECT_EQ(graphon::StringText(*read[0]), bytes) << c.type;
    }
    // 64-bit integers are not read back by the generic getter; the typed one reads them.
    HostHandle err = nullptr;
    ASSERT_EQ(Library::Export<SetPropertyFn>("DataObjSetProperty")(group, Name("n4"), NewString(pattern), 4,
                                                                   1, &err),
              0);
    int64_t wide = 0;
    ASSERT_EQ(Library::Export<GetValueFn<int64_t>>("DataObjGetI64Value")(group, Name("n4"), &wide, &err), 0);
    // The lowest byte comes first in memory, so the pattern 81 02 ... 08 reads as a number with 08
    // at the top and 81 at the bottom. Any lost or swapped byte would show.
    EXPECT_EQ(wide, 0x0807060504030281);
    store->Close();
}

// Stores 1.25 first, sends several bad calls at the same object, and reads the value again to
// prove that a refused write left it alone.
TEST_F(GvStorageRules, BadInputGetsItsStatusAndChangesNothing)
{
    auto store = Open("GENERIC_1_0");
    HostHandle const group = store->CreateChild(store->root, "channelgroups", "");
    const double stored = 1.25;
    HostHandle err = nullptr;
    ASSERT_EQ(
        Library::Export<SetValueFn<double>>("DataObjSetDblValue")(group, Name("level"), &stored, 1, &err), 0);

    // A value shorter than its type is refused, never read past.
    using SetPropertyFn = int32_t(HostHandle, HostHandle, HostHandle, int32_t, int32_t, HostHandle*);
    // Type 10 takes eight bytes and "abc" has three.
    EXPECT_EQ(
        Library::Export<SetPropertyFn>("DataObjSetProperty")(group, Name("level"), Name("abc"), 10, 1, &err),
        -2566);
    // An array whose count promises more values than its bytes hold.
    using SetArrayFn =
        int32_t(HostHandle, HostHandle, int32_t, HostHandle, const int32_t*, int32_t, int32_t*, HostHandle*);
    // Four bytes of count, highest first, announce 3 values. Three values of type 10 need 24
    // bytes, but only eight follow.
    const char promise[] = {0, 0, 0, 3, 1, 2, 3, 4, 5, 6, 7, 8};
    // The length is given explicitly because the data begins with zero bytes, which would end an
    // ordinary C string at once.
    HostHandle const values = NewArray(std::vector<HostHandle>{NewString(std::string_view(promise, 12))});
    const int32_t position = 0;
    int32_t total = 0;
    EXPECT_EQ(Library::Export<SetArrayFn>("DataObjSetArray")(group, Name("level"), 10, values, &position, 2,
                                                             &total, &err),
              -2566);
    EXPECT_EQ(Value<double>("Dbl", group, "level"), 1.25);
    // A storage reference given as a data object, an unknown key, an invalid name.
    double read = 3;
    EXPECT_EQ(
        Library::Export<GetValueFn<double>>("DataObjGetDblValue")(store->storage, Name("level"), &read, &err),
        -2553);
    EXPECT_EQ(read, 3);
    HostHandle byKey = nullptr;
    EXPECT_EQ(Library::Export<QueryFn>("StorageGetObjectFromKey")(store->storage, Name("999"), &byKey, &err),
              -2569);
    EXPECT_EQ(Library::Export<GetValueFn<double>>("DataObjGetDblValue")(group, nullptr, &read, &err), -2566);
    // On failure the error text names the operation, so the host can tell which call was refused.
    EXPECT_EQ(Text(err), "Get property");

    // Out of host memory inside an export: a status, never an exception.
    using FailAfterFn = void(long);
    auto* const failAfter = RodeService<FailAfterFn>("GraphonFailAllocationsAfter");
    HostHandle text = nullptr;
    // Made before allocations are switched off, since building this string needs host memory
    // itself.
    HostHandle const property = Name("name");
    failAfter(0);
    const int32_t status =
        Library::Export<GetValueFn<HostHandle>>("DataObjGetStringValue")(group, property, &text, &err);
    // Allocations are allowed again before anything is checked. Closing the store and reporting a
    // failure may both need memory, so the status is kept in a variable until then.
    failAfter(-1);
    EXPECT_EQ(status, -2500);
    store->Close();
}

TEST_F(GvStorageRules, EngineFolderFromTheRegistry)
{
    // An empty folder names no engine (not the drive root).
    SetBinDir(u"");
    HostHandle storage = nullptr;
    EXPECT_EQ(Library::Export<OpenStorageFn>("OpenStorage")(nullptr, &storage), -2560);
    Library::Export<CloseFn>("CloseStorage")(storage);
    EXPECT_EQ(RefCount(), 0);

    // Without a value the engine is found beside the program.
    SetBinDir(nullptr);
    ASSERT_EQ(Library::Export<OpenStorageFn>("OpenStorage")(nullptr, &storage), 0);
    // GetModuleHandleW finds a module only if it is already loaded and does not add to its load
    // count. The handle therefore shows that OpenStorage loaded the engine, and it must be looked
    // up before the storage is closed.
    HMODULE const besideProgram = GetModuleHandleW(u"qrsex.dll");
    ASSERT_NE(besideProgram, nullptr);
    char16_t path[MAX_PATH] = {};
    GetModuleFileNameW(besideProgram, path, MAX_PATH);
    // Compares the full path, because the module name alone would not tell which folder the engine
    // came from.
    EXPECT_EQ(std::u16string(path),
              winplatform::WindowsPathFor(std::filesystem::path(ZT_TEST_PROGRAM_DIR) / "qrsex.dll"));
    Library::Export<CloseFn>("CloseStorage")(storage);
    EXPECT_EQ(RefCount(), 0);
}

}  // namespace

namespace
{

using GetDataObjFn = int32_t(HostHandle, void*, uint32_t, void*);
using GetRefFn = int32_t(HostHandle, HostHandle, HostHandle*, HostHandle*);
using CustomInfoFn = int32_t(HostHandle, HostHandle*, HostHandle*, HostHandle*);
using DelFn = int32_t(HostHandle, HostHandle*);

TEST_F(GvStorageRules, ObjectsAndTheirTypesAreDescribed)
{
    auto store = Open("GENERIC_1_0");
    HostHandle const group = store->CreateChild(store->root, "channelgroups", "ybk_channelgroup");
    HostHandle const channel = store->Channel(group, "v");
    auto* const getDataObj = Library::Export<GetDataObjFn>("GetDataObj");

    HostHandle text = nullptr;
    // Selector 16 gives the object's own type and 19 the type it is based on. The numbers just
    // outside the group, 15 and 20, must be refused with -2500.
    ASSERT_EQ(getDataObj(channel, nullptr, 16, &text), 0);
    EXPECT_EQ(Text(text), "ybk_channel");
    ASSERT_EQ(getDataObj(channel, nullptr, 19, &text), 0);
    EXPECT_EQ(Text(text), "aomeasurementquantity");
    EXPECT_EQ(getDataObj(channel, nullptr, 15, &text), -2500);
    EXPECT_EQ(getDataObj(channel, nullptr, 20, &text), -2500);
    // Selector 18: the storage, counted once more each time.
    const int32_t open = RefCount();
    HostHandle storage = nullptr;
    ASSERT_EQ(getDataObj(channel, nullptr, 18, &storage), 0);
    // The same handle comes back, not a copy, but the count rises by one. Each such call therefore
    // needs its own CloseStorage, and that close must leave the store itself open.
    EXPECT_EQ(storage, store->storage);
    EXPECT_EQ(RefCount(), open + 1);
    Library::Export<CloseFn>("CloseStorage")(storage);
    EXPECT_EQ(RefCount(), open);

    // The object's own text is its key.
    HostHandle key = nullptr;
    ASSERT_EQ(getDataObj(group, nullptr, 17, &key), 0);
    HostHandle byKey = nullptr;
    HostHandle err = nullptr;
    // Sends the key from selector 17 straight back to the store, which shows that the text is
    // accepted unchanged as a lookup key.
    ASSERT_EQ(Library::Export<QueryFn>("StorageGetObjectFromKey")(store->storage, key, &byKey, &err), 0);
    ASSERT_EQ(getDataObj(byKey, nullptr, 16, &text), 0);
    EXPECT_EQ(Text(text), "ybk_channelgroup");

    HostHandle channels = nullptr;
    ASSERT_EQ(Library::Export<GetRefFn>("DataObjGetRef")(group, Name("channels"), &channels, &err), 0);
    ASSERT_EQ(ArrayValues<HostHandle>(channels).size(), 1u);
    EXPECT_EQ(Text(Value<HostHandle>("String", ArrayValues<HostHandle>(channels)[0], "name")), "v");
    HostHandle none = nullptr;
    EXPECT_EQ(Library::Export<GetRefFn>("DataObjGetRef")(channel, Name("group"), &none, &err), 0);

    // Custom properties: names and types; none leaves the outputs as they were.
    HostHandle names = nullptr;
    HostHandle types = nullptr;
    // Seeded to show that the error text is replaced by the operation's name even when the call
    // succeeds, while names stays null because there is nothing to list.
    err = NewString("untouched");
    EXPECT_EQ(Library::Export<CustomInfoFn>("DataObjGetCustomPropertyInfo")(group, &names, &types, &err), 0);
    EXPECT_EQ(names, nullptr);
    EXPECT_EQ(Text(err), "Get custom property info");
    const int16_t small = 3;
    ASSERT_EQ(
        Library::Export<SetValueFn<int16_t>>("DataObjSetI16Value")(group, Name("gain"), &small, 1, &err), 0);
    ASSERT_EQ(Library::Export<CustomInfoFn>("DataObjGetCustomPropertyInfo")(group, &names, &types, &err), 0);
    EXPECT_EQ(ArrayTexts(names), std::vector<std::string>{"gain"});
    // The code 2 is the two-byte type that DataObjSetI16Value writes. Built-in attributes such as
    // the name do not appear in this list.
    EXPECT_EQ(ArrayValues<int32_t>(types), std::vector<int32_t>{2});
    // Names compare without case (GAIN is gain again), and the list comes sorted that way.
    for (const char* name : {"zeta", "GAIN", "Alpha"})
    {
        ASSERT_EQ(
            Library::Export<SetValueFn<int16_t>>("DataObjSetI16Value")(group, Name(name), &small, 1, &err), 0)
            << name;
    }
    ASSERT_EQ(Library::Export<CustomInfoFn>("DataObjGetCustomPropertyInfo")(group, &names, &types, &err), 0);
    EXPECT_EQ(ArrayTexts(names), (std::vector<std::string>{"Alpha", "gain", "zeta"}));

    // Type listings of the store.
    HostHandle objectTypes = nullptr;
    using TypesFn = int32_t(HostHandle, HostHandle*, HostHandle*);
    ASSERT_EQ(Library::Export<TypesFn>("StorageGetObjectTypes")(store->storage, &objectTypes, &err), 0);
    // Without this flag the loop would pass even if the type were missing from the list, as the
    // checks inside it would never run.
    bool channelSeen = false;
    for (graphon::HostCount i = 0; i < graphon::ReadCount(*objectTypes); ++i)
    {
        const auto record = gvstorage::ReadRecord<gvstorage::ObjectTypeRecord>(*objectTypes, i);
        if (Text(record.name) == "ybk_channel")
        {
            channelSeen = true;
            EXPECT_EQ(Text(record.baseName), "aomeasurementquantity");
            EXPECT_EQ(record.isBase, 0);
        }
        if (Text(record.name) == "ybk_root")
        {
            EXPECT_EQ(record.isBase, 1);  // no base type at all
        }
    }
    EXPECT_TRUE(channelSeen);
    HostHandle properties = nullptr;
    ASSERT_EQ(Library::Export<QueryFn>("StorageGetPropertyTypes")(store->storage, Name("ybk_channel"),
                                                                  &properties, &err),
              0);
    bool groupSeen = false;
    for (graphon::HostCount i = 0; i < graphon::ReadCount(*properties); ++i)
    {
        const auto record = gvstorage::ReadRecord<gvstorage::PropertyTypeRecord>(*properties, i);
        if (Text(record.name) == "group")
        {
            groupSeen = true;
            // A relation names the type it leads to, here from a channel back to its group.
            EXPECT_EQ(Text(record.targetType), "ybk_channelgroup");
        }
    }
    EXPECT_TRUE(groupSeen);

    // A deleted object's reference stays counted until it is closed.
    const int32_t beforeDelete = RefCount();
    // Deleting removes the object but not the host's reference to it. Using that reference then
    // gives -2553, yet closing it still succeeds and lowers the count by one.
    ASSERT_EQ(Library::Export<DelFn>("DataObjDel")(channel, &err), 0);
    EXPECT_EQ(RefCount(), beforeDelete);
    double value = 0;
    EXPECT_EQ(
        Library::Export<SetValueFn<double>>("DataObjSetDblValue")(channel, Name("minimum"), &value, 1, &err),
        -2553);
    EXPECT_EQ(Library::Export<CloseFn>("CloseDataObj")(channel), 0);
    EXPECT_EQ(RefCount(), beforeDelete - 1);
    store->Close();
}

}  // namespace

namespace
{

using OpenStoragesFn = int32_t(HostHandle, HostHandle*, int32_t, HostHandle*);
using PluginCacheFn = int32_t(HostHandle, HostHandle, HostHandle*, int32_t, HostHandle*);
using SetEnvironmentFn = int32_t(int32_t);

TEST_F(GvStorageRules, OpenStoragesAndThePluginCacheReachConnectedStores)
{
    // Stores connected under environment 103 are the plug-in cache's.
    ASSERT_EQ(Library::Export<SetEnvironmentFn>("SetEnvironment")(103), 0);
    auto store = Open("GENERIC_1_0", "cache.ybks");
    HostHandle const group = store->CreateChild(store->root, "channelgroups", "");
    ASSERT_EQ(store->SetName(group, "in cache"), 0);

    // A second storage reference that is never connected. It serves only to ask about the others
    // and, being unconnected, does not appear in the list of open storages.
    HostHandle probe = nullptr;
    ASSERT_EQ(Library::Export<OpenStorageFn>("OpenStorage")(nullptr, &probe), 0);
    HostHandle err = nullptr;
    HostHandle open = nullptr;
    ASSERT_EQ(Library::Export<OpenStoragesFn>("GetOpenStorages")(probe, &open, 0, &err), 0);
    const std::vector<HostHandle> storages = ArrayValues<HostHandle>(open);
    ASSERT_EQ(storages.size(), 1u);
    HostHandle type = nullptr;
    ASSERT_EQ(Library::Export<PropsFn>("GetStorageProps")(storages[0], nullptr, 1, &type), 0);
    EXPECT_EQ(Text(type), "GENERIC_1_0");

    // The store was opened as cache.ybks and is looked up here as CACHE.ybks, so finding it
    // depends on paths being compared without case.
    const std::u16string location = winplatform::WindowsPathFor(m_temp.Path() / "CACHE.ybks");
    HostHandle cache = nullptr;
    ASSERT_EQ(Library::Export<PluginCacheFn>("GetPluginCache")(
                  probe, Name(std::string(location.begin(), location.end()).c_str()), &cache, 0, &err),
              0)
        << Text(err);
    HostHandle found = nullptr;
    ASSERT_EQ(Library::Export<QueryFn>("StorageQuery")(cache, Name("/#ybk_channelgroup"), &found, &err), 0);
    ASSERT_EQ(ArrayValues<HostHandle>(found).size(), 1u);
    EXPECT_EQ(Text(Value<HostHandle>("String", ArrayValues<HostHandle>(found)[0], "name")), "in cache");
    HostHandle missing = nullptr;
    EXPECT_EQ(
        Library::Export<PluginCacheFn>("GetPluginCache")(probe, Name("C:\\nowhere.ybks"), &missing, 0, &err),
        -2558);
    EXPECT_EQ(Text(err), "GetPluginCache");

    // All three are closed, missing included, although its lookup failed with -2558.
    for (HostHandle storage : {cache, missing, probe})
    {
        Library::Export<CloseFn>("CloseStorage")(storage);
    }
    // The listed storages go when the list is replaced.
    const int32_t before = RefCount();
    ASSERT_EQ(Library::Export<OpenStorageFn>("OpenStorage")(nullptr, &probe), 0);
    ASSERT_EQ(Library::Export<OpenStoragesFn>("GetOpenStorages")(probe, &open, 0, &err), 0);
    // The array in open still holds the storage listed by the first call. Replacing it closes that
    // one and adds a new one, which cancel out, so only the new probe is left as the difference of
    // 1.
    EXPECT_EQ(RefCount(), before + 1);
    Library::Export<CloseFn>("CloseStorage")(probe);
    // The storages in the last list are counted references too. No further call replaces this
    // list, so they must be closed here for the count to reach 0.
    for (HostHandle storage : ArrayValues<HostHandle>(open))
    {
        Library::Export<CloseFn>("CloseStorage")(storage);
    }
    CloseRef(group);
    CloseRef(store->root);
    store->Close();
    EXPECT_EQ(RefCount(), 0);
    EXPECT_FALSE(EngineLoaded());
}

}  // namespace

namespace
{

TEST_F(GvStorageRules, ConnectOpensCreatesOrFindsByName)
{
    HostHandle err = nullptr;
    // In these calls modeA 1 opens only what exists and 0 also creates. modeB 1 looks for a store
    // that is already open under that name, where 0 goes to the file.
    const auto connect = [&](HostHandle storage, const std::string& location, int32_t modeA, int32_t modeB)
    {
        return Library::Export<ConnectFn>("StorageConnect")(storage, Name(location.c_str()),
                                                            Name("GENERIC_1_0"), 0, modeA, modeB, &err);
    };
    const auto windowsPath = [&](const char* leaf)
    {
        const std::u16string wide = winplatform::WindowsPathFor(m_temp.Path() / leaf);
        // Copies each UTF-16 unit into one char, which keeps the path intact as long as it is
        // plain ASCII.
        return std::string(wide.begin(), wide.end());
    };
    HostHandle storage = nullptr;
    ASSERT_EQ(Library::Export<OpenStorageFn>("OpenStorage")(nullptr, &storage), 0);

    // Open existing: a missing file is not made.
    EXPECT_EQ(connect(storage, windowsPath("missing.ybks"), 1, 0), -2558);
    EXPECT_EQ(Text(err), "Connect data storage");
    EXPECT_FALSE(std::filesystem::exists(m_temp.Path() / "missing.ybks"));

    // A file that is not a store is refused and left as it was.
    std::ofstream(m_temp.Path() / "notes.txt") << "not a store";
    // The mode would allow creating a store, but the file exists with other content. It must be
    // refused and not overwritten, so its text is read back afterwards.
    EXPECT_EQ(connect(storage, windowsPath("notes.txt"), 0, 0), -2500);
    std::ifstream notes(m_temp.Path() / "notes.txt");
    std::string kept;
    std::getline(notes, kept);
    EXPECT_EQ(kept, "not a store");

    // Open or create, then the same store again by name through another reference.
    ASSERT_EQ(connect(storage, windowsPath("made.ybks"), 0, 0), 0);
    // The same reference is already connected, so a second connect gets -2559. Reaching the store
    // again takes another reference, as the next lines show.
    EXPECT_EQ(connect(storage, windowsPath("made.ybks"), 0, 0), -2559);
    HostHandle other = nullptr;
    ASSERT_EQ(Library::Export<OpenStorageFn>("OpenStorage")(nullptr, &other), 0);
    ASSERT_EQ(connect(other, windowsPath("made.ybks"), 1, 1), 0);
    HostHandle location = nullptr;
    ASSERT_EQ(Library::Export<PropsFn>("GetStorageProps")(other, nullptr, 6, &location), 0);
    EXPECT_EQ(Text(location), windowsPath("made.ybks"));
    EXPECT_EQ(Library::Export<ErrTextFn>("StorageDisconnect")(other, &err), 0);
    // The first disconnect ended the connection, so the second has nothing to end and is refused.
    // The reference itself still has to be closed.
    EXPECT_EQ(Library::Export<ErrTextFn>("StorageDisconnect")(other, &err), -2553);
    Library::Export<CloseFn>("CloseStorage")(other);
    // Closed while still connected, without a disconnect of its own, and the count must still end
    // at 0.
    Library::Export<CloseFn>("CloseStorage")(storage);
    EXPECT_EQ(RefCount(), 0);
}

TEST_F(GvStorageRules, DataletsWithoutAStorageFindNoEngine)
{
    using ListFn = int32_t(HostHandle, HostHandle, HostHandle, HostHandle*, HostHandle*);
    using RegisterFn = int32_t(HostHandle, HostHandle, HostHandle*, HostHandle*);
    // A string handle, not a storage. Both datalet calls must answer with their own status and
    // must not load the engine to do so.
    HostHandle const first = Name("any handle");
    HostHandle names = nullptr;
    HostHandle err = nullptr;
    EXPECT_EQ(Library::Export<ListFn>("StorageGetDatalets")(first, Name(""), Name(""), &names, &err), -2564);
    EXPECT_EQ(Library::Export<RegisterFn>("StorageRegisterDatalets")(first, Name("C:\\"), &names, &err),
              -2588);
    EXPECT_EQ(Text(err), "Register Datalets from uri");
    EXPECT_FALSE(EngineLoaded());
}

}  // namespace

namespace
{

// Four threads work at once on one store and one group, each with a channel of its own. Every
// thread knows exactly how long its channel should be, so a lost or misplaced write shows up in
// the counts.
TEST_F(GvStorageRules, HostThreadsShareTheLibrary)
{
    auto store = Open("GENERIC_1_0");
    HostHandle const group = store->CreateChild(store->root, "channelgroups", "");
    std::vector<std::thread> threads;
    // The workers count failures here instead of using ASSERT, which would only leave the lambda
    // and not the test. It is atomic because all threads add to it.
    std::atomic<int> failures{0};
    for (int t = 0; t < 4; ++t)
    {
        threads.emplace_back(
            [&, t]
            {
                // Uses NewString and not the fixture's Name(), which appends to a shared vector
                // and must not be called from several threads at once.
                HostHandle name = NewString("c" + std::to_string(t));
                HostHandle channel = nullptr;
                HostHandle err = nullptr;
                if (Library::Export<ChannelFn>("DataObjCreateOrGetChannel")(group, name, &channel, 0, &err) !=
                    0)
                {
                    ++failures;
                    return;
                }
                for (int i = 0; i < 50; ++i)
                {
                    HostHandle values = NewArray(std::vector<double>{double(t), double(i)});
                    const int32_t start = 0;
                    uint32_t count = 0;
                    // The comparison adds 1 for any failing status, so negative codes cannot
                    // cancel each other out in the sum.
                    failures += Library::Export<SetChannelFn>("DataObjSetDblChannel")(channel, values, &start,
                                                                                      0, &count, &err) != 0;
                    // Each append adds two values, so the length is 2 after the first pass and 100
                    // after the fiftieth. This holds because no other thread writes to the
                    // channel.
                    failures += count != uint32_t(2 * (i + 1));
                    Free(values);
                }
                HostHandle out = nullptr;
                uint32_t start = 0, count = 0;
                failures += Library::Export<GetChannelFn>("DataObjGetDblChannel")(channel, &out, &start,
                                                                                  &count, &err) != 0;
                failures += count != 100;
                CloseRef(channel);
            });
    }
    for (std::thread& thread : threads)
    {
        // The threads use group, store and failures by reference, so all of them must have ended
        // before the total is read and the references are closed.
        thread.join();
    }
    EXPECT_EQ(failures.load(), 0);
    CloseRef(group);
    CloseRef(store->root);
    store->Close();
    EXPECT_EQ(RefCount(), 0);
}

}  // namespace
