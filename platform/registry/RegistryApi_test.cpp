/*
 * Checks the registry calls against a simulated machine by their return codes, sizes and data,
 * from key creation and deletion to views, access rights and damaged storage. Most tests work
 * below one key, SOFTWARE\Test in the 64-bit view, which the fixture opens on first use and keeps
 * for the rest of the test. Tests that need another kind of machine call UseMachine before they
 * touch the registry. Later steps in a test often rely on keys and values left by earlier ones, so
 * the order of the steps matters.
 */
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <set>
#include <thread>

#include "registry/RegistryTesting.h"

using registrytest::Key;
using registrytest::ReadString;
using registrytest::SetDword;
using registrytest::SetString;

namespace
{

// Googletest builds a new fixture object for each test, so the cached key handle never passes from
// one test to the next.
class RegistryApi : public registrytest::FreshMachine
{
protected:
    // A writable test key in the 64-bit view.
    HKEY TestKey()
    {
        // Opened lazily, so a test that never asks for the key can configure or damage the machine
        // before the registry is first used. The check is EXPECT because ASSERT needs a function
        // returning void; if creation fails, the test goes on with whatever m_test holds.
        if (!m_test)
        {
            EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Test", 0, nullptr, 0,
                                      KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &m_test, nullptr),
                      0);
        }
        return m_test;
    }

private:
    Key m_test;
};

// One create call makes all the missing levels, and one backslash at the end of the path is
// ignored. Creating the path again in another case opens the same key, which the disposition
// reports.
TEST_F(RegistryApi, CreateMakesMissingParentsAndSaysWhetherItCreated)
{
    Key created;
    DWORD disposition = 0;
    ASSERT_EQ(RegCreateKeyExW(TestKey(), u"A\\B\\C\\", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &created,
                              &disposition),
              0);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
    Key again;
    ASSERT_EQ(RegCreateKeyExW(TestKey(), u"a\\b\\c", 0, nullptr, 0, KEY_READ, nullptr, &again, &disposition),
              0);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));

    struct Case
    {
        const char16_t* path;
        LSTATUS open;
    };
    // An empty path opens the key itself, and one trailing backslash is accepted. A leading or
    // doubled backslash is a malformed path, which is a different error from a well-formed path
    // that names no key.
    const Case cases[] = {
        {u"A\\B\\C", 0},
        {u"a\\B\\c\\", 0},
        {u"A\\Missing", ERROR_FILE_NOT_FOUND},
        {u"", 0},
        {u"\\A", ERROR_BAD_PATHNAME},
        {u"A\\\\B", ERROR_BAD_PATHNAME},
    };
    for (const Case& c : cases)
    {
        Key key;
        EXPECT_EQ(RegOpenKeyExW(TestKey(), c.path, 0, KEY_READ, &key), c.open) << winplatform::ToUtf8(c.path);
    }
    Key bad;
    EXPECT_EQ(RegCreateKeyExW(TestKey(), u"\\Lead", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &bad, nullptr),
              ERROR_BAD_PATHNAME);
    // A single name may have 255 characters at most, so 256 is the shortest length that must be
    // refused.
    EXPECT_EQ(RegCreateKeyExW(TestKey(), std::u16string(256, u'k').c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &bad, nullptr),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegOpenKeyExW(TestKey(), u"A", 0, KEY_READ, nullptr), ERROR_INVALID_PARAMETER);
    // A handle value that no call gave out must be answered with an error and not followed as a
    // pointer.
    EXPECT_EQ(RegOpenKeyExW(reinterpret_cast<HKEY>(0x4321), u"A", 0, KEY_READ, &bad), ERROR_INVALID_HANDLE);
}

TEST_F(RegistryApi, KeysNestAtMost512LevelsBelowTheRoot)
{
    // SOFTWARE\Test is two levels; 510 more reach the limit.
    std::u16string path = u"d";
    // Counting starts at 1 because the path already holds one level: 509 more make 510, and the
    // two of SOFTWARE\Test bring the deepest key to exactly 512.
    for (int level = 1; level < 510; ++level)
    {
        path += u"\\d";
    }
    Key deepest;
    ASSERT_EQ(
        RegCreateKeyExW(TestKey(), path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &deepest, nullptr),
        0);
    Key beyond;
    // The limit counts from the root, not from the handle, so a one-level path below the deepest
    // key is refused. Opening the same path is no parameter error; the key is simply not there.
    EXPECT_EQ(RegCreateKeyExW(deepest, u"d", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &beyond, nullptr),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegOpenKeyExW(deepest, u"d", 0, KEY_READ, &beyond), ERROR_FILE_NOT_FOUND);
    // Deleting the tree has to work through all 510 levels, so this also covers removal at the
    // greatest depth.
    EXPECT_EQ(RegDeleteTreeW(TestKey(), u"d"), 0);
}

TEST_F(RegistryApi, TheHivesOwnKeysAreNeverDeleted)
{
    Key software;
    // An empty path on the predefined root gives an ordinary handle with full access. The refusals
    // below therefore come from the keys being protected and not from a right the handle lacks.
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"", 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, &software), 0);
    for (const char16_t* hive : {u"SOFTWARE", u"SYSTEM"})
    {
        EXPECT_EQ(RegDeleteTreeW(software, hive), ERROR_ACCESS_DENIED) << winplatform::ToUtf8(hive);
        EXPECT_EQ(RegDeleteKeyExW(software, hive, KEY_WOW64_64KEY, 0), ERROR_ACCESS_DENIED);
    }
    EXPECT_EQ(RegDeleteTreeW(HKEY_USERS, u".DEFAULT"), ERROR_ACCESS_DENIED);
    Key still;
    // A tree deletion that emptied the key before refusing would still return the expected error.
    // Finding a key below SOFTWARE shows that the refusal came before anything was removed.
    EXPECT_EQ(
        RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft", 0, KEY_READ | KEY_WOW64_64KEY, &still), 0);
}

