#pragma once
// A shared folder of the test's own, named in the registry, into which the SSL set-up library and
// the libcurl build are linked as a test needs them; logs of what those two saw.
#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "CurlBinding.h"
#include "CurlException.h"
#include "files/PathMapping.h"
#include "testsupport/TempDir.h"
#include "windows.h"

namespace curltest
{

namespace fs = std::filesystem;

// Test programs may share a machine (children of a test run on their parent's): a folder that ends
// puts back the value it found, and leaves the value alone once another program has set its own.
class SharedFolder
{
public:
    SharedFolder() : m_temp("curlshared")
    {
        fs::create_directories(Shared());
        m_value = winplatform::WindowsPathFor(Shared());
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Velmora\\Common\\Installer", 0, nullptr, 0,
                        KEY_ALL_ACCESS, nullptr, &m_key, nullptr);
        m_previous = Value();
        SetValue(m_value);
        setenv("ZTSSLINIT_LOG", SslLog().c_str(), 1);
        setenv("ZTCURL_LOG", CurlLog().c_str(), 1);
    }
    ~SharedFolder()
    {
        if (Value() == m_value)
        {
            const std::optional<fs::path> previous = winplatform::HostPathFor(m_previous);
            std::error_code error;
            if (!m_previous.empty() && previous && fs::is_directory(*previous, error))
            {
                SetValue(m_previous);
            }
            else
            {
                RegDeleteValueW(m_key, u"ZTSHAREDDIR");
            }
        }
        RegCloseKey(m_key);
        unsetenv("ZTSSLINIT_LOG");
        unsetenv("ZTCURL_LOG");
        unsetenv("ZTSSLINIT_FAIL");
    }
    SharedFolder(const SharedFolder&) = delete;
    SharedFolder& operator=(const SharedFolder&) = delete;

    void ForgetSharedDir() const { RegDeleteValueW(m_key, u"ZTSHAREDDIR"); }

    fs::path Shared() const { return m_temp.Path() / "shared"; }
    fs::path SslLog() const { return m_temp.Path() / "ssl.log"; }
    fs::path CurlLog() const { return m_temp.Path() / "curl.log"; }

    // Links (or relinks) folder\name to a built file.
    void Link(const std::string& folder, const std::string& name, const fs::path& target) const
    {
        fs::create_directories(Shared() / folder);
        fs::remove(Shared() / folder / name);
        fs::create_symlink(target, Shared() / folder / name);
    }
    void LinkSsl() const { Link("ztssl", "ztsslinit.dll", ZT_TEST_SSLINIT); }
    void LinkCurl(const fs::path& build = ZT_TEST_CURLIMPL) const { Link("ztcurl", "curlimpl.dll", build); }

    static std::string Read(const fs::path& path)
    {
        std::ifstream in(path);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Empties a log, so that a test reads only what follows.
    static void Clear(const fs::path& path) { std::ofstream(path, std::ios::trunc); }

private:
    // ZTSHAREDDIR as it stands; empty when it is not set.
    std::u16string Value() const
    {
        WCHAR text[1024] = {};
        DWORD size = sizeof text - sizeof(WCHAR);
        DWORD type = 0;
        if (RegQueryValueExW(m_key, u"ZTSHAREDDIR", nullptr, &type, reinterpret_cast<BYTE*>(text), &size) !=
                0 ||
            type != REG_SZ)
        {
            return {};
        }
        return text;
    }
    void SetValue(const std::u16string& value) const
    {
        RegSetValueExW(m_key, u"ZTSHAREDDIR", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * 2));
    }

    testsupport::TempDir m_temp;
    HKEY m_key = nullptr;
    std::u16string m_value;     // what this folder set
    std::u16string m_previous;  // what it found
};

// A shared folder with both libraries and an easy handle from it.
using namespace zt::curlutils;

struct LoadedCurl
{
    LoadedCurl()
    {
        folder.LinkSsl();
        folder.LinkCurl();
        handle = CurlEasyInit();
        SharedFolder::Clear(folder.CurlLog());
    }
    ~LoadedCurl() { CurlEasyCleanup(handle); }
    std::string Calls() const { return SharedFolder::Read(folder.CurlLog()); }

    SharedFolder folder;
    CURL* handle = nullptr;
};

// The Windows path of a host path, narrow.
inline std::string WindowsPath(const fs::path& host)
{
    const std::u16string wide = winplatform::WindowsPathFor(host);
    return std::string(wide.begin(), wide.end());
}

// User and system time of this process and of its children that have ended (the curl program a
// benchmark ran), in seconds: what a transfer cost whatever else the machine was doing.
inline double CpuSecondsWithChildren()
{
    rusage self{}, children{};
    getrusage(RUSAGE_SELF, &self);
    getrusage(RUSAGE_CHILDREN, &children);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(self.ru_utime) + seconds(self.ru_stime) + seconds(children.ru_utime) +
           seconds(children.ru_stime);
}

// The code of the CurlException the action raises; 0 when it raises none.
template <class F>
int32_t CodeOf(F&& action)
{
    try
    {
        action();
    }
    catch (const zt::curlutils::CurlException& e)
    {
        return e.code();
    }
    return 0;
}

}  // namespace curltest
