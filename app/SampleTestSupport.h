#pragma once
// Copies of the sample distribution for tests that change it, and changes to them. Other tests run
// setup on the sample itself at the same time, and files a run makes and removes beside it may
// vanish mid-copy: only what stays is copied.
#include <gtest/gtest.h>

#include <msi.h>
#include <msiquery.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "testsupport/packages/PackageBuilder.h"

namespace apptest
{

// `mayVanish`: a folder inside the sample, which a run beside it may have made and removed.
inline void CopySample(const std::filesystem::path& from, const std::filesystem::path& to,
                       bool mayVanish = false)
{
    std::filesystem::create_directories(to);
    std::error_code walkError;
    std::filesystem::directory_iterator it(from, walkError);
    if (walkError && mayVanish && !std::filesystem::exists(from))
    {
        return;
    }
    for (const std::filesystem::directory_iterator end; !walkError && it != end; it.increment(walkError))
    {
        const std::filesystem::path target = to / it->path().filename();
        std::error_code error;
        if (it->is_symlink(error))
        {
            std::filesystem::copy_symlink(it->path(), target, error);
        }
        else if (it->is_directory(error))
        {
            CopySample(it->path(), target, true);
            continue;
        }
        else
        {
            std::filesystem::copy_file(it->path(), target, std::filesystem::copy_options::overwrite_existing,
                                       error);
        }
        if (error && std::filesystem::exists(it->path()))
        {
            throw std::filesystem::filesystem_error("cannot copy the sample", it->path(), target, error);
        }
    }
    if (walkError && !(mayVanish && !std::filesystem::exists(from)))
    {
        throw std::filesystem::filesystem_error("cannot read the sample", from, walkError);
    }
}

// Runs the distribution's setup with these arguments as a process of its own (in this current
// folder, when one is given) and answers its exit code.
inline DWORD RunSetupOn(const std::filesystem::path& distribution, const std::u16string& arguments,
                        DWORD timeoutMs = INFINITE, const WCHAR* currentFolder = nullptr)
{
    std::u16string line = u"\"" + testsupport::ZPath(distribution / "setup") + u"\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    EXPECT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, currentFolder,
                               &startup, &info));
    EXPECT_EQ(WaitForSingleObject(info.hProcess, timeoutMs), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeProcess(info.hProcess, &code);
    CloseHandle(info.hProcess);
    CloseHandle(info.hThread);
    return code;
}

// Whether the machine's programs list holds an entry for the product.
inline bool HasUninstallEntry(const WCHAR* product)
{
    const std::u16string key =
        std::u16string(u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\") + product;
    HKEY entry = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ | KEY_WOW64_32KEY, &entry) !=
        ERROR_SUCCESS)
    {
        return false;
    }
    RegCloseKey(entry);
    return true;
}

inline bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 30000)
{
    for (int waited = 0; !done(); waited += 10)
    {
        if (waited >= timeoutMs)
        {
            return false;
        }
        Sleep(10);
    }
    return true;
}