TEST_F(RegistryApi, QueryValueFollowsTheSizeProtocol)
{
    ASSERT_EQ(SetString(TestKey(), u"Name", u"Hello"), 0);
    DWORD type = 0;
    DWORD size = 0;
    // Without a data buffer the call succeeds and reports the type and the size needed. The name
    // is matched without case. "Hello" takes (5 + 1) * 2 = 12 bytes.
    EXPECT_EQ(RegQueryValueExW(TestKey(), u"NAME", nullptr, &type, nullptr, &size), 0);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(size, 12u);  // bytes, terminator included

    char16_t buffer[8] = {};
    // The size goes in as the buffer's capacity and comes back as the size of the data, even on
    // failure: 4 goes in, ERROR_MORE_DATA and 12 come out. It must be set again before each call
    // that passes a buffer.
    size = 4;
    EXPECT_EQ(RegQueryValueExW(TestKey(), u"Name", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size),
              ERROR_MORE_DATA);
    EXPECT_EQ(size, 12u);
    size = sizeof buffer;
    EXPECT_EQ(RegQueryValueExW(TestKey(), u"Name", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size),
              0);
    EXPECT_EQ(size, 12u);
    EXPECT_EQ(std::u16string(buffer), u"Hello");

    // Stored without a terminator: the size is what was stored, the text still ends.
    ASSERT_EQ(RegSetValueExW(TestKey(), u"Bare", 0, REG_SZ, reinterpret_cast<const BYTE*>(u"abc"), 6), 0);
    // Fills the buffer with nonzero units, so the text can end after "abc" only if the call itself
    // writes a terminator. The reported size stays at the 6 bytes stored and does not count that
    // terminator.
    std::memset(buffer, 0x7F, sizeof buffer);
    size = sizeof buffer;
    EXPECT_EQ(RegQueryValueExW(TestKey(), u"Bare", nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size),
              0);
    EXPECT_EQ(size, 6u);
    EXPECT_EQ(std::u16string(buffer), u"abc");

    EXPECT_EQ(RegQueryValueExW(TestKey(), u"Missing", nullptr, nullptr, nullptr, &size),
              ERROR_FILE_NOT_FOUND);
    // A null name means the default value, which has not been set yet at this point.
    EXPECT_EQ(RegQueryValueExW(TestKey(), nullptr, nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
    DWORD reserved = 0;
    EXPECT_EQ(RegQueryValueExW(TestKey(), u"Name", &reserved, nullptr, nullptr, &size),
              ERROR_INVALID_PARAMETER);
    // A buffer without a size gives the call no way to know its capacity, so it is refused. With
    // both left out, as in the next check, the call is a plain test for existence.
    EXPECT_EQ(
        RegQueryValueExW(TestKey(), u"Name", nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), nullptr),
        ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegQueryValueExW(TestKey(), u"Name", nullptr, nullptr, nullptr, nullptr), 0);  // exists

    // The default value has the empty name; an overwrite keeps the name's first spelling.
    ASSERT_EQ(SetString(TestKey(), u"", u"default"), 0);
    EXPECT_EQ(ReadString(TestKey(), nullptr), u"default");
    // Matches the string value "Name" regardless of case and replaces its type as well as its
    // data, so the query below must report REG_DWORD.
    ASSERT_EQ(SetDword(TestKey(), u"NAME", 7), 0);
    DWORD number = 0;
    size = sizeof number;
    EXPECT_EQ(RegQueryValueExW(TestKey(), u"name", nullptr, &type, reinterpret_cast<BYTE*>(&number), &size),
              0);
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(number, 7u);
}

TEST_F(RegistryApi, ValuesOfEveryTypeRoundTrip)
{
    // The length is given because the first byte is zero; built from the bare literal, the string
    // would be empty.
    const std::string binary("\x00\x01\xFF\x7F", 4);
    const uint64_t qword = 0x0123456789ABCDEFull;
    // The literal's own terminator follows the written one and supplies the second null that ends
    // a multi-string: 4 + 4 + 1 units, so sizeof is 18 bytes.
    const char16_t multi[] = u"one\0two\0";
    struct Case
    {
        const char16_t* name;
        DWORD type;
        std::string data;
    };
    // Sizes are in bytes with the terminator: "text" is (4 + 1) * 2 = 10 and "%TEMP%\x" is (8 + 1)
    // * 2 = 18. Empty data and a type number with no known meaning must come back unchanged too.
    const Case cases[] = {
        {u"sz", REG_SZ, std::string(reinterpret_cast<const char*>(u"text"), 10)},
        {u"expand", REG_EXPAND_SZ, std::string(reinterpret_cast<const char*>(u"%TEMP%\\x"), 18)},
        {u"multi", REG_MULTI_SZ, std::string(reinterpret_cast<const char*>(multi), sizeof multi)},
        {u"binary", REG_BINARY, binary},
        {u"empty", REG_BINARY, std::string()},
        {u"qword", REG_QWORD, std::string(reinterpret_cast<const char*>(&qword), 8)},
        {u"none", REG_NONE, std::string("\x01", 1)},
        {u"odd type", 0x1234, std::string("xyz")},
    };
    for (const Case& c : cases)
    {
        ASSERT_EQ(RegSetValueExW(TestKey(), c.name, 0, c.type, reinterpret_cast<const BYTE*>(c.data.data()),
                                 static_cast<DWORD>(c.data.size())),
                  0);
    }
    // Reads back in a second pass, once all the values exist, so a write that disturbed another
    // value would show.
    for (const Case& c : cases)
    {
        // 64 bytes hold the longest case, 18 bytes, with room to spare. The comparison cuts the
        // buffer to the returned size, so a wrong size fails as surely as wrong data.
        std::string data(64, '\0');
        DWORD size = 64;
        DWORD type = 0;
        ASSERT_EQ(
            RegQueryValueExW(TestKey(), c.name, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size),
            0);
        EXPECT_EQ(type, c.type) << winplatform::ToUtf8(c.name);
        EXPECT_EQ(data.substr(0, size), c.data) << winplatform::ToUtf8(c.name);
    }
    // Null data is an error here because the size says there are 4 bytes to read.
    EXPECT_EQ(RegSetValueExW(TestKey(), u"x", 0, REG_BINARY, nullptr, 4), ERROR_NOACCESS);
    EXPECT_EQ(RegDeleteValueW(TestKey(), u"SZ"), 0);
    EXPECT_EQ(RegDeleteValueW(TestKey(), u"sz"), ERROR_FILE_NOT_FOUND);
}

// Covers both kinds of deletion: the single key, which must have no subkeys, and the whole tree.
// It also follows what happens to handles that were open on a key when it was deleted.
TEST_F(RegistryApi, DeletingKeys)
{
    Key child;
    ASSERT_EQ(
        RegCreateKeyExW(TestKey(), u"Parent\\Child", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &child, nullptr),
        0);
    // Gives the child a value, so that the failed query after the deletion cannot be explained by
    // the value never having existed.
    ASSERT_EQ(SetString(child, u"v", u"1"), 0);

    EXPECT_EQ(RegDeleteKeyW(TestKey(), u"Parent"), ERROR_ACCESS_DENIED);  // has a subkey
    EXPECT_EQ(RegDeleteKeyW(TestKey(), u"Nothing"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteKeyW(TestKey(), nullptr), ERROR_INVALID_PARAMETER);
    // An empty path names the root itself, which may not be deleted.
    EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u""), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteKeyW(TestKey(), u"PARENT\\child"), 0);

    // The open handle's key is gone: every use answers 1018.
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExW(child, u"v", nullptr, nullptr, nullptr, &size), ERROR_KEY_DELETED);
    EXPECT_EQ(SetString(child, u"v", u"2"), ERROR_KEY_DELETED);
    Key grandChild;
    EXPECT_EQ(RegCreateKeyExW(child, u"G", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &grandChild, nullptr),
              ERROR_KEY_DELETED);
    char16_t name[16];
    DWORD length = 16;
    EXPECT_EQ(RegEnumKeyExW(child, 0, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_KEY_DELETED);
    // Recreating the name does not revive the old handle.
    Key recreated;
    // The new key has the same path but is another key. A handle stays bound to the key it was
    // opened on, so the old one keeps failing.
    ASSERT_EQ(RegCreateKeyExW(TestKey(), u"Parent\\Child", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &recreated,
                              nullptr),
              0);
    EXPECT_EQ(SetString(child, u"v", u"3"), ERROR_KEY_DELETED);

    // Trees: with a subkey the key goes too; without, only what is below it.
    Key deep;
    ASSERT_EQ(
        RegCreateKeyExW(TestKey(), u"Tree\\A\\B", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &deep, nullptr), 0);
    Key tree;
    ASSERT_EQ(RegOpenKeyExW(TestKey(), u"Tree", 0, KEY_ALL_ACCESS, &tree), 0);
    ASSERT_EQ(SetString(tree, u"v", u"1"), 0);
    // With no subkey named, the tree deletion clears the values and subkeys of the handle's key
    // but leaves the key, so the handle can still be queried.
    EXPECT_EQ(RegDeleteTreeW(tree, nullptr), 0);
    // Starts from 9 so that the zeros checked below must have been written by the call.
    DWORD subKeys = 9;
    DWORD values = 9;
    EXPECT_EQ(RegQueryInfoKeyW(tree, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values, nullptr,
                               nullptr, nullptr, nullptr),
              0);
    EXPECT_EQ(subKeys, 0u);
    EXPECT_EQ(values, 0u);
    // With a subkey named, the key itself is deleted along with what is below it, here the
    // recreated Child. A second attempt therefore finds nothing.
    EXPECT_EQ(RegDeleteTreeW(TestKey(), u"Parent"), 0);
    Key gone;
    EXPECT_EQ(RegOpenKeyExW(TestKey(), u"Parent", 0, KEY_READ, &gone), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteTreeW(TestKey(), u"Parent"), ERROR_FILE_NOT_FOUND);
}

