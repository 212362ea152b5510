#pragma once
// Helpers of the files tests: a fresh Windows folder per test on the machine's C: drive, and host
// access to what the layer wrote.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "files/PathMapping.h"
#include "handleapi.h"
#include "kernel/Utf.h"
#include "machine/Machine.h"

namespace filestest
{

// C:\t\<suite>_<test>, created empty for each test.
class FolderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_folder =
            u"C:\\t\\" + winplatform::FromUtf8(std::string(info->test_suite_name()) + "_" + info->name());
        for (auto& c : m_folder)
        {
            if (c == u'/')
            {
                c = u'_';
            }
        }
        m_host = *winplatform::HostPathFor(m_folder);
        std::filesystem::remove_all(m_host);
        std::filesystem::create_directories(m_host);
    }

    // The Windows path of a name in the test's folder.
    std::u16string W(std::u16string_view name) const { return m_folder + u"\\" + std::u16string(name); }
    std::filesystem::path H(std::string_view name) const { return m_host / name; }

    void WriteHost(std::string_view name, std::string_view bytes) const
    {
        std::filesystem::create_directories(H(name).parent_path());
        std::ofstream(H(name), std::ios::binary) << bytes;
    }
    std::string ReadHost(std::string_view name) const
    {
        std::ifstream in(H(name), std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }

    std::u16string m_folder;
    std::filesystem::path m_host;
};

// Closes a handle at the end of a scope.
struct HandleCloser
{
    HANDLE h;
    ~HandleCloser()
    {
        if (h && h != INVALID_HANDLE_VALUE)
        {
            CloseHandle(h);
        }
    }
};

}  // namespace filestest