// Runs queries on a package, then adds one stream to its Binary table when asked. The tables a
// custom action and its description need are made first when the package has none.
inline void ChangePackage(const std::filesystem::path& package, const std::vector<std::u16string>& queries,
                          const std::u16string& binaryName = {}, const std::filesystem::path& binaryFile = {})
{
    struct Handle
    {
        MSIHANDLE value = 0;
        ~Handle()
        {
            if (value != 0)
            {
                MsiCloseHandle(value);
            }
        }
    };
    Handle database;
    ASSERT_EQ(MsiOpenDatabaseW(testsupport::ZPath(package).c_str(), MSIDBOPEN_TRANSACT, &database.value),
              ERROR_SUCCESS);
    const std::pair<const WCHAR*, const WCHAR*> tables[] = {
        {u"Binary", u"CREATE TABLE `Binary` (`Name` CHAR(72) NOT NULL, `Data` OBJECT PRIMARY KEY `Name`)"},
        {u"CustomAction",
         u"CREATE TABLE `CustomAction` (`Action` CHAR(72) NOT NULL, `Type` SHORT NOT NULL, "
         u"`Source` CHAR(72), `Target` CHAR(255) PRIMARY KEY `Action`)"},
        {u"ActionText",
         u"CREATE TABLE `ActionText` (`Action` CHAR(72) NOT NULL, `Description` CHAR(0), "
         u"`Template` CHAR(0) PRIMARY KEY `Action`)"},
    };
    for (const auto& [name, create] : tables)
    {
        if (MsiDatabaseIsTablePersistentW(database.value, name) == MSICONDITION_NONE)
        {
            Handle view;
            ASSERT_EQ(MsiDatabaseOpenViewW(database.value, create, &view.value), ERROR_SUCCESS);
            ASSERT_EQ(MsiViewExecute(view.value, 0), ERROR_SUCCESS);
        }
    }
    for (const std::u16string& query : queries)
    {
        Handle view;
        ASSERT_EQ(MsiDatabaseOpenViewW(database.value, query.c_str(), &view.value), ERROR_SUCCESS);
        ASSERT_EQ(MsiViewExecute(view.value, 0), ERROR_SUCCESS);
    }
    if (!binaryName.empty())
    {
        Handle view;
        ASSERT_EQ(MsiDatabaseOpenViewW(database.value, u"INSERT INTO `Binary` (`Name`, `Data`) VALUES (?, ?)",
                                       &view.value),
                  ERROR_SUCCESS);
        Handle record{MsiCreateRecord(2)};
        MsiRecordSetStringW(record.value, 1, binaryName.c_str());
        ASSERT_EQ(MsiRecordSetStreamW(record.value, 2, testsupport::ZPath(binaryFile).c_str()),
                  ERROR_SUCCESS);
        ASSERT_EQ(MsiViewExecute(view.value, record.value), ERROR_SUCCESS);
    }
    ASSERT_EQ(MsiDatabaseCommit(database.value), ERROR_SUCCESS);
}

// Adds a ZTCustomExecute table to the distribution's merged package: each row (name, attributes)
// runs a script in the distribution's folder that appends the row's name to "ran.txt" there.
inline void AddRecordingCustomExecutes(const std::filesystem::path& distribution,
                                       const std::vector<std::pair<std::string, int>>& rows)
{
    const std::filesystem::path script = distribution / "record.exe";
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"$(dirname \"$0\")/ran.txt\"\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_exec,
                                 std::filesystem::perm_options::add);
    const std::u16string program = testsupport::ZPath(script);
    std::vector<std::string> queries = {
        "CREATE TABLE `ZTCustomExecute` (`Name` CHAR(72) NOT NULL, `CmdLineFormatted` CHAR(255), `Condition` "
        "CHAR(255), `SpecialIdentifier` CHAR(72), `Attributes` LONG, `ZTExecutable` CHAR(72), "
        "`CustomExecuteType` SHORT PRIMARY KEY `Name`)"};
    for (const auto& [name, attributes] : rows)
    {
        queries.push_back(
            "INSERT INTO `ZTCustomExecute` (`Name`, `CmdLineFormatted`, `Attributes`, "
            "`ZTExecutable`, `CustomExecuteType`) VALUES ('" +
            name + "', '\"" + std::string(program.begin(), program.end()) + "\" " + name + "', " +
            std::to_string(attributes) + ", 'exe" + name + "', 2)");
    }
    const std::filesystem::path merged = distribution / "merged.msi";
    testsupport::PackageBuilder builder;
    const testsupport::Package changed = builder.WithQueries({merged, testsupport::ZPath(merged)}, queries);
    std::filesystem::copy_file(changed.path, merged, std::filesystem::copy_options::overwrite_existing);
}

// What the scripts of AddRecordingCustomExecutes recorded, a name a line.
inline std::string RecordedCustomExecutes(const std::filesystem::path& distribution)
{
    std::ifstream in(distribution / "ran.txt");
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace apptest
