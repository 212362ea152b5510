/*
 * Tests the notification client against small libraries that take their answers from an ini file
 * and write each call to a log, both in the library's folder. A helper builds such a folder, and a
 * test then loads the library from it, makes calls, and compares the answers and the log text. The
 * bindings and the BSTR code page belong to the process, so the fixture resets them after each
 * test. The cases cover reuse of a table, failed loads, the default search, a whole check from
 * open to close, and a library that lacks one function.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "kernel/Utf.h"
#include "notifications/NotificationClient.h"
#include "testsupport/FileBytes.h"
#include "testsupport/TempDir.h"
#include "testsupport/packages/PackageBuilder.h"
#include "toolbox/BstrText.h"
#include "toolbox/ToolboxTestSupport.h"

namespace fs = std::filesystem;

namespace
{

// A folder holding the stand-ins (links to the built files) and their ini files.
struct LibraryFolder
{
    // By default both libraries are present. A null `tidings` or a false `heraldpost` leaves that
    // one out, and another path puts a different build under the name tidings.dll, the name the
    // client asks for.
    explicit LibraryFolder(const char* tidings = TIDINGS_DLL, bool heraldpost = true)
    {
        if (heraldpost)
        {
            fs::create_symlink(HERALDPOST_DLL, dir.Path() / "heraldpost.dll");
        }
        if (tidings != nullptr)
        {
            fs::create_symlink(tidings, dir.Path() / "tidings.dll");
        }
    }
    std::u16string Windows() const { return testsupport::ZPath(dir.Path()); }
    // Writes the answers for one library, named without its extension: "tidings" gives tidings.ini
    // beside tidings.dll.
    void Ini(const char* library, const std::string& text) const
    {
        std::ofstream(dir.Path() / (std::string(library) + ".ini")) << text;
    }
    // The calls the library received, one per line with their arguments. A library that got no
    // call reads as an empty text.
    std::string Log(const char* library) const
    {
        return testsupport::ReadFileBytes(dir.Path() / (std::string(library) + ".log"));
    }

    testsupport::TempDir dir{"phonehome"};
};

class NotificationClient : public toolboxtest::ChannelTest
{
protected:
    // Without the unloads, the next test could be handed a table bound to this test's folder. The
    // code page is put back as well, since the open calls change it for the whole process.
    void TearDown() override
    {
        UnloadHeraldpostFunctions();
        UnloadTidingsFunctions();
        TavoToolbox::BstrCodePage = CP_THREAD_ACP;
        ChannelTest::TearDown();
    }
};

}  // namespace

TEST_F(NotificationClient, OneTablePerFolderWhateverItsCase)
{
    LibraryFolder first;
    // Another file: the system keeps one module per file, whichever folder names it.
    LibraryFolder second(TIDINGS_PARTIAL_DLL);
    bool ok = false;
    TidingsFunctions* table = LoadTidingsFunctions(first.Windows().c_str(), ok);
    ASSERT_NE(table, nullptr);
    EXPECT_TRUE(ok);
    std::u16string upper = first.Windows();
    for (char16_t& c : upper)
    {
        // Changes only the letter case of the path, so the client has to recognise the folder by a
        // comparison that ignores case.
        c = static_cast<char16_t>(towupper(c));
    }
    EXPECT_EQ(LoadTidingsFunctions(upper.c_str(), ok), table);
    EXPECT_TRUE(ok);
    EXPECT_EQ(IsTidingsLoaded(), table);

    // Replaces the first folder's table, so `table` must not be used from here on.
    TidingsFunctions* other = LoadTidingsFunctions(second.Windows().c_str(), ok);
    ASSERT_NE(other, nullptr);
    DWORD handle = 0;
    EXPECT_EQ(
        other->WsPhoneHomeOpen2Call(u"KLF", u"1.0", u"{G}", 101, u"TAVOINSTALLER", u"1.0", 1033, 0, handle),
        0);
    // The call shows up in the second folder's log and the first stays empty, which proves the new
    // table is bound to the new library and not just a new object.
    EXPECT_NE(second.Log("tidings").find("WsPhoneHomeOpen2("), std::string::npos);
    EXPECT_EQ(first.Log("tidings"), "");
}

// A folder without the library: null each time, never the table of the folder loaded before.
TEST_F(NotificationClient, AFailedLoadAnswersNullEachTime)
{
    LibraryFolder loaded;
    // No library at all in this folder, so each load from it must fail.
    LibraryFolder empty(nullptr, false);
    bool ok = false;
    ASSERT_NE(LoadHeraldpostFunctions(loaded.Windows().c_str(), ok), nullptr);
    // The second attempt is the important one. Had the first stored the folder's name despite
    // failing, this one would match it and return the table loaded from the other folder.
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        EXPECT_EQ(LoadHeraldpostFunctions(empty.Windows().c_str(), ok), nullptr) << attempt;
        EXPECT_FALSE(ok);
    }
    EXPECT_EQ(LoadTidingsFunctions(empty.Windows().c_str(), ok), nullptr);
    EXPECT_FALSE(ok);
}

// Elevated, the installer must not pick up a library someone left in the current folder.
TEST_F(NotificationClient, AnEmptyFolderNeverSearchesTheCurrentOne)
{
    // Holds both libraries, so a search of the current folder would find them and the loads below
    // would succeed.
    LibraryFolder current;
    WCHAR before[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, before);
    ASSERT_TRUE(SetCurrentDirectoryW(current.Windows().c_str()));
    // Starts as true, so the false seen later must have been set by the load.
    bool ok = true;
    EXPECT_EQ(LoadTidingsFunctions(u"", ok), nullptr);
    EXPECT_FALSE(ok);
    // A null folder has to behave like an empty one.
    EXPECT_EQ(LoadHeraldpostFunctions(nullptr, ok), nullptr);
    // The current folder belongs to the process, so it is put back for the tests that follow.
    SetCurrentDirectoryW(before);
}

// The calls of a check, in its order, arrive with their arguments; the answers come back.
TEST_F(NotificationClient, CallsArriveWithTheirArgumentsAndAnswersComeBack)
{
    LibraryFolder folder;
    // A list under [Status] is used up call by call: the first check answers 1, the second 0. A
    // function without an entry, such as PingServer here, answers 0.
    folder.Ini("heraldpost",
               "[Status]\nWsCheckPhoneHomeUpdate=1,0\nWsStartPhoneHomeUpdate=1\n"
               "[Answers]\nHandle=77\nErrorMessage=Server busy\n");
    // The product and distribution sections carry the name, version and languages in their titles,
    // so an answer is found only if those arguments arrive intact. NotText makes the title of
    // message 13 come back as something other than a BSTR.
    folder.Ini("tidings",
               "[Status]\nStartGetNotifications=1\nCheckGetNotifications=1,0\nPingServer=3\n"
               "[Answers]\nHandle=9\n"
               "[Product Sample Core 1.2.3]\nMessages=12,13\n"
               "[Distribution {D1} 1.0.0.0 1033,1041]\nMessages=14\n"
               "[Message 12]\nTitle=Update available\nBody=Grüße ✓\nUrl=https://example.invalid/12\n"
               "Severity=2\n"
               "[Message 13]\nTitle=Odd\nNotText=Title\n");
    bool ok = false;
    HeraldpostFunctions* herald = LoadHeraldpostFunctions(folder.Windows().c_str(), ok);
    ASSERT_NE(herald, nullptr);
    DWORD handle = 0;
    EXPECT_EQ(herald->WsOpen2Call(u"KLF", u"3.1.0.7", u"TAVOINSTALLER", u"3.1.0.7", 1041, 4, handle), 0);
    EXPECT_EQ(handle, 77u);
    // Language 1041 is Japanese, whose ANSI code page is 932.
    EXPECT_EQ(TavoToolbox::BstrCodePage.load(), 932u);
    EXPECT_EQ(herald->PingServerCall(handle, 30000), 0);
    EXPECT_EQ(herald->WsStartPhoneHomeUpdateCall(handle), 1);
    // The first check is still in progress and the second has finished, as a caller that polls
    // would see it.
    EXPECT_EQ(herald->WsCheckPhoneHomeUpdateCall(handle), 1);
    EXPECT_EQ(herald->WsCheckPhoneHomeUpdateCall(handle), 0);
    std::u16string path;
    EXPECT_EQ(herald->WsGetPathToDllCall(handle, path), 0);
    EXPECT_EQ(path, folder.Windows());
    std::u16string message;
    EXPECT_EQ(herald->WsGetErrorMessageCall(handle, 1041, message), 0);
    EXPECT_EQ(message, u"Server busy");
    EXPECT_EQ(herald->WsCancelPhoneHomeUpdateCall(handle), 0);
    EXPECT_EQ(herald->WsCloseCall(handle), 0);
    // The log fixes both the order of the calls and the order of their arguments. Handle 77 in the
    // later lines shows that the value from the open is the one passed on.
    EXPECT_EQ(folder.Log("heraldpost"),
              "WsOpen2(KLF, 3.1.0.7, TAVOINSTALLER, 3.1.0.7, 1041, 4)\n"
              "PingServer(77, 30000)\n"
              "WsStartPhoneHomeUpdate(77)\n"
              "WsCheckPhoneHomeUpdate(77)\n"
              "WsCheckPhoneHomeUpdate(77)\n"
              "WsGetPathToDll(77)\n"
              "WsGetErrorMessage(77, 1041)\n"
              "WsCancelPhoneHomeUpdate(77)\n"
              "WsClose(77)\n");

    // Loads the second library from the path the first one answered, as a real check does.
    TidingsFunctions* tidings = LoadTidingsFunctions(path.c_str(), ok);
    ASSERT_NE(tidings, nullptr);
    EXPECT_EQ(tidings->WsPhoneHomeOpen2Call(u"KLF", u"3.1.0.7", u"{D1}", 101, u"TAVOINSTALLER", u"3.1.0.7",
                                            1033, 0, handle),
              0);
    EXPECT_EQ(handle, 9u);
    // The second open used 1033, US English, so the page moves from 932 to 1252 although the first
    // library is still loaded.
    EXPECT_EQ(TavoToolbox::BstrCodePage.load(), 1252u);
    // 3 is ServerUnreachable: a failure status reaches the caller as a plain return value.
    EXPECT_EQ(tidings->PingServerCall(handle, 30000), 3);
    EXPECT_EQ(tidings->SetInstallingProductCall(handle, u"Sample Core", u"1.2.3"), 0);
    EXPECT_EQ(tidings->SetInstallingDistributionCall(handle, u"{D1}", u"1.0.0.0", u"1033,1041"), 0);
    EXPECT_EQ(tidings->StartGetNotificationsCall(handle), 1);
    EXPECT_EQ(tidings->CheckGetNotificationsCall(handle), 1);
    EXPECT_EQ(tidings->CheckGetNotificationsCall(handle), 0);
    // Starts at -1, which no count can be, so an untouched variable would be noticed.
    LONG count = -1;
    EXPECT_EQ(tidings->GetProductMessageCountCall(handle, u"Sample Core", u"1.2.3", count), 0);
    EXPECT_EQ(count, 2);
    std::u16string id;
    // Index 1 is the second of the messages 12 and 13, as counting starts at 0.
    EXPECT_EQ(tidings->GetProductMessageIdCall(handle, u"Sample Core", u"1.2.3", 1, id), 0);
    EXPECT_EQ(id, u"13");
    EXPECT_EQ(tidings->GetDistributionMessageCountCall(handle, u"{D1}", u"1.0.0.0", u"1033,1041", count), 0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(tidings->GetDistributionMessageIdCall(handle, u"{D1}", u"1.0.0.0", u"1033,1041", 0, id), 0);
    EXPECT_EQ(id, u"14");
    std::u16string text;
    EXPECT_EQ(tidings->GetMessageTitleCall(handle, u"12", text), 0);
    EXPECT_EQ(text, u"Update available");
    EXPECT_EQ(tidings->GetMessageBodyCall(handle, u"12", text), 0);
    // The check mark doesn't exist in code page 1252, so it would be lost if the text passed
    // through that page on its way.
    EXPECT_EQ(text, u"Grüße ✓");
    EXPECT_EQ(tidings->GetMessageUrlCall(handle, u"12", text), 0);
    EXPECT_EQ(text, u"https://example.invalid/12");
    LONG severity = -1;
    EXPECT_EQ(tidings->GetMessageSeverityCall(handle, u"12", severity), 0);
    EXPECT_EQ(severity, 2);
    // The old text must go: the call succeeds with status 0, but its value is no BSTR, so the
    // result is empty and not "stale".
    text = u"stale";
    EXPECT_EQ(tidings->GetMessageTitleCall(handle, u"13", text), 0);  // not a BSTR: empty
    EXPECT_EQ(text, u"");
    EXPECT_EQ(tidings->CancelGetNotificationsCall(handle), 0);
    EXPECT_EQ(tidings->WsPhoneHomeCloseCall(handle), 0);
    // Out values don't appear in the log, only what was passed in. The handle is 9 throughout, the
    // one from this library's own open and not the 77 of the other.
    EXPECT_EQ(folder.Log("tidings"),
              "WsPhoneHomeOpen2(KLF, 3.1.0.7, {D1}, 101, TAVOINSTALLER, 3.1.0.7, 1033, 0)\n"
              "PingServer(9, 30000)\n"
              "SetInstallingProduct(9, Sample Core, 1.2.3)\n"
              "SetInstallingDistribution(9, {D1}, 1.0.0.0, 1033,1041)\n"
              "StartGetNotifications(9)\n"
              "CheckGetNotifications(9)\n"
              "CheckGetNotifications(9)\n"
              "GetProductMessageCount(9, Sample Core, 1.2.3)\n"
              "GetProductMessageId(9, Sample Core, 1.2.3, 1)\n"
              "GetDistributionMessageCount(9, {D1}, 1.0.0.0, 1033,1041)\n"
              "GetDistributionMessageId(9, {D1}, 1.0.0.0, 1033,1041, 0)\n"
              "GetMessageTitle(9, 12)\n"
              "GetMessageBody(9, 12)\n"
              "GetMessageUrl(9, 12)\n"
              "GetMessageSeverity(9, 12)\n"
              "GetMessageTitle(9, 13)\n"
              "CancelGetNotifications(9)\n"
              "WsPhoneHomeClose(9)\n");
}

// An older library without GetMessageUrl fails at that call only, with the toolbox's -12.
TEST_F(NotificationClient, AMissingFunctionFailsAtItsFirstCallOnly)
{
    LibraryFolder folder(TIDINGS_PARTIAL_DLL);
    // The ini does hold a URL for message 5, so the failure below can come only from the missing
    // function and not from missing data.
    folder.Ini("tidings", "[Message 5]\nTitle=Five\nUrl=https://example.invalid/5\n");
    bool ok = false;
    TidingsFunctions* tidings = LoadTidingsFunctions(folder.Windows().c_str(), ok);
    ASSERT_NE(tidings, nullptr);
    EXPECT_TRUE(ok);
    std::u16string text;
    EXPECT_EQ(tidings->GetMessageTitleCall(0, u"5", text), 0);
    EXPECT_EQ(text, u"Five");
    // The error arrives as an exception, so there is no status to compare; the helper runs the
    // call and gives back the code it raised.
    EXPECT_EQ(toolboxtest::CodeOf([&] { tidings->GetMessageUrlCall(0, u"5", text); }), -12);
    LONG severity = -1;
    // A call after the failure still works, so one missing function doesn't spoil the table. The
    // ini gives no severity, and the -1 is replaced by 0.
    EXPECT_EQ(tidings->GetMessageSeverityCall(0, u"5", severity), 0);
    EXPECT_EQ(severity, 0);
    // No line for GetMessageUrl: that call never reached the library.
    EXPECT_EQ(folder.Log("tidings"), "GetMessageTitle(0, 5)\nGetMessageSeverity(0, 5)\n");
}
