/*
 * Checks the probes against a simulated machine whose registry and system folder the tests fill
 * themselves, and starts real shell processes for the process runner. The .NET test reseeds the
 * registry for each case, so no case depends on the one before. The system tests call the
 * ProbeDetail forms directly to cover both native and WOW64 systems and both old and new Windows
 * versions on one machine. The tests that create a file or outlive a wait clean up after
 * themselves.
 */
#include "toolbox/SystemProbes.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "kernel/Utf.h"
#include "registry/RegistrySeed.h"
#include "testsupport/TempDir.h"
#include "toolbox/Utilities.h"

namespace
{

using namespace TavoToolbox;

// UTF-8 text lets a failed comparison print readable strings.
std::string Narrow(const std::u16string& text)
{
    return winplatform::ToUtf8(text);
}

// The .NET keys as a 32-bit program sees them: the machine holds only what the .reg text gives.
void SeedDotNet(const std::string& keys)
{
    // The leading minus deletes the whole .NET tree before the new keys are added, so values of an
    // earlier case cannot leak into the next.
    winplatform::SeedRegistry("[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\NET Framework Setup]\n" + keys,
                              true);
}

TEST(ToolboxProbeDotNet, AnswersFollowTheSeededMachine)
{
    // The bracket is left open on purpose: each case completes the key name and closes it.
    const std::string ndp = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\NET Framework Setup\\NDP\\";
    const struct
    {
        const char* name;
        std::string keys;
        bool v20, v35, v40, v451, v452;
    } cases[] = {
        {"nothing", "", false, false, false, false, false},
        {"2.0", ndp + "v2.0.50727]\n\"Install\"=dword:00000001\n", true, false, false, false, false},
        {"3.5 as text", ndp + "v3.5]\n\"Install\"=\"1\"\n", false, false, false, false, false},
        {"3.5 off", ndp + "v3.5]\n\"Install\"=dword:00000000\n", false, false, false, false, false},
        {"3.5", ndp + "v3.5]\n\"Install\"=dword:00000001\n", false, true, false, false, false},
        {"4.0", ndp + "v4\\Full]\n\"Install\"=dword:00000001\n", false, false, true, false, false},
        {"4.5.1", ndp + "v4\\Full]\n\"Install\"=dword:00000001\n\"Release\"=dword:0005c733\n", false, false,
         true, true, false},
        {"4.5.2", ndp + "v4\\Full]\n\"Install\"=dword:00000001\n\"Release\"=dword:0005cbf5\n", false, false,
         true, true, true},
        {"release as text", ndp + "v4\\Full]\n\"Install\"=dword:00000001\n\"Release\"=\"400000\"\n", false,
         false, true, false, false},
        {"release without install", ndp + "v4\\Full]\n\"Release\"=dword:0005cbf5\n", false, false, false,
         false, false},
        {"client profile only", ndp + "v4\\Client]\n\"Install\"=dword:00000001\n", false, false, false, false,
         false},
    };
    // The hexadecimal releases are the exact limits: 0005c733 is 378675 and 0005cbf5 is 379893, so
    // a comparison with > instead of >= would fail here.
    for (const auto& c : cases)
    {
        SeedDotNet(c.keys);
        EXPECT_EQ(IsDotNet20Installed(), c.v20) << c.name;
        EXPECT_EQ(IsDotNet35Installed(), c.v35) << c.name;
        EXPECT_EQ(IsDotNet40Installed(), c.v40) << c.name;
        EXPECT_EQ(IsDotNet451Installed(), c.v451) << c.name;
        EXPECT_EQ(IsDotNet452Installed(), c.v452) << c.name;
    }
    // The general probe takes any subkey: a seeded one answers true and the absent v9 answers
    // false.
    SeedDotNet(ndp + "v4\\Full]\n\"Install\"=dword:00000001\n");
    EXPECT_TRUE(IsDotNetInstalled(u"SOFTWARE\\Microsoft\\NET Framework Setup\\NDP\\v4\\Full"));
    EXPECT_FALSE(IsDotNetInstalled(u"SOFTWARE\\Microsoft\\NET Framework Setup\\NDP\\v9"));
}

TEST(ToolboxProbeSystem, NetFx3CommandReachesTheNativeSystemDirectory)
{
    const std::u16string tail = u"\\dism.exe /online /enable-feature /featurename:NetFX3 /NoRestart";
    WCHAR system[MAX_PATH + 1] = {};
    ASSERT_GT(GetSystemDirectoryW(system, MAX_PATH), 0u);
    WCHAR windows[MAX_PATH + 1] = {};
    ASSERT_GT(GetWindowsDirectoryW(windows, MAX_PATH), 0u);

    EXPECT_EQ(Narrow(ProbeDetail::NetFx3EnableCommandFor(false)), Narrow(system + tail));
    // Only the folder differs under WOW64; the arguments after it must stay the same.
    EXPECT_EQ(Narrow(ProbeDetail::NetFx3EnableCommandFor(true)), Narrow(windows + (u"\\Sysnative" + tail)));
    EXPECT_EQ(GetNetFx3EnableCommand(), ProbeDetail::NetFx3EnableCommandFor(IsWow64()));
    // The default machine is 64-bit and this program a 32-bit one there: the WOW64 test binds
    // kernel32's IsWow64Process by name, which the layer's built-in kernel32 answers.
    EXPECT_TRUE(IsWow64());
    EXPECT_EQ(Narrow(GetNetFx3EnableCommand()),
              "C:\\Windows\\Sysnative\\dism.exe /online /enable-feature /featurename:NetFX3 /NoRestart");
}

TEST(ToolboxProbeSystem, ImagingComponentOnOlderSystemsIsAFileOfTheSystemDirectory)
{
    EXPECT_TRUE(IsWicPresent());
    EXPECT_TRUE(ProbeDetail::IsWicPresentFor(600));
    // This must run before the file is created below, because an old system without the file is
    // the only case that answers false.
    EXPECT_FALSE(ProbeDetail::IsWicPresentFor(501));

    WCHAR system[MAX_PATH + 1] = {};
    ASSERT_GT(GetSystemDirectoryW(system, MAX_PATH), 0u);
    // The name differs in case from the one the probe asks for, so the test also relies on file
    // lookup ignoring case.
    const std::u16string file = std::u16string(system) + u"\\WindowsCodecs.dll";
    const HANDLE created = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(created, INVALID_HANDLE_VALUE) << GetLastError();
    CloseHandle(created);
    EXPECT_TRUE(ProbeDetail::IsWicPresentFor(501));
    // Removes the file so that the system directory is left as it was found.
    DeleteFileW(file.c_str());
}

TEST(ToolboxProbeProcess, RunsWaitsAndReports)
{
    // Both start at 99 so that a result the function forgot to write would show.
    DWORD error = 99;
    DWORD code = 99;
    EXPECT_TRUE(RunProcessAndWait(u"sh -c \"exit 7\"", error, code, true, INFINITE));
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(code, 7u);

    EXPECT_TRUE(RunProcessAndWait(u"sh -c \"exit 0\"", error, code, false, INFINITE));
    EXPECT_EQ(code, 0u);

    // 3 is ERROR_PATH_NOT_FOUND, because the folder itself is missing; the bare name below gives
    // 2, ERROR_FILE_NOT_FOUND.
    EXPECT_FALSE(RunProcessAndWait(u"C:\\nowhere\\missing-tool.exe /x", error, code, true, INFINITE));
    EXPECT_EQ(error, 3u);
    EXPECT_FALSE(RunProcessAndWait(u"missing-tool-zt.exe /x", error, code, true, INFINITE));
    EXPECT_EQ(error, 2u);
    // The exit code is cleared before the start is tried, so a failed start reports 0.
    EXPECT_EQ(code, 0u);

    EXPECT_FALSE(RunProcessAndWait(nullptr, error, code, true, INFINITE));
    EXPECT_EQ(error, static_cast<DWORD>(-1));

    // A process that outlives the wait: still active. It tells its id and lets go of the test's
    // output, so that it is ended here and nothing waits for it.
    const testsupport::TempDir folder("probe");
    const std::string pidFile = (folder.Path() / "pid").string();
    // The shell writes its own id and then replaces itself with sleep through exec, so the id in
    // the file is that of the sleeping process. Sleeping for 2 seconds against a wait of 100
    // milliseconds makes the timeout certain to come first.
    EXPECT_TRUE(RunProcessAndWait(
        winplatform::FromUtf8("sh -c \"echo $$ > " + pidFile + "; exec sleep 2 </dev/null >/dev/null 2>&1\"")
            .c_str(),
        error, code, true, 100));
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(code, 259u);
    pid_t sleeper = 0;
    // Reading fails until the file holds a number, so the loop retries up to 500 times at 10
    // milliseconds, about 5 seconds in all.
    for (int tries = 0; tries < 500 && !(std::ifstream(pidFile) >> sleeper); ++tries)
    {
        ::usleep(10000);  // a loaded machine may start the shell late
    }
    ASSERT_GT(sleeper, 0);
    ::kill(sleeper, SIGKILL);

    // A command line longer than the 520-character buffer reaches the child whole.
    const std::u16string word(600, u'x');
    // The second sh fills $0, which makes the long word $1; the shell exits with 0 only when it
    // counts all 600 characters.
    EXPECT_TRUE(
        RunProcessAndWait((u"sh -c \"test ${#1} -eq 600\" sh " + word).c_str(), error, code, true, INFINITE));
    EXPECT_EQ(code, 0u);
}

}  // namespace
