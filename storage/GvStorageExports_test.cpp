// The library end to end as a host uses it: its export list, and a store written through it,
// closed, and read back byte for byte by another process.
#include <unistd.h>

#include <cstdio>
#include <set>

#include "GvStorageTestSupport.h"
#include "testsupport/TempDir.h"

using namespace gvtest;

namespace
{

// Compares the library's dynamic symbols with the full list of allowed names. The sets must be
// equal, so a helper that becomes visible fails the test just as a missing export does.
TEST(GvStorageExports, OnlyTheMapsNamesAndDllMainAreExported)
{
    // ZT_TEST_GVSTORAGE is a string literal, joined to the command when compiling. With these
    // options nm lists the dynamic symbols the library defines and leaves out those it imports.
    FILE* const nm = popen("nm -D --defined-only " ZT_TEST_GVSTORAGE, "r");
    ASSERT_NE(nm, nullptr);
    std::set<std::string> names;
    char line[512];
    while (std::fgets(line, sizeof line, nm))
    {
        char address[64], type[8], name[400];
        // A defined symbol prints as address, type and name; a line with fewer parts is skipped.
        // The widths are one below the buffer sizes to leave room for the closing zero.
        if (std::sscanf(line, "%63s %7s %399s", address, type, name) == 3)
        {
            names.insert(name);
        }
    }
    pclose(nm);
    std::set<std::string> expected = {"DllMain",
                                      "SetRODEModule",
                                      "OpenDataObj",
                                      "CloseDataObj",
                                      "GetDataObj",
                                      "SetStorageProps",
                                      "SetDataObj",
                                      "DataObjGetProperty",
                                      "DataObjSetProperty",
                                      "DataObjGetArray",
                                      "DataObjSetArray",
                                      "DataObjGetRef",
                                      "DataObjSetRef",
                                      "DataObjGetCustomPropertyInfo",
                                      "DataObjCreateChild",
                                      "DataObjCreateOrGetChannel",
                                      "DataObjDel",
                                      "DataObjDelChild",
                                      "SetEnvironment",
                                      "OpenStorage",
                                      "GetStorageProps",
                                      "StorageConnect",
                                      "GetOpenStorages",
                                      "GetPluginCache",
                                      "StorageDisconnect",
                                      "StorageQuery",
                                      "StorageGetObjectTypes",
                                      "StorageGetPropertyTypes",
                                      "StorageCreateObject",
                                      "StorageGetObjectFromKey",
                                      "StorageCommitTransaction",
                                      "CloseStorage",
                                      "getQrsRefCount",
                                      "StorageRegisterDatalets",
                                      "StorageUnregisterDatalet",
                                      "StorageExportDatalets",
                                      "StorageGetDatalets",
                                      "StorageGetDataletsEx",
                                      "StorageGetDataletInfo",
                                      "StorageGetDataletInfoEx",
                                      "StorageInstallDatalet",
                                      "StorageGetLastUpdate"};
    // Adds 8 types * 3 families * 2 directions = 48 names to the 42 listed above, which makes the
    // 90 checked below.
    for (const char* type : {"Dbl", "Sgl", "I64", "I32", "I16", "U8", "Time", "String"})
    {
        for (const char* family : {"Value", "Array", "Channel"})
        {
            expected.insert(std::string("DataObjGet") + type + family);
            expected.insert(std::string("DataObjSet") + type + family);
        }
    }
    // Guards the list itself: a name entered twice would vanish in the set and make the count too
    // small.
    EXPECT_EQ(expected.size(), 90u);  // 89 names and DllMain
    EXPECT_EQ(names, expected);
}

// The eight host types, each with a value that shows its bytes.
struct Sample
{
    // -1/3 has no exact binary form and fills the whole mantissa, so a trip through float or a
    // short decimal text would change it.
    double dbl = -1.0 / 3.0;
    float sgl = 6.5e-3f;
    // This is -(2^53 + 1), the first magnitude a double can't hold: passed through one, it would
    // come back as -9007199254740992.
    int64_t i64 = -9007199254740993LL;
    int32_t i32 = -2000000001;
    int16_t i16 = -32768;
    // Would come back as -1 if it were read as a signed byte.
    uint8_t u8 = 255;
    // The first part has its top and bottom bits set, so a signed or a floating-point conversion
    // would show; the second, 3786825600, is beyond the signed 32-bit limit of 2147483647.
    gvstorage::HostTime time{0x8000000000000001ull, 3786825600LL};
    // \xe9 is a single byte above 127 and not valid UTF-8 here, so the text has to pass as raw
    // bytes. The space after it also ends the hex escape.
    std::string text = "caf\xe9 \"quoted\"";
};

// The export is picked by a name put together at run time, "Dbl" giving DataObjSetDblValue, so the
// compiler can't check that V fits type. The caller must pair them: "Sgl" with float, "String"
// with HostHandle.
template <class V>
void SetValue(const char* type, HostHandle object, const char* name, const V& value)
{
    HostHandle property = NewString(name);
    HostHandle err = nullptr;
    EXPECT_EQ(Library::Export<SetValueFn<V>>((std::string("DataObjSet") + type + "Value").c_str())(
                  object, property, &value, 1, &err),
              0)
        << name;
    Free(property);
}

// A failed read is recorded and the function still returns value, which starts as zero. The caller
// goes on with it, and ReadsBack asks for recorded failures at the end.
template <class V>
V GetValue(const char* type, HostHandle object, const char* name)
{
    HostHandle property = NewString(name);
    HostHandle err = nullptr;
    V value{};
    EXPECT_EQ(Library::Export<GetValueFn<V>>((std::string("DataObjGet") + type + "Value").c_str())(
                  object, property, &value, &err),
              0)
        << name << ": " << Text(err);
    Free(property);
    return value;
}

// A property is made by a value write; an array then replaces its values.
template <class V>
void SetArray(const char* type, HostHandle object, const char* name, const std::vector<V>& values)
{
    // values must not be empty, as at(0) throws then. With {1.5, -2.25, 1e300} the property is
    // made with 1.5 and the array call then stores the three values, so count must come back as 3.
    SetValue(type, object, name, values.at(0));
    HostHandle property = NewString(name);
    HostHandle array = NewArray(values);
    HostHandle err = nullptr;
    const int32_t start = 0;
    uint32_t count = 0;
    EXPECT_EQ(Library::Export<SetArrayFn>((std::string("DataObjSet") + type + "Array").c_str())(
                  object, property, array, &start, 2, &count, &err),
              0)
        << name << ": " << Text(err);
    EXPECT_EQ(count, values.size());
    Free(property);
}

template <class V>
std::vector<V> GetArray(const char* type, HostHandle object, const char* name)
{
    HostHandle property = NewString(name);
    HostHandle out = nullptr;
    HostHandle err = nullptr;
    uint32_t start = 0, count = 0;
    EXPECT_EQ(Library::Export<GetArrayFn>((std::string("DataObjGet") + type + "Array").c_str())(
                  object, property, &out, &start, &count, &err),
              0)
        << name << ": " << Text(err);
    Free(property);
    return ArrayValues<V>(out);
}

// Needs no value write first, unlike SetArray: the channel exists already, and its own reference
// takes the place of object and property name.
template <class V>
void AppendChannel(const char* type, HostHandle channel, const std::vector<V>& values)
{
    HostHandle array = NewArray(values);
    HostHandle err = nullptr;
    const int32_t start = 0;
    uint32_t count = 0;
    EXPECT_EQ(Library::Export<SetChannelFn>((std::string("DataObjSet") + type + "Channel").c_str())(
                  channel, array, &start, 0, &count, &err),
              0)
        << Text(err);
}

template <class V>
std::vector<V> GetChannel(const char* type, HostHandle channel)
{
    HostHandle out = nullptr;
    HostHandle err = nullptr;
    uint32_t start = 0, count = 0;
    EXPECT_EQ(Library::Export<GetChannelFn>((std::string("DataObjGet") + type + "Channel").c_str())(
                  channel, &out, &start, &count, &err),
              0)
        << Text(err);
    return ArrayValues<V>(out);
}

// Compares bits and not values: -0.0 and 0.0 differ, and equal NaN patterns match. The HostTime
// checks go through it too.
bool SameBytes(const void* a, const void* b, size_t size)
{
    return std::memcmp(a, b, size) == 0;
}

// What another process finds in the store file.
bool ReadsBack(const std::u16string& file, const Sample& s, const std::vector<double>& doubles,
               const std::vector<gvstorage::HostTime>& times)
{
    StoreSession store(file, "");
    HostHandle const group = store.QueryFirst("/#ybk_channelgroup");
    // Without a connection or a group there is nothing to read, so the reads below are skipped and
    // the answer is false.
    bool same = store.connectStatus == 0 && group;
    if (same)
    {
        const double dbl = GetValue<double>("Dbl", group, "dbl");
        const float sgl = GetValue<float>("Sgl", group, "sgl");
        const int64_t i64 = GetValue<int64_t>("I64", group, "i64");
        const gvstorage::HostTime time = GetValue<gvstorage::HostTime>("Time", group, "time");
        same = SameBytes(&dbl, &s.dbl, 8) && SameBytes(&sgl, &s.sgl, 4) && i64 == s.i64 &&
               GetValue<int32_t>("I32", group, "i32") == s.i32 &&
               GetValue<int16_t>("I16", group, "i16") == s.i16 &&
               GetValue<uint8_t>("U8", group, "u8") == s.u8 && SameBytes(&time, &s.time, 16) &&
               Text(GetValue<HostHandle>("String", group, "text")) == s.text &&
               GetArray<double>("Dbl", group, "dbls") == doubles &&
               GetArray<uint8_t>("U8", group, "u8s") == std::vector<uint8_t>{0, 128, 255} &&
               GetArray<int16_t>("I16", group, "i16s") == std::vector<int16_t>{s.i16, 7} &&
               GetArray<int64_t>("I64", group, "i64s") == std::vector<int64_t>{s.i64, 0};
        const std::vector<gvstorage::HostTime> readTimes =
            GetArray<gvstorage::HostTime>("Time", group, "times");
        // The size is checked first, since the 32 bytes compared are two times of 16 bytes each.
        same = same && readTimes.size() == 2 && SameBytes(readTimes.data(), times.data(), 32);
        HostHandle property = NewString("texts");
        HostHandle out = nullptr;
        HostHandle err = nullptr;
        uint32_t start = 0, count = 0;
        // Called directly because the elements are string handles, which have to be turned into
        // texts before comparing. The empty text in the middle must not be dropped.
        Library::Export<GetArrayFn>("DataObjGetStringArray")(group, property, &out, &start, &count, &err);
        same = same && ArrayTexts(out) == std::vector<std::string>{"one", "", s.text};
        HostHandle const volts = store.Channel(group, "volts", 1);
        HostHandle const stamps = store.Channel(group, "times", 1);
        HostHandle const labels = store.Channel(group, "labels", 1);
        same = same && GetChannel<double>("Dbl", volts) == doubles;
        const std::vector<gvstorage::HostTime> channelTimes = GetChannel<gvstorage::HostTime>("Time", stamps);
        same = same && channelTimes.size() == 2 && SameBytes(channelTimes.data(), times.data(), 32);
        std::vector<std::string> labelTexts;
        for (HostHandle h : GetChannel<HostHandle>("String", labels))
        {
            labelTexts.push_back(Text(h));
        }
        same = same && labelTexts == std::vector<std::string>{"a", "b"};
        // The test does not write these two properties: they have to follow from the values
        // appended to the channel, 1.5, -2.25 and 1e300.
        same = same && GetValue<double>("Dbl", volts, "maximum") == 1e300 &&
               GetValue<double>("Dbl", volts, "minimum") == -2.25;
    }
    // The helpers record failed statuses without returning them. HasFailure brings them in,
    // because the parent judges this process by its exit status alone.
    return same && !::testing::Test::HasFailure();
}

TEST(GvStorageExports, AStoreWrittenAndClosedReadsBackByteForByteInANewProcess)
{
    testsupport::TempDir temp("gvstore");
    SetBinDir(EngineFolder().c_str());
    ASSERT_NE(Library::Module(), nullptr);
    const std::u16string file = winplatform::WindowsPathFor(temp.Path() / "measurement.ybks");
    const Sample s;
    const std::vector<double> doubles{1.5, -2.25, 1e300};
    // The second time has all bits of its first part set and a negative second part, so a lost
    // high bit or sign would show.
    const std::vector<gvstorage::HostTime> times{{1, 2}, {0xFFFFFFFFFFFFFFFFull, -5}};
    // Taken before the session so that the checks below work with differences, whatever earlier
    // tests have done to the counters.
    const EngineCounts before = Counts();
    {
        StoreSession store(file, "YBKS_1_0");
        ASSERT_EQ(store.connectStatus, 0) << Text(store.errText);
        HostHandle const group = store.CreateChild(store.root, "channelgroups", "");
        ASSERT_EQ(store.SetName(group, "run 1"), 0);
        SetValue("Dbl", group, "dbl", s.dbl);
        SetValue("Sgl", group, "sgl", s.sgl);
        SetValue("I64", group, "i64", s.i64);
        SetValue("I32", group, "i32", s.i32);
        SetValue("I16", group, "i16", s.i16);
        SetValue("U8", group, "u8", s.u8);
        SetValue("Time", group, "time", s.time);
        HostHandle text = NewString(s.text);
        SetValue("String", group, "text", text);
        SetArray("Dbl", group, "dbls", doubles);
        SetArray("Sgl", group, "sgls", std::vector<float>{s.sgl, -s.sgl});
        SetArray("I64", group, "i64s", std::vector<int64_t>{s.i64, 0});
        SetArray("I32", group, "i32s", std::vector<int32_t>{s.i32, 7});
        SetArray("I16", group, "i16s", std::vector<int16_t>{s.i16, 7});
        SetArray("U8", group, "u8s", std::vector<uint8_t>{0, 128, 255});
        SetArray("Time", group, "times", times);
        HostHandle const texts = NewStringArray({"one", "", s.text});
        // The same two steps as in SetArray: a single value makes the property, then the array of
        // three replaces it.
        SetValue("String", group, "texts", text);
        HostHandle property = NewString("texts");
        HostHandle err = nullptr;
        const int32_t start = 0;
        uint32_t count = 0;
        EXPECT_EQ(Library::Export<SetArrayFn>("DataObjSetStringArray")(group, property, texts, &start, 2,
                                                                       &count, &err),
                  0);
        const char* const names[] = {"volts", "times", "labels"};
        HostHandle channels[3];
        for (int i = 0; i < 3; ++i)
        {
            channels[i] = store.Channel(group, names[i]);
        }
        AppendChannel("Dbl", channels[0], doubles);
        AppendChannel("Time", channels[1], times);
        HostHandle const labels = NewStringArray({"a", "b"});
        AppendChannel("String", channels[2], ArrayValues<HostHandle>(labels));
        EXPECT_EQ(store.Commit(), 0);
        // Five references were made: three channels, the group and the root. They are closed
        // children first, and the count of 0 checked below depends on none being left out.
        for (HostHandle channel : channels)
        {
            CloseRef(channel);
        }
        CloseRef(group);
        CloseRef(store.root);
        store.Close();
    }
    EXPECT_EQ(RefCount(), 0);
    const EngineCounts after = Counts();
    EXPECT_EQ(after.cleanup - before.cleanup, 1);
    EXPECT_EQ(after.init - before.init, 1);
    // The engine is gone before the child is forked, so the reading process has to load it again
    // and can't rely on anything the writer left in memory.
    EXPECT_FALSE(EngineLoaded());

    // "fast" forks at the EXPECT_EXIT and keeps file, s, doubles and times as they are. A child
    // started afresh would run this test from the top and write a store of its own.
    GTEST_FLAG_SET(death_test_style, "fast");
    // _exit skips destructors and exit handlers, so the child does not clean up through its copy
    // of temp, whose folder the parent still owns. Status 3 stands for a difference or a failed
    // call.
    EXPECT_EXIT(_exit(ReadsBack(file, s, doubles, times) ? 0 : 3), ::testing::ExitedWithCode(0), "");
}

}  // namespace
