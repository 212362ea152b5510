/*
 * Captures the registry values below HKEY_LOCAL_MACHINE and the files of drive C: as two maps, and
 * reads single files, values and product attributes for direct checks. A test takes
 * MachineState::Now() before the install and again after it, then passes both to
 * ExpectSameMachine. Windows paths become host paths through Host, while the registry is read
 * through the Windows calls. Differences are reported with EXPECT, so one run lists them all.
 * Other registry roots are not captured.
 */
#pragma once
// What the install engine's tests share: files and registry values of the machine read back, and
// the whole machine compared before and after an install that must leave no trace.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "files/PathMapping.h"
#include "kernel/Utf.h"
#include "msi.h"
#include "registry/UniqueHkey.h"
#include "windows.h"
#include "winreg.h"

namespace installtest
{

namespace fs = std::filesystem;
using winplatform::ToUtf8;

// Binary mode keeps line ends as they are. A file that cannot be opened reads as an empty string,
// so a test that cares must check existence itself.
inline std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Creates missing parent folders and replaces an existing file. The stream is a temporary, closed
// at the end of its statement, so the bytes are written out before the function returns.
inline void WriteFile(const fs::path& path, const std::string& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Precondition: the path must be one HostPathFor can map, since the result is dereferenced
// directly.
inline fs::path Host(const std::u16string& windowsPath)
{
    return *winplatform::HostPathFor(windowsPath);
}

// Every value below HKEY_LOCAL_MACHINE as "key\name" -> type and bytes; empty keys do not count.
inline void DumpKey(HKEY key, const std::string& path, std::map<std::string, std::string>& out)
{
    for (DWORD index = 0;; ++index)
    {
        WCHAR name[16384];
        // Set anew on each pass, as is size: the call takes the buffer's capacity in them and
        // returns the length used, which would otherwise be the next value's limit.
        DWORD length = 16384;
        BYTE data[65536];
        DWORD size = sizeof data;
        DWORD type = 0;
        if (RegEnumValueW(key, index, name, &length, nullptr, &type, data, &size) != ERROR_SUCCESS)
            break;
        // The type goes in front, so the same bytes under another type count as a change: a
        // REG_DWORD starts with "4:", a REG_SZ with "1:".
        out[path + "\\" + ToUtf8(std::u16string(name, length))] =
            std::to_string(type) + ":" + std::string(reinterpret_cast<char*>(data), size);
    }
    for (DWORD index = 0;; ++index)
    {
        WCHAR name[256];
        // Room for the longest key name, 255 characters, and its terminator.
        DWORD length = 256;
        if (RegEnumKeyExW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        winplatform::UniqueHkey child;
        if (RegOpenKeyExW(key, name, 0, KEY_READ, child.Out()) == ERROR_SUCCESS)
            DumpKey(child.Get(), path + "\\" + ToUtf8(std::u16string(name, length)), out);
    }
}

// The machine as an install may change it: the registry's values and the files of drive C:
// (folders count by the files in them, checked on their own where it matters).
struct MachineState
{
    std::map<std::string, std::string> values;
    std::map<std::string, std::string> files;

    // File names are kept relative to the drive's host folder, and contents whole, so a change
    // that keeps a file's size is seen too.
    static MachineState Now()
    {
        MachineState state;
        DumpKey(HKEY_LOCAL_MACHINE, "HKLM", state.values);
        const fs::path drive = Host(u"C:\\");
        for (const auto& entry : fs::recursive_directory_iterator(drive))
            if (entry.is_regular_file())
                state.files[fs::relative(entry.path(), drive).string()] = ReadFile(entry.path());
        return state;
    }
};

// Needs both directions: the loops over `after` find what was added, those over `before` what
// changed or vanished. A vanished entry is reported as changed.
inline void ExpectSameMachine(const MachineState& before, const MachineState& after)
{
    for (const auto& [name, value] : after.values)
        EXPECT_TRUE(before.values.count(name)) << "registry value left behind: " << name;
    for (const auto& [name, value] : before.values)
    {
        const auto found = after.values.find(name);
        EXPECT_TRUE(found != after.values.end() && found->second == value)
            << "registry value changed: " << name;
    }
    for (const auto& [name, bytes] : after.files)
        EXPECT_TRUE(before.files.count(name)) << "file left behind: " << name;
    for (const auto& [name, bytes] : before.files)
    {
        const auto found = after.files.find(name);
        EXPECT_TRUE(found != after.files.end() && found->second == bytes) << "file changed: " << name;
    }
}

// "<error>" tells a failed query from an attribute that is set but empty. The length comes back
// without the terminator, so it is the text's own length.
inline std::u16string ProductInfo(const std::u16string& product, const char16_t* attribute)
{
    WCHAR value[1024] = {};
    DWORD length = 1024;
    return MsiGetProductInfoW(product.c_str(), attribute, value, &length) == ERROR_SUCCESS
               ? std::u16string(value, length)
               : u"<error>";
}

// Returns the text and also hands out type and raw bytes. On failure it returns "<missing>" and
// leaves bytes untouched, so a caller should check the result first.
inline std::u16string RegistryText(const std::u16string& key, const char16_t* name, DWORD& type,
                                   std::string& bytes)
{
    winplatform::UniqueHkey handle;
    BYTE data[4096];
    DWORD size = sizeof data;
    type = REG_NONE;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, handle.Out()) != ERROR_SUCCESS ||
        RegQueryValueExW(handle.Get(), name, nullptr, &type, data, &size) != ERROR_SUCCESS)
        return u"<missing>";
    bytes.assign(reinterpret_cast<char*>(data), size);
    // c_str() cuts at the first null: "ab" is stored as 6 bytes, 3 characters, and comes back as
    // 2. Of a multi-string only the first text is returned; the rest is in bytes.
    return std::u16string(reinterpret_cast<char16_t*>(data), size / 2).c_str();
}

}  // namespace installtest
