/*
 * Checks that the restart command is written, read back and removed under the machine's Run key,
 * how property values are masked, and how the framework folder is found from a program's path. The
 * registry tests write through the scheduler and read back through the toolbox's own wrappers, and
 * they delete the value they wrote. Masking and the folder search are checked with tables of
 * inputs and expected texts.
 */
#include "toolbox/RebootRestartScheduler.h"

#include "toolbox/Registry.h"
#include "toolbox/StrictPath.h"
#include "toolbox/ToolboxTestSupport.h"

namespace
{

const WCHAR kName[] = u"ZTDistributionInstaller-60B6187A-C64A-461F-8F09-E52C45027818";

// The value as the machine's registry holds it; "-" when there is none.
std::u16string StoredValue()
{
    HKEY key = nullptr;
    if (TavoToolbox::RegOpenKey(HKEY_LOCAL_MACHINE, RebootRestartScheduler::GetRunKeyName(), KEY_READ,
                                &key) != 0)
    {
        return u"-";
    }
    std::u16string text;
    const LONG result = TavoToolbox::RegQueryString(key, kName, text);
    TavoToolbox::RegCloseKey(&key);
    // A key that does not open and a value that cannot be read both give "-", so no caller can
    // tell them apart.
    return result == 0 ? text : u"-";
}

// The stored command names the running program, so the expected text has to be built from the real
// path at run time.
std::u16string Program()
{
    WCHAR program[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, program, MAX_PATH);
    return program;
}

class ToolboxRestart : public toolboxtest::ChannelTest
{
};

TEST_F(ToolboxRestart, ValueAppearsAndDisappears)
{
    // The test machine is 64-bit Windows 10: the value goes under Run. Only 32-bit Windows 7 uses
    // RunOnce.
    const std::u16string run = u"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
    EXPECT_EQ(std::u16string(RebootRestartScheduler::GetRunKeyName()), run);
    // The version is major * 100 + minor, so 601 is Windows 7. Inside WOW64 the same version means
    // a 64-bit system, which uses Run; 600 and 1000 show that neither older nor newer versions get
    // RunOnce.
    EXPECT_EQ(std::u16string(RebootRestartScheduler::GetRunKeyName(601, false)), run + u"Once");
    EXPECT_EQ(std::u16string(RebootRestartScheduler::GetRunKeyName(601, true)), run);
    EXPECT_EQ(std::u16string(RebootRestartScheduler::GetRunKeyName(600, false)), run);
    EXPECT_EQ(std::u16string(RebootRestartScheduler::GetRunKeyName(1000, false)), run);
    std::u16string message = u"stale";
    // The blank and line break at the end of the arguments must not reach the stored command. The
    // message starts as "stale" to show that success overwrites it.
    EXPECT_EQ(RebootRestartScheduler::SetRestartKey(kName, u"/qb /acceptlicenses yes \r\n", message), 0);
    const std::u16string expected = u"\"" + Program() + u"\" /qb /acceptlicenses yes";
    EXPECT_EQ(StoredValue(), expected);
    EXPECT_EQ(message, u"Wrote Run registry value to resume after reboot: " + expected);

    // Empty and null arguments both leave the quoted program alone, with no blank after it.
    EXPECT_EQ(RebootRestartScheduler::SetRestartKey(kName, u"", message), 0);
    EXPECT_EQ(StoredValue(), u"\"" + Program() + u"\"");
    EXPECT_EQ(RebootRestartScheduler::SetRestartKey(kName, nullptr, message), 0);
    EXPECT_EQ(StoredValue(), u"\"" + Program() + u"\"");

    EXPECT_EQ(RebootRestartScheduler::DeleteRestartKey(kName, message), 0);
    EXPECT_EQ(message, u"");
    EXPECT_EQ(StoredValue(), u"-");
    EXPECT_EQ(RebootRestartScheduler::DeleteRestartKey(kName, message), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(message, u"");

    const std::u16string missing =
        u"ERROR: RebootRestartScheduler::SetRestartKey, runRegValueName cannot be null or empty!";
    // A missing name is refused with a different code by each function, 87 when setting and 13
    // when deleting, but with the same text.
    EXPECT_EQ(RebootRestartScheduler::SetRestartKey(u"", u"/q", message), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(message, missing);
    EXPECT_EQ(RebootRestartScheduler::DeleteRestartKey(nullptr, message), ERROR_INVALID_DATA);
    EXPECT_EQ(message, missing);
}

TEST_F(ToolboxRestart, TheValueKeepsTheCommandLineAndOnlyTheMessageMasksProperties)
{
    std::u16string message;
    const std::u16string arguments = u"/q /prop INSTALLDIR=C:\\A B,ADDLOCAL=F1 /log x.log";
    ASSERT_EQ(RebootRestartScheduler::SetRestartKey(kName, arguments.c_str(), message), 0);
    EXPECT_EQ(StoredValue(), u"\"" + Program() + u"\" " + arguments);
    // A search backwards from position 0 can match only at the start, so this compares the
    // beginning of the message and leaves open what follows the first mask.
    EXPECT_EQ(message.rfind(u"Wrote Run registry value to resume after reboot: \"" + Program() +
                                u"\" /q /prop INSTALLDIR=*****",
                            0),
              0u)
        << toolboxtest::Narrow(message);
    RebootRestartScheduler::DeleteRestartKey(kName, message);

    struct Case
    {
        const char16_t* arguments;
        const char16_t* masked;
    };
    // The switch counts with "-" or "/" and in any case, but not as part of a longer word or
    // without its sign. Quotes around the whole list stay, while quotes around one value vanish
    // with it, and a comma inside them starts no new property.
    const Case cases[] = {
        {u"-prop A=1", u"-prop A=*****"},
        {u"/PROP \"A=x y,B=2\" /q", u"/PROP \"A=*****,B=*****\" /q"},
        {u"/prop A=\"x y\",B=\"p,q\", /r", u"/prop A=*****,B=*****, /r"},
        {u"/property A=1", u"/property A=1"},
        {u"/log prop A=1", u"/log prop A=1"},
        {u"/prop", u"/prop"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(RebootRestartScheduler::MaskPropertyValues(c.arguments), c.masked)
            << toolboxtest::Narrow(c.arguments);
    }
}

TEST_F(ToolboxRestart, FrameworkFolderAboveTheProgram)
{
    using TavoToolbox::StrictPath;
    struct Case
    {
        const char16_t* program;
        const char16_t* expected;
    };
    // The folder name matches in any case and the result keeps the path's own spelling. The src
    // case is empty here because its export folder does not exist yet.
    const Case cases[] = {
        {u"C:\\work\\KLF\\bin\\setup.exe", u"C:\\work\\KLF\\"},
        {u"C:\\work\\klf\\setup.exe", u"C:\\work\\klf\\"},
        {u"C:\\dev\\src\\build\\setup.exe", u""},
        {u"C:\\tools\\setup.exe", u""},
        {u"\\\\srv\\share\\bin\\setup.exe", u""},
    };
    for (const Case& c : cases)
    {
        // Starting from another path proves that an unsuccessful search empties the result.
        StrictPath folder(u"C:\\stale\\", StrictPath::Directory);
        TavoToolbox::FindKLFFolderFrom(c.program, folder);
        EXPECT_EQ(std::u16string(folder.GetString()), c.expected) << toolboxtest::Narrow(c.program);
    }
    // A development tree: the folder beside src counts once it exists.
    std::filesystem::create_directories(*winplatform::HostPathFor(u"C:\\dev\\export\\daily\\KLF"));
    // The same program path gave nothing in the table above; only the new folder on disk makes the
    // difference.
    StrictPath folder(StrictPath::Directory);
    TavoToolbox::FindKLFFolderFrom(u"C:\\dev\\src\\build\\setup.exe", folder);
    EXPECT_EQ(std::u16string(folder.GetString()), u"C:\\dev\\export\\daily\\KLF\\");
}

}  // namespace
