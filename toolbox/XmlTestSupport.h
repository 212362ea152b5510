#pragma once
// Shared by the XML tests: files in the test's folder, written and read as the toolbox's XML
// files are (UTF-16LE with a byte-order mark), and the code and report of a failing call.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "toolbox/ToolboxTestSupport.h"
#include "toolbox/XmlFile.h"

namespace toolboxtest
{

inline std::string Utf16File(const std::u16string& text)
{
    std::string bytes("\xFF\xFE", 2);
    bytes.append(reinterpret_cast<const char*>(text.data()), text.size() * 2);
    return bytes;
}

inline void WriteBytes(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

class XmlTest : public ChannelTest
{
protected:
    std::u16string WindowsPath(const char* name) const
    {
        return winplatform::WindowsPathFor(m_dir.Path() / name);
    }
    std::filesystem::path HostPath(const char* name) const { return m_dir.Path() / name; }

    // The code of the error the call ends with (0 when it returns), its report in m_report.
    template <typename F>
    LONG CodeOf(F&& call)
    {
        m_report.clear();
        LONG code = 0;
        try
        {
            call();
        }
        catch (...)
        {
            code = TavoToolbox::ReportCurrentException();
        }
        while (const WCHAR* report = TavoToolbox::GetNextErrorReport())
        {
            m_report += report;
        }
        return code;
    }
    bool ReportHas(const std::u16string& text) const { return m_report.find(text) != std::u16string::npos; }

    std::u16string m_report;
};

}  // namespace toolboxtest