// Deletes a tree the way the installer does: always enumerate index 0, delete that child's tree.
bool DeleteByIndexZero(HKEY root, const char16_t* subKey)
{
    Key key;
    // Asks for just the two rights the job needs, so this also checks that they are enough for
    // enumerating and deleting.
    if (RegOpenKeyExW(root, subKey, 0, DELETE | KEY_ENUMERATE_SUB_KEYS, &key) != 0)
    {
        return false;
    }
    // The index stays at 0 because each deletion moves the next child into that place; counting up
    // would skip every other one. When no child is left, the key is deleted through its parent
    // while its own handle is still open. A child that cannot be deleted ends the loop, which
    // would otherwise meet it again forever.
    for (;;)
    {
        // Room for the longest key name, 255 characters, and its terminator, so ERROR_MORE_DATA
        // cannot arise.
        char16_t name[256];
        DWORD size = 256;
        const LSTATUS status = RegEnumKeyExW(key, 0, name, &size, nullptr, nullptr, nullptr, nullptr);
        if (status == ERROR_NO_MORE_ITEMS)
        {
            return RegDeleteKeyW(root, subKey) == 0;
        }
        if (status != 0 || !DeleteByIndexZero(key, name))
        {
            return false;
        }
    }
}

TEST_F(RegistryApi, EnumerationIsStableAndFollowsTheBufferRules)
{
    // Created out of order and in mixed case, so the sorted result below cannot come from the
    // order of creation.
    for (const char16_t* name : {u"beta", u"Alpha", u"gamma", u"ALPHA2", u"Delta"})
    {
        Key key;
        ASSERT_EQ(RegCreateKeyExW(TestKey(), (std::u16string(u"E\\") + name).c_str(), 0, nullptr, 0,
                                  KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  0);
    }
    Key e;
    ASSERT_EQ(RegOpenKeyExW(TestKey(), u"E", 0, KEY_ALL_ACCESS, &e), 0);
    std::vector<std::u16string> names;
    char16_t name[64];
    for (DWORD index = 0;; ++index)
    {
        // Set again on every pass because the call replaces the capacity with the length of the
        // name, which does not count the terminator.
        DWORD size = 64;
        const LSTATUS status = RegEnumKeyExW(e, index, name, &size, nullptr, nullptr, nullptr, nullptr);
        if (status == ERROR_NO_MORE_ITEMS)
        {
            break;
        }
        ASSERT_EQ(status, 0);
        EXPECT_EQ(size, std::char_traits<char16_t>::length(name));
        names.emplace_back(name);
    }
    // Subkeys are listed in name order without regard to case. A plain comparison of code units
    // would put ALPHA2 before Alpha and Delta before beta.
    EXPECT_EQ(names, (std::vector<std::u16string>{u"Alpha", u"ALPHA2", u"beta", u"Delta", u"gamma"}));
    DWORD size = 5;  // "Alpha" needs 6 with its terminator
    EXPECT_EQ(RegEnumKeyExW(e, 0, name, &size, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
    // This form takes the capacity by value, and 6 units are just enough for "Alpha" and its
    // terminator. In the next check index 5 is one past the five keys.
    EXPECT_EQ(RegEnumKeyW(e, 0, name, 6), 0);
    EXPECT_EQ(RegEnumKeyW(e, 5, name, 64), ERROR_NO_MORE_ITEMS);

    // A long name comes back whole once the buffer grows.
    const std::u16string longName(200, u'n');
    Key longKey;
    // The name sorts after "gamma" and so becomes index 5, the index that had no entry a moment
    // ago.
    ASSERT_EQ(RegCreateKeyExW(e, longName.c_str(), 0, nullptr, 0, KEY_READ, nullptr, &longKey, nullptr), 0);
    DWORD capacity = 64;
    std::u16string buffer(capacity + 1, u'\0');
    LSTATUS status;
    // Repeats the same index with a doubled capacity. The 200 characters and terminator fail at 64
    // and 128 and fit at 256, so a failed call must not move the enumeration on.
    while ((status = RegEnumKeyW(e, 5, buffer.data(), capacity)) == ERROR_MORE_DATA)
    {
        capacity *= 2;
        buffer.assign(capacity + 1, u'\0');
    }
    EXPECT_EQ(status, 0);
    EXPECT_EQ(buffer.c_str(), longName);

    // Values come in the order they were made; a short data buffer gives 234 and the size.
    ASSERT_EQ(SetString(e, u"z", u"last letter"), 0);
    ASSERT_EQ(SetDword(e, u"a", 1), 0);
    // Matches "z" without case and replaces "last letter", 24 bytes with its terminator, by
    // "again", 12 bytes. The size of 12 below shows that index 0 holds the new data.
    ASSERT_EQ(SetString(e, u"Z", u"again"), 0);  // same value, keeps its place
    BYTE data[4];
    DWORD dataSize = sizeof data;
    DWORD nameSize = 64;
    DWORD type = 0;
    EXPECT_EQ(RegEnumValueW(e, 0, name, &nameSize, nullptr, &type, data, &dataSize), ERROR_MORE_DATA);
    EXPECT_EQ(dataSize, 12u);
    nameSize = 64;
    EXPECT_EQ(RegEnumValueW(e, 1, name, &nameSize, nullptr, &type, nullptr, nullptr), 0);
    EXPECT_EQ(std::u16string(name), u"a");
    EXPECT_EQ(nameSize, 1u);
    // One unit would hold "a" but not its terminator, so the name does not fit, although the
    // length reported for it is 1.
    nameSize = 1;
    EXPECT_EQ(RegEnumValueW(e, 1, name, &nameSize, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
    nameSize = 64;
    EXPECT_EQ(RegEnumValueW(e, 2, name, &nameSize, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);

    // Name lengths are in characters without the terminator, while data sizes are in bytes. The
    // largest value is the 12 bytes of "again": the 24 it replaced no longer count, and the number
    // takes just 4.
    DWORD subKeys = 0, maxSubKey = 0, values = 0, maxValueName = 0, maxValue = 0;
    ASSERT_EQ(RegQueryInfoKeyW(e, nullptr, nullptr, nullptr, &subKeys, &maxSubKey, nullptr, &values,
                               &maxValueName, &maxValue, nullptr, nullptr),
              0);
    EXPECT_EQ(subKeys, 6u);
    EXPECT_EQ(maxSubKey, 200u);
    EXPECT_EQ(values, 2u);
    EXPECT_EQ(maxValueName, 1u);
    EXPECT_EQ(maxValue, 12u);

    // Runs while the handles to E and to its long-named child are still open, which must not
    // hinder the deletion.
    EXPECT_TRUE(DeleteByIndexZero(TestKey(), u"E"));
    Key gone;
    EXPECT_EQ(RegOpenKeyExW(TestKey(), u"E", 0, KEY_READ, &gone), ERROR_FILE_NOT_FOUND);
}

// A value written over in place, through another handle or by another process, reaches a handle
// that enumerated the key before, and moves the key's last-write time as the parent lists it too.
TEST_F(RegistryApi, AValueWrittenOverReachesEnumerationsAndTheLastWriteTime)
{
    Key k, other;
    ASSERT_EQ(RegCreateKeyExW(TestKey(), u"W", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr), 0);
    ASSERT_EQ(RegOpenKeyExW(TestKey(), u"W", 0, KEY_ALL_ACCESS, &other), 0);
    ASSERT_EQ(SetString(k, u"v", u"short"), 0);
    // Joins the two 32-bit halves of the FILETIME into one number, so times can be compared with
    // an ordinary greater-than.
    auto lastWrite = [](HKEY key)
    {
        FILETIME time{};
        EXPECT_EQ(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, nullptr, nullptr, &time),
                  0);
        return (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    };
    // Reads the first value by enumeration and not by name, since enumeration results are what an
    // overwrite might leave stale. The zeroed buffer keeps the text terminated.
    auto enumerated = [](HKEY key)
    {
        char16_t name[16], data[64] = {};
        DWORD nameSize = 16, dataSize = sizeof data;
        EXPECT_EQ(RegEnumValueW(key, 0, name, &nameSize, nullptr, nullptr, reinterpret_cast<BYTE*>(data),
                                &dataSize),
                  0);
        return std::u16string(data);
    };
    // W is the test key's sole child, so index 0 is the same key seen from its parent.
    auto listedByParent = [this]
    {
        char16_t name[16];
        DWORD size = 16;
        FILETIME time{};
        EXPECT_EQ(RegEnumKeyExW(TestKey(), 0, name, &size, nullptr, nullptr, nullptr, &time), 0);
        return (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    };
    // Enumerating through k before the overwrite is essential: it makes k a handle that has
    // already read the old contents.
    EXPECT_EQ(enumerated(k), u"short");
    const uint64_t before = lastWrite(k);
    // Lets the clock move on, so that the later write must get a strictly greater time.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));

    // Writes through the second handle and in another case, so k learns of the change only from
    // the shared registry.
    ASSERT_EQ(SetString(other, u"V", u"written over"), 0);
    EXPECT_EQ(enumerated(k), u"written over");
    const uint64_t after = lastWrite(k);
    EXPECT_GT(after, before);
    EXPECT_EQ(listedByParent(), after);
    DWORD maxValue = 0;
    ASSERT_EQ(RegQueryInfoKeyW(k, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               &maxValue, nullptr, nullptr),
              0);
    // The size of the literal includes its terminator: 13 units, 26 bytes. The maximum must grow
    // from the 12 bytes of "short".
    EXPECT_EQ(maxValue, sizeof(u"written over"));

    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const pid_t child = ::fork();
    // The child writes through the handle it inherited and reports success in its exit status. It
    // leaves with _exit, so it does not run the exit handlers and buffered output it shares with
    // the parent, nor the rest of the test.
    if (child == 0)
    {
        ::_exit(SetString(other, u"v", u"by another") == 0 ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The parent's handle, opened before the fork, must see the other process's write without
    // being reopened.
    EXPECT_EQ(enumerated(k), u"by another");
    EXPECT_GT(lastWrite(k), after);
}

TEST_F(RegistryApi, NamesCompareWithoutCaseInEveryScript)
{
    struct Case
    {
        const char16_t* created;
        const char16_t* opened;
    };
    // Each pair differs only in case. The Greek one needs care: its final ς and the inner σ share
    // the capital Σ, so comparing in upper case matches them, while lower-casing both would leave
    // ς against σ. Ĳ is a single character with its own small form.
    const Case cases[] = {
        {u"Ärger", u"äRGER"},
        {u"Σίσυφος", u"ΣΊΣΥΦΟΣ"},
        {u"Привет", u"пРИВЕТ"},
        {u"Ĳssel", u"ĳSSEL"},
    };
    for (const Case& c : cases)
    {
        Key created;
        ASSERT_EQ(
            RegCreateKeyExW(TestKey(), c.created, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &created, nullptr),
            0);
        Key opened;
        EXPECT_EQ(RegOpenKeyExW(TestKey(), c.opened, 0, KEY_READ, &opened), 0)
            << winplatform::ToUtf8(c.opened);
        // Uses the same spellings for a value name, since value names must match by the same rule
        // as key names.
        ASSERT_EQ(SetString(created, c.created, u"x"), 0);
        EXPECT_EQ(ReadString(opened, c.opened), u"x");
    }
    char16_t name[32];
    DWORD size = 32;
    Key key;
    // A third spelling, all capitals, opens the key. The enumeration must return the stored name
    // and not the one used to look it up.
    ASSERT_EQ(RegOpenKeyExW(TestKey(), u"ПРИВЕТ", 0, KEY_READ, &key), 0);
    ASSERT_EQ(RegEnumValueW(key, 0, name, &size, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(std::u16string(name), u"Привет");  // the case it was given
}

// Rights are fixed when a handle is opened and checked on each use. They belong to the handle and
// not to the key, so several handles to one key can allow different things.
TEST_F(RegistryApi, AccessMasksAreChecked)
{
    Key readOnly;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE", 0, KEY_READ | KEY_WOW64_64KEY, &readOnly), 0);
    EXPECT_EQ(SetString(readOnly, u"v", u"x"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteValueW(readOnly, u"v"), ERROR_ACCESS_DENIED);
    Key sub;
    // Creating a key needs the right to create subkeys on the parent handle, which KEY_READ does
    // not include.
    EXPECT_EQ(RegCreateKeyExW(readOnly, u"New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr),
              ERROR_ACCESS_DENIED);
    // Opening an existing subkey needs nothing of the parent handle.
    EXPECT_EQ(RegCreateKeyExW(readOnly, u"Microsoft", 0, nullptr, 0, KEY_READ, nullptr, &sub, nullptr), 0);

    Key writeOnly;
    // The empty path opens the test key once more with a single right, so one key can be tried
    // through handles of different strength.
    ASSERT_EQ(RegOpenKeyExW(TestKey(), u"", 0, KEY_SET_VALUE, &writeOnly), 0);
    EXPECT_EQ(SetString(writeOnly, u"v", u"x"), 0);
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExW(writeOnly, u"v", nullptr, nullptr, nullptr, &size), ERROR_ACCESS_DENIED);
    char16_t name[8];
    DWORD length = 8;
    EXPECT_EQ(RegEnumKeyExW(writeOnly, 0, name, &length, nullptr, nullptr, nullptr, nullptr),
              ERROR_ACCESS_DENIED);

    Key generic;
    // The generic right has to be translated into the registry's own read rights: the query then
    // works and the write does not.
    ASSERT_EQ(RegOpenKeyExW(TestKey(), u"", 0, GENERIC_READ, &generic), 0);
    EXPECT_EQ(RegQueryValueExW(generic, u"v", nullptr, nullptr, nullptr, &size), 0);
    EXPECT_EQ(SetString(generic, u"v", u"y"), ERROR_ACCESS_DENIED);
    Key both;
    // The two view flags contradict each other, so asking for both is an error and neither one
    // wins.
    EXPECT_EQ(RegOpenKeyExW(TestKey(), u"", 0, KEY_READ | KEY_WOW64_32KEY | KEY_WOW64_64KEY, &both),
              ERROR_INVALID_PARAMETER);
}

// Without administrator rights HKEY_LOCAL_MACHINE can be read but not changed, whether through an
// opened key or the predefined root. The user's own tree stays writable.
TEST_F(RegistryApi, AStandardUserReadsButDoesNotChangeTheMachine)
{
    UseMachine({{"User", "IsAdmin", "0"}});
    Key key;
    EXPECT_EQ(
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\X", 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
        ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft", 0, KEY_READ, &key), 0);
    key.Close();
    // MAXIMUM_ALLOWED asks for whatever the user may have, so the open succeeds even though
    // writing is not among the rights granted. The limit shows only at the write that follows.
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft", 0, MAXIMUM_ALLOWED, &key), 0);
    EXPECT_EQ(SetString(key, u"v", u"x"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(SetString(HKEY_LOCAL_MACHINE, u"v", u"x"), ERROR_ACCESS_DENIED);
    Key user;
    EXPECT_EQ(
        RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\X", 0, nullptr, 0, KEY_WRITE, nullptr, &user, nullptr),
        0);

    // Becoming an administrator takes effect at once, also for the open registry.
    winplatform::Machine::Current().SetSetting("User", "IsAdmin", "1");
    Key admin;
    // The same call as the first one in this test. Only the setting has changed in between, so the
    // result must depend on its current value.
    EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\X", 0, nullptr, 0, KEY_WRITE, nullptr, &admin,
                              nullptr),
              0);
}

TEST_F(RegistryApi, TheProcessSeesThe32BitViewOfA64BitMachine)
{
    Key key;
    // With no view flag the path goes to the 32-bit view. The key really lies below WOW6432Node,
    // which the next open shows by naming that place in the 64-bit view.
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Vendor\\App", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              0);
    ASSERT_EQ(SetString(key, u"Where", u"32"), 0);
    Key physical;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\WOW6432Node\\Vendor\\App", 0,
                            KEY_READ | KEY_WOW64_64KEY, &physical),
              0);
    EXPECT_EQ(ReadString(physical, u"Where"), u"32");
    Key native;
    // Vendor was created only in the 32-bit view, so it must not appear at the plain path of the
    // 64-bit one.
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Vendor", 0, KEY_READ | KEY_WOW64_64KEY, &native),
              ERROR_FILE_NOT_FOUND);

    // Relative opens below a 32-bit handle stay in the 32-bit tree.
    Key software;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software", 0, KEY_READ, &software), 0);
    Key relative;
    ASSERT_EQ(RegOpenKeyExW(software, u"Vendor\\App", 0, KEY_READ, &relative), 0);
    EXPECT_EQ(ReadString(relative, u"Where"), u"32");

    // Both views hold the version keys; the program-files folder differs.
    Key version32;
    Key version64;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion", 0, KEY_READ,
                            &version32),
              0);
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion", 0,
                            KEY_READ | KEY_WOW64_64KEY, &version64),
              0);
    EXPECT_EQ(ReadString(version32, u"ProgramFilesDir"), u"C:\\Program Files (x86)");
    EXPECT_EQ(ReadString(version64, u"ProgramFilesDir"), u"C:\\Program Files");

    // Classes is shared, except the COM keys; HKCR is HKLM\Software\Classes.
    Key html;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Classes\\.html", 0, KEY_READ, &html), 0);
    EXPECT_EQ(ReadString(html, nullptr), u"htmlfile");
    Key clsid;
    // Created in the 64-bit view below CLSID, which each view keeps for itself. The default view
    // must miss it, while the full path under HKEY_LOCAL_MACHINE finds it when asked for 64 bits.
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, u"CLSID\\{1}\\InprocServer32", 0, nullptr, 0,
                              KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &clsid, nullptr),
              0);
    ASSERT_EQ(SetString(clsid, u"", u"msi.dll"), 0);
    Key seen32;
    EXPECT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, u"CLSID\\{1}\\InprocServer32", 0, KEY_READ, &seen32),
              ERROR_FILE_NOT_FOUND);
    Key seen64;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Classes\\CLSID\\{1}\\InprocServer32", 0,
                            KEY_READ | KEY_WOW64_64KEY, &seen64),
              0);
    EXPECT_EQ(ReadString(seen64, nullptr), u"msi.dll");
    Key policies;
    EXPECT_EQ(
        RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Policies\\Microsoft\\Windows", 0, KEY_READ, &policies),
        0);
}

