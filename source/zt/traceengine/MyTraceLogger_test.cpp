/*
 * Runs the logger against an engine library linked into a temporary folder that the registry
 * names, then compares the engine's log file with the expected text. EngineFolder sets up the
 * folder and the registry value and undoes them afterwards. Each test writes its configuration and
 * environment switches before it creates the logger, because the logger reads its settings once,
 * in its constructor. The parser is also tested directly, without an engine.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "MyTraceLogger.h"
#include "TraceConfiguration.h"
#include "files/PathMapping.h"
#include "testsupport/TempDir.h"
#include "windows.h"

using namespace zt::traceengine;
namespace fs = std::filesystem;

namespace
{

// The engine's installation folder, named in the registry, with the engine linked into it.
class EngineFolder
{
public:
    // An empty installDir stands for the temporary folder itself; any other text goes into the
    // registry unchanged, which lets a test name a relative folder.
    explicit EngineFolder(bool withEngine = true, const std::u16string& installDir = {})
        : m_temp("traceengine")
    {
        if (withEngine)
        {
            fs::create_symlink(ZT_TEST_TRACEENGINE, m_temp.Path() / "zt_traceengine.dll");
        }
        const std::u16string value =
            installDir.empty() ? winplatform::WindowsPathFor(m_temp.Path()) : installDir;
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Velmora\\TraceEngine", 0, nullptr, 0, KEY_ALL_ACCESS,
                        nullptr, &m_key, nullptr);
        // The size is in bytes and counts the terminator, hence one more character and two bytes
        // for each.
        RegSetValueExW(m_key, u"installDir", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * 2));
    }
    // The registry value and the environment are shared by the whole process, so anything left
    // here would leak into the next test.
    ~EngineFolder()
    {
        RegDeleteValueW(m_key, u"installDir");
        RegCloseKey(m_key);
        unsetenv("ZTTRACE_HIDE_TAG_NAMES");
        unsetenv("ZTTRACE_NO_FREE_ENTRY");
    }
    // The file name must be the logger's name plus ".cfg", so the tests that rely on it call their
    // logger "dav-client".
    void Configure(const std::string& text) const { std::ofstream(m_temp.Path() / "dav-client.cfg") << text; }
    // A log that was never created reads as an empty string, which the tests without an engine
    // rely on.
    std::string Log() const
    {
        std::ifstream in(m_temp.Path() / "trace.log");
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    testsupport::TempDir m_temp;
    HKEY m_key = nullptr;
};

// Builds the thread number the way the logger does, so that whole lines can be compared.
std::string Thread()
{
    char text[16];
    std::snprintf(text, sizeof(text), "%X", static_cast<unsigned>(GetCurrentThreadId()));
    return text;
}

}  // namespace

TEST(TraceClientConfiguration, LinesAsTheEngineReadsThem)
{
    // One character over the limit of 127: the field still counts as matched, but its name comes
    // back empty.
    const std::string longName(128, 'n');
    // The rows show where matching stops. Without blanks the whole text is one word, so only the
    // name matches; "x" is no number, so the count stays at 1; and "YES" fills the third field
    // without switching the tag on.
    const struct
    {
        std::string line;
        int fields;
        std::string name;
        int64_t number;
        bool yes;
    } rows[] = {
        {"Manager : 1 : yes", 3, "Manager", 1, true},
        {"  Manager :  7 :no\n", 3, "Manager", 7, false},
        {"Manager : 1", 2, "Manager", 1, false},
        {"Manager:1:yes", 1, "Manager:1:yes", 0, false},
        {"Manager : -1 : yes", 3, "Manager", -1, true},
        {"Manager : x : yes", 1, "Manager", 0, false},
        {"Manager : 2 : YES", 3, "Manager", 2, false},
        {longName + " : 3 : yes", 3, "", 3, true},
        {"Manager : 4 : " + std::string(128, 'y'), 3, "Manager", 4, false},
        {"", 0, "", 0, false},
    };
    for (const auto& row : rows)
    {
        const TraceConfigLine parsed = ParseTraceConfigLine(row.line);
        EXPECT_EQ(parsed.fields, row.fields) << row.line;
        EXPECT_EQ(parsed.name, row.name) << row.line;
        if (row.fields >= 2)
        {
            EXPECT_EQ(parsed.number, row.number) << row.line;
        }
        EXPECT_EQ(parsed.yes, row.yes) << row.line;
    }

    std::vector<size_t> lengths;
    ForEachTraceConfigLine(std::string(1030, 'a') + "\nb\n",
                           [&](std::string_view line) { lengths.push_back(line.size()); });
    // The first line has 1031 characters with its newline, so it arrives as 1022 and then 9; "b"
    // and its newline make the last 2.
    EXPECT_EQ(lengths, (std::vector<size_t>{1022, 9, 2}));
}

TEST(TraceClientLogger, TagsOfTheFileDecideWhatIsWritten)
{
    EngineFolder folder;
    folder.Configure(
        "Manager : 1 : yes\n"
        "Session : 2\n"
        "Request:3:yes\n"
        "Pool : 4 : yes\n"
        "Pool : 4 : no\n"
        "Big : 256 : yes\n"
        "Negative : -1 : yes\n"
        "Output_File : 5 : yes\n");
    MyTraceLogger logger("dav-client", false);
    const struct
    {
        int32_t tag;
        bool enabled;
    } rows[] = {{1, true},  {2, false},   {3, false},  {4, false},  {5, false},
                {0, false}, {255, false}, {-1, false}, {256, false}};
    for (const auto& row : rows)
    {
        EXPECT_EQ(logger.IsEnabled(row.tag), row.enabled) << row.tag;
    }
    logger.Trace(1, "Manager::Manager", "Started %s", "Manager");
    logger.Trace(2, "Session::Open", "not written");
    logger.TraceError("Session::Open", "code %d", 42);
    EXPECT_EQ(folder.Log(), "t=" + Thread() +
                                " | dav-client | Manager | Manager::Manager | Started Manager\n" +
                                "t=" + Thread() + " | ERROR | dav-client | Session::Open | code 42\n");
}

TEST(TraceClientLogger, WithoutTagNamesAndCutTo511Characters)
{
    EngineFolder folder;
    folder.Configure("Manager : 1 : yes\n");
    // Must be set before the logger is made, which asks the engine about tag names only once.
    setenv("ZTTRACE_HIDE_TAG_NAMES", "1", 1);
    MyTraceLogger logger("dav-client", false);
    logger.Trace(1, "Manager::Manager", "Started Manager");
    logger.Trace(1, "Manager::Manager", "%s", std::string(600, 'm').c_str());
    const std::string log = folder.Log();
    const std::string first = log.substr(0, log.find('\n'));
    EXPECT_EQ(first, "t=" + Thread() + " | dav-client | Manager::Manager | Started Manager");
    // Takes off the first line, the newline after it and the final newline, leaving the second
    // line alone.
    const std::string second = log.substr(first.size() + 1, log.size() - first.size() - 2);
    EXPECT_EQ(second.size(), 511u);
}

TEST(TraceClientLogger, WithoutAFreeEntryTheLineIsDroppedAndTheEngineTold)
{
    EngineFolder folder;
    setenv("ZTTRACE_NO_FREE_ENTRY", "1", 1);
    MyTraceLogger logger("dav-client", true);  // asks the configuration interface first
    EXPECT_FALSE(logger.IsEnabled(1));         // no file: only errors
    logger.TraceError("Manager::Manager", "lost");
    // The first line comes from the configuration interface and the second from the dropped error,
    // whose text appears nowhere.
    EXPECT_EQ(folder.Log(), "(configured)\n(no free entry)\n");
}

TEST(TraceClientLogger, WithoutTheEngineInItsFolderNothingIsTraced)
{
    {
        EngineFolder folder(false);
        // Tag 1 is switched on in the file, so only the missing engine can explain the silence.
        folder.Configure("Manager : 1 : yes\n");
        MyTraceLogger logger("dav-client", true);
        EXPECT_FALSE(logger.IsEnabled(1));
        logger.TraceError("f", "nothing");
        EXPECT_EQ(folder.Log(), "");
    }
    {
        // A relative folder is never searched for.
        EngineFolder folder(true, u"TraceEngine");
        // The engine is present in the temporary folder, but the registry names a relative path,
        // so the logger refuses to load it.
        MyTraceLogger logger("dav-client", false);
        logger.TraceError("f", "nothing");
        EXPECT_EQ(folder.Log(), "");
    }
}
