#pragma once
// Shared by the toolbox's tests: a fixture that puts the process's log channel back into its
// initial state, and helpers to read the debug log.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "files/PathMapping.h"
#include "kernel/Utf.h"
#include "testsupport/FileBytes.h"
#include "testsupport/TempDir.h"
#include "toolbox/DebugLog.h"
#include "toolbox/ErrorReport.h"
#include "toolbox/TavoOutput.h"

namespace toolboxtest
{

inline std::string Narrow(const std::u16string& text)
{
    return winplatform::ToUtf8(text);
}

// The raw bytes of a file.
inline std::string ReadBytes(const std::filesystem::path& path)
{
    return testsupport::ReadFileBytes(path);
}

// A UTF-16LE file as text, without its byte-order mark.
inline std::u16string ReadLog(const std::filesystem::path& path)
{
    const std::string bytes = ReadBytes(path);
    std::u16string text(bytes.size() / 2, u'\0');
    std::memcpy(text.data(), bytes.data(), text.size() * 2);
    if (!text.empty() && text[0] == 0xFEFF)
    {
        text.erase(0, 1);
    }
    return text;
}

// The last toolbox error that CodeOf caught: its record is gone from the channel once the
// exception is handled.
inline TavoToolbox::ErrorRecord& LastRaised()
{
    static TavoToolbox::ErrorRecord record(TavoToolbox::ErrorRecord::None, 0, {});
    return record;
}

// The code of the toolbox error that `action` raises, or 0.
inline LONG CodeOf(const std::function<void()>& action)
{
    try
    {
        action();
    }
    catch (const TavoToolbox::TavoOutput::PrivateException&)
    {
        LastRaised() = TavoToolbox::GetCurrentError();
        return LastRaised().code;
    }
    return 0;
}

class ChannelTest : public ::testing::Test
{
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }

    static void Reset()
    {
        TavoToolbox::TavoOutput* out = TavoToolbox::TavoOutput::GetOutputData();
        TavoToolbox::SetDebugLogOpen(false);
        out->SetDebugLogCreated(false);
        TavoToolbox::SetDebugLogFile(nullptr, false);
        TavoToolbox::SetLoggingMode(TavoToolbox::QueueUserLogMessages);
        TavoToolbox::SetTimestampAllDebugLines(false);
        out->SetTimestampNextLine(false);
        out->SetLastLineMarked(false);
        out->ClearCurrentError();
        out->SetErrorDeferred(false);
        TavoToolbox::ClearAbortRequest();
        TavoToolbox::SetOutputLanguage(9);
        TavoToolbox::ClearLogs();
    }

    // Opens a fresh debug log in the test's folder and returns its host path.
    std::filesystem::path OpenLog(const char* name = "debug.log", bool append = false)
    {
        const std::filesystem::path host = m_dir.Path() / name;
        const std::u16string windows = winplatform::WindowsPathFor(host);
        TavoToolbox::SetDebugLogFile(windows.c_str(), append);
        TavoToolbox::SetDebugLogOpen(true);
        return host;
    }

    static std::u16string CloseAndRead(const std::filesystem::path& host)
    {
        TavoToolbox::SetDebugLogOpen(false);
        return ReadLog(host);
    }

    std::vector<std::u16string> UserLog()
    {
        std::vector<std::u16string> lines;
        while (const WCHAR* line = TavoToolbox::GetNextUserLogMessage())
        {
            lines.emplace_back(line);
        }
        return lines;
    }

    testsupport::TempDir m_dir{"toolbox"};
};

}  // namespace toolboxtest