// On such a machine both view flags are accepted but lead to the same keys, so what is created
// with one is found with the other. There is no WOW6432Node, and the program-files folder has no
// "(x86)".
TEST_F(RegistryApi, A32BitMachineHasOneView)
{
    UseMachine({{"Windows", "Is64Bit", "0"}});
    Key key;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Vendor", 0, nullptr, 0,
                              KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr, &key, nullptr),
              0);
    Key same;
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Vendor", 0, KEY_READ | KEY_WOW64_64KEY, &same),
              0);
    Key wow;
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\WOW6432Node", 0, KEY_READ, &wow),
              ERROR_FILE_NOT_FOUND);
    Key version;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion", 0, KEY_READ,
                            &version),
              0);
    EXPECT_EQ(ReadString(version, u"ProgramFilesDir"), u"C:\\Program Files");
}

TEST_F(RegistryApi, ANewMachineHoldsTheKeysCallersRead)
{
    // These settings must show up as registry values: the build number, the computer name, the
    // DPI, and the user's name both as registered owner and inside the profile path.
    UseMachine({{"Windows", "BuildNumber", "22631"},
                {"System", "ComputerName", "BUILDBOX"},
                {"System", "DPI", "144"},
                {"User", "Name", "Ana"}});
    struct Case
    {
        HKEY root;
        const char16_t* key;
        const char16_t* value;
        const char16_t* expected;
    };
    // The product name stays "Windows 10 Pro" with build 22631, and the Internet Explorer version
    // does not follow the build either. The "User Shell Folders" entry must come back with its
    // variable unexpanded, unlike the finished paths under "Shell Folders".
    const Case cases[] = {
        {HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", u"CurrentBuildNumber",
         u"22631"},
        {HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", u"ProductName",
         u"Windows 10 Pro"},
        {HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", u"RegisteredOwner", u"Ana"},
        {HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Control\\ComputerName\\ComputerName",
         u"ComputerName", u"BUILDBOX"},
        {HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Control\\Nls\\CodePage", u"ACP", u"1252"},
        {HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders",
         u"Common AppData", u"C:\\ProgramData"},
        {HKEY_CURRENT_USER, u"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders",
         u"AppData", u"C:\\Users\\Ana\\AppData\\Roaming"},
        {HKEY_CURRENT_USER, u"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders",
         u"Personal", u"%USERPROFILE%\\Documents"},
        {HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Internet Explorer", u"Version", u"9.11.19041.0"},
    };
    for (const Case& c : cases)
    {
        Key key;
        ASSERT_EQ(RegOpenKeyExW(c.root, c.key, 0, KEY_READ, &key), 0) << winplatform::ToUtf8(c.key);
        EXPECT_EQ(ReadString(key, c.value), c.expected) << winplatform::ToUtf8(c.value);
    }
    Key metrics;
    ASSERT_EQ(
        RegOpenKeyExW(HKEY_CURRENT_USER, u"Control Panel\\Desktop\\WindowMetrics", 0, KEY_READ, &metrics), 0);
    // Checked outside the table because the value is a number and the table compares text.
    DWORD dpi = 0;
    DWORD size = 4;
    EXPECT_EQ(
        RegQueryValueExW(metrics, u"AppliedDPI", nullptr, nullptr, reinterpret_cast<BYTE*>(&dpi), &size), 0);
    EXPECT_EQ(dpi, 144u);
    Key power;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Power",
                            0, KEY_READ, &power),
              0);
    Key dotNet;
    // The key must be absent, so a caller that looks for it gets the ordinary "not found" answer.
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\NET Framework Setup\\NDP\\v4\\Full", 0,
                            KEY_READ, &dotNet),
              ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryApi, HandlesRootsAndConvenienceForms)
{
    // Collects the raw handle values to show that a closed one is not given out again. A stale
    // handle then fails cleanly and cannot reach some other key. Raw handles are used because the
    // second close is part of the test.
    std::set<HKEY> seen;
    for (int i = 0; i < 3; ++i)
    {
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyExW(TestKey(), u"", 0, KEY_READ, &key), 0);
        EXPECT_TRUE(seen.insert(key).second) << "handle value reused";
        EXPECT_EQ(RegCloseKey(key), 0);
        EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
    }
    // Closing a predefined root succeeds but does not disable it: the steps below go on using it.
    EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), 0);
    EXPECT_EQ(RegCloseKey(nullptr), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegFlushKey(TestKey()), 0);

    HKEY same = nullptr;
    // With no subkey this older form returns the very handle it was given, not a new one. The
    // result must not be closed separately, or the fixture's key would be closed with it.
    EXPECT_EQ(RegOpenKeyW(TestKey(), nullptr, &same), 0);
    EXPECT_EQ(same, TestKey());
    Key created;
    EXPECT_EQ(RegCreateKeyW(TestKey(), u"Conv", &created), 0);
    // Creates the missing subkey Deeper on the way. The size of 4 bytes is "v" and its terminator.
    EXPECT_EQ(RegSetKeyValueW(TestKey(), u"Conv\\Deeper", u"n", REG_SZ, u"v", 4), 0);
    char16_t text[16];
    LONG size = sizeof text;
    // This form reads a key's default value as text. A missing one is no error: it gives an empty
    // string, whose terminator accounts for the 2 bytes.
    EXPECT_EQ(RegQueryValueW(TestKey(), u"Conv", text, &size), 0);  // no default value: empty text
    EXPECT_EQ(size, 2);
    EXPECT_EQ(text[0], 0);

    Key user;
    // The handle has just these two rights, and they must be enough to create a key several levels
    // down.
    ASSERT_EQ(RegOpenCurrentUser(KEY_SET_VALUE | KEY_CREATE_SUB_KEY, &user), 0);
    Key persisted;
    ASSERT_EQ(RegCreateKeyExW(user, u"Software\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags", 0,
                              nullptr, 0, KEY_SET_VALUE, nullptr, &persisted, nullptr),
              0);
    ASSERT_EQ(SetDword(persisted, u"C:\\setup.exe", 1), 0);
    Key viaHkcu;
    // The key made through RegOpenCurrentUser must be reachable by two more routes:
    // HKEY_CURRENT_USER and the user's SID below HKEY_USERS.
    ASSERT_EQ(
        RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags",
                      0, KEY_READ, &viaHkcu),
        0);
    Key viaUsers;
    EXPECT_EQ(
        RegOpenKeyExW(HKEY_USERS,
                      u"S-1-5-21-3061185923-2719245160-1530451637-1001\\Software\\Microsoft\\Windows NT\\"
                      u"CurrentVersion\\AppCompatFlags",
                      0, KEY_READ, &viaUsers),
        0);

    HKEY remote = nullptr;
    // No machine name means the local one, and the predefined root itself comes back. The
    // machine's own name is accepted too; another name fails as an unreachable network path.
    EXPECT_EQ(RegConnectRegistryW(nullptr, HKEY_LOCAL_MACHINE, &remote), 0);
    EXPECT_EQ(remote, HKEY_LOCAL_MACHINE);
    EXPECT_EQ(RegConnectRegistryW(u"\\\\winmachine", HKEY_LOCAL_MACHINE, &remote), 0);
    EXPECT_EQ(RegConnectRegistryW(u"\\\\elsewhere", HKEY_LOCAL_MACHINE, &remote), ERROR_BAD_NETPATH);
    // A predefined value that passed through a 32-bit field still names its root.
    Key narrowed;
    // Windows headers sign-extend the predefined values in 64-bit code. The unsigned conversion
    // leaves the upper half zero, so the lookup must accept both forms.
    EXPECT_EQ(RegOpenKeyExW(reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000002u)), u"SOFTWARE", 0,
                            KEY_READ, &narrowed),
              0);
}

