// The debug log of a small driver, byte for byte: a not-found error raised through three levels of
// error trail, an error-context relabel of a Windows error, a warning and an abort.
#include "toolbox/ErrorTrail.h"
#include "toolbox/ToolboxTestSupport.h"

namespace
{

using namespace TavoToolbox;

void FindItem(const WCHAR* name)
{
    // The entry lives until the function is left, so it is still in place when the error is raised
    // below and shows up in the trail.
    ErrorTrailEntry trail(u"TavoToolbox: Error in %s function", u"FindItem");
    RaiseError(ErrorCodes::NotFound, u"Item '%s' is not in the catalogue.", name);
}

void ReadCatalogue(const WCHAR* file, const WCHAR* name)
{
    ErrorTrailEntry user(9305u, file);
    ErrorTrailEntry trail(u"TavoToolbox: Error in %s function", u"ReadCatalogue");
    FindItem(name);
}

void LoadSettings(const WCHAR* file)
{
    // The limit is larger than 32 bits can hold, so the log also shows that %I64u takes the whole
    // argument.
    ErrorTrailEntry trail(u"TavoToolbox: %s failed. File: %s Size limit: %I64u", u"LoadSettings", file,
                          static_cast<unsigned long long>(5000000000ull));
    ReadCatalogue(file, u"Drivers");
}

void MakeFolder(const WCHAR* path)
{
    // Built before the error code is set, since the calls that load its texts could change the
    // last error.
    ErrorContext context(ErrorRecord::Error, ErrorCodes::WindowsFunctionFailed, FormatToolboxString(9017),
                         FormatToolboxString(9308, path));
    // Must come directly before the raise, which reads the thread's last error.
    SetLastError(ERROR_ACCESS_DENIED);
    RaiseLastWindowsError(u"CreateDirectory");
}

std::u16string ReadGolden(const std::filesystem::path& file)
{
    // The golden file is UTF-8 with CR LF line ends; its first line says what it is and is skipped.
    std::string text = toolboxtest::ReadBytes(file);
    // Without a line feed, find gives npos and adding 1 wraps to 0, so nothing is erased.
    text.erase(0, text.find('\n') + 1);
    return winplatform::FromUtf8(text);
}

class ToolboxGoldenLog : public toolboxtest::ChannelTest
{
};

TEST_F(ToolboxGoldenLog, DriverLogMatchesByteForByte)
{
    const std::filesystem::path log = OpenLog();
    AddToDebugLog(u"Driver started");
    try
    {
        LoadSettings(u"C:\\Setup\\settings.ini");
    }
    catch (const TavoOutput::PrivateException&)
    {
    }
    try
    {
        MakeFolder(u"C:\\Data");
    }
    catch (const TavoOutput::PrivateException&)
    {
    }
    AddWarning(9310u, u"C:\\Setup\\options.xml");
    RequestAbort();
    try
    {
        CheckForAbort();
    }
    catch (const TavoOutput::PrivateException&)
    {
    }
    AddToDebugLog(u"Driver finished");
    // The log is closed first so that the file is complete when it is copied and read.
    TavoToolbox::SetDebugLogOpen(false);
    // The copy is made before the comparison, so it is available even when the test fails.
    if (const char* keep = std::getenv("TOOLBOX_KEEP_LOG"))
    {
        std::filesystem::copy_file(log, keep, std::filesystem::copy_options::overwrite_existing);
    }

    const std::string bytes = toolboxtest::ReadBytes(log);
    ASSERT_GE(bytes.size(), 2u);
    // FF FE is the byte order mark of little-endian UTF-16.
    EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 0xFF);
    EXPECT_EQ(static_cast<unsigned char>(bytes[1]), 0xFE);
    const std::u16string expected =
        ReadGolden(std::filesystem::path(TOOLBOX_TESTDATA) / "driver_debug_log.txt");
    // Two bytes for the mark and two for each character. The characters are copied as they lie in
    // memory, which matches the file on a little-endian machine.
    std::string expectedBytes(2 + expected.size() * 2, '\0');
    expectedBytes[0] = '\xFF';
    expectedBytes[1] = '\xFE';
    std::memcpy(expectedBytes.data() + 2, expected.data(), expected.size() * 2);
    EXPECT_EQ(bytes, expectedBytes) << toolboxtest::Narrow(toolboxtest::ReadLog(log));
}

}  // namespace