TEST_F(RegistryApi, GetValueTerminatesChecksTypesAndExpands)
{
    // Stored as 6 bytes without a terminator, so the 8 bytes reported below show that RegGetValueW
    // adds one and counts it, unlike RegQueryValueExW.
    ASSERT_EQ(RegSetValueExW(TestKey(), u"Bare", 0, REG_SZ, reinterpret_cast<const BYTE*>(u"abc"), 6), 0);
    ASSERT_EQ(SetDword(TestKey(), u"Number", 42), 0);
    const std::u16string expand = u"%ZT_REG_TEST%\\x";
    ASSERT_EQ(
        RegSetValueExW(TestKey(), u"Expand", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(expand.c_str()),
                       static_cast<DWORD>((expand.size() + 1) * 2)),
        0);
    // Set after the value was stored, so the variable can only have been replaced while reading.
    setenv("ZT_REG_TEST", "C:\\Dir", 1);

    DWORD size = 0;
    EXPECT_EQ(RegGetValueW(TestKey(), nullptr, u"Bare", RRF_RT_REG_SZ, nullptr, nullptr, &size), 0);
    EXPECT_EQ(size, 8u);  // the terminator is counted
    char16_t text[32];
    size = sizeof text;
    DWORD type = 0;
    EXPECT_EQ(RegGetValueW(TestKey(), nullptr, u"Bare", RRF_RT_REG_SZ, &type, text, &size), 0);
    EXPECT_EQ(std::u16string(text), u"abc");
    // The flags list the types the caller accepts. A number does not pass when only strings are
    // allowed, even though the buffer is large enough.
    EXPECT_EQ(RegGetValueW(TestKey(), nullptr, u"Number", RRF_RT_REG_SZ, nullptr, text, &size),
              ERROR_UNSUPPORTED_TYPE);
    DWORD number = 0;
    size = 4;
    // The path starts at the root, so the flag must choose the 64-bit view in which the test key
    // was made; the default for this process is the 32-bit one.
    EXPECT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Test", u"Number",
                           RRF_RT_DWORD | RRF_SUBKEY_WOW6464KEY, nullptr, &number, &size),
              0);
    EXPECT_EQ(number, 42u);
    size = sizeof text;
    // Asking for REG_SZ also accepts an expandable string, which is expanded first and then
    // reported as REG_SZ.
    EXPECT_EQ(RegGetValueW(TestKey(), nullptr, u"Expand", RRF_RT_REG_SZ, &type, text, &size), 0);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(std::u16string(text), u"C:\\Dir\\x");
    size = 2;
    EXPECT_EQ(RegGetValueW(TestKey(), nullptr, u"Bare", RRF_RT_REG_SZ, nullptr, text, &size),
              ERROR_MORE_DATA);
    // Flags of zero allow no type at all, which is a mistake in the call and not a type mismatch.
    EXPECT_EQ(RegGetValueW(TestKey(), nullptr, u"Bare", 0, nullptr, nullptr, &size), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegGetValueW(TestKey(), nullptr, u"None", RRF_RT_ANY, nullptr, nullptr, &size),
              ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryApi, ADamagedDatabaseAnswersAnErrorAndIsLeftAsItIs)
{
    // Closes the open store first, so the next registry call has to open the file again and meets
    // the damaged contents.
    winplatform::registry::Store::CloseCurrent();
    const std::string garbage(8192, 'x');
    // The temporary stream closes at the end of the statement, so all the bytes are in the file
    // before the next call opens it.
    std::ofstream(Root() / "registry.db", std::ios::binary) << garbage;
    Key key;
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE", 0, KEY_READ, &key), ERROR_BADDB);
    // Even a call that creates keys must not replace the unreadable database with a new one. The
    // comparison at the end checks that the file is unchanged, byte for byte.
    EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"X", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_BADDB);
    std::ifstream in(Root() / "registry.db", std::ios::binary);
    const std::string after((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(after, garbage);
}

TEST_F(RegistryApi, ThreadsShareTheRegistry)
{
    Key shared;
    ASSERT_EQ(
        RegCreateKeyExW(TestKey(), u"Threads", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &shared, nullptr), 0);
    std::vector<std::thread> threads;
    // One counter per thread: each thread writes only its own, so no lock is needed, and the main
    // thread reads them after the joins.
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t)
    {
        threads.emplace_back(
            [&, t]
            {
                for (int i = 0; i < 50; ++i)
                {
                    // Thread and loop number make each name unique, from t0_0 to t3_49, so no two
                    // threads create the same key.
                    const std::u16string name =
                        winplatform::FromUtf8("t" + std::to_string(t) + "_" + std::to_string(i));
                    HKEY key = nullptr;
                    failures[t] += RegCreateKeyExW(shared, name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                                   nullptr, &key, nullptr) != 0;
                    failures[t] += SetDword(key, u"i", static_cast<DWORD>(i)) != 0;
                    failures[t] += RegCloseKey(key) != 0;
                    char16_t sub[32];
                    DWORD size = 32;
                    const LSTATUS status =
                        RegEnumKeyExW(shared, 0, sub, &size, nullptr, nullptr, nullptr, nullptr);
                    // Index 0 must exist: this thread has just created a key and no thread deletes
                    // any. Which key it is depends on timing, so only the status is checked.
                    failures[t] += status != 0;
                }
            });
    }
    for (std::thread& thread : threads)
    {
        thread.join();
    }
    EXPECT_EQ(failures, std::vector<int>(4, 0));
    DWORD subKeys = 0;
    ASSERT_EQ(RegQueryInfoKeyW(shared, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr, nullptr),
              0);
    // 4 threads times 50 keys; a lower count would mean that a creation was lost although its call
    // reported success.
    EXPECT_EQ(subKeys, 200u);
}

}  // namespace
