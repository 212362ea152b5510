/*
 * Tests the run-time binding of functions and the way modules of one process share the toolbox's
 * output. The first test follows a missing export through the quiet lookup, the raising lookup and
 * a lookup under a deferred error. The others load plugin libraries and call their exports, to
 * check that program and plugin write to one channel, that a log outlives the plugin that opened
 * it, and that a module without the toolbox's texts complains once.
 */
#include "toolbox/DynamicFunc.h"

#include "toolbox/ToolboxTestSupport.h"

#include <chrono>
#include <thread>

namespace
{

using namespace TavoToolbox;
using toolboxtest::Narrow;

class ToolboxDynamicFunc : public toolboxtest::ChannelTest
{
};

// Counts overlapping matches too, since the search resumes one character after the last hit: "aa"
// is found twice in "aaa".
size_t Count(const std::u16string& text, const std::u16string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::u16string::npos; at = text.find(part, at + 1))
    {
        ++count;
    }
    return count;
}

TEST_F(ToolboxDynamicFunc, MissingFunctionIsLookedUpOnceAndGetRaises)
{
    const auto log = OpenLog();
    DynamicLib kernel32(u"kernel32.dll");
    DynamicFunc<int> missing(&kernel32, "NoSuchExportAnywhere");
    EXPECT_FALSE(missing.IsAvailable());
    // Answered from the stored missing mark, without a second lookup or log line.
    EXPECT_FALSE(missing.IsAvailable());
    try
    {
        // Get does not accept the stored missing mark as an answer: it looks the function up
        // again, this time raising.
        missing.Get();
        ADD_FAILURE() << "no error raised";
    }
    catch (const TavoOutput::PrivateException&)
    {
        EXPECT_EQ(GetCurrentError().code, -12);
    }
    const std::u16string text = CloseAndRead(log);
    const std::u16string line =
        u"TavoToolbox: Dynamic library function NoSuchExportAnywhere was not loaded from library "
        u"kernel32.dll.";
    // One line from the single quiet lookup, one in the report of Get's raise.
    EXPECT_EQ(Count(text, line), 2u) << Narrow(text);

    // With an error deferred the raise returns; Get then answers null, never the missing mark.
    try
    {
        RaiseError(ErrorCodes::BadData);
    }
    catch (const TavoOutput::PrivateException&)
    {
        // Deferring inside the handler marks the error before the exception dies, so its
        // destructor writes no report and the error stays current for the calls below.
        EXPECT_EQ(DeferCurrentException(), -33);
    }
    // The -12 raise inside Get finds -33 still current, so it only adds details to that error and
    // returns.
    EXPECT_EQ(missing.Get(), nullptr);
    EXPECT_EQ(missing.As<int()>(), nullptr);
    // Throwing the deferred error again ends the deferral; its report is written when this
    // exception is destroyed.
    EXPECT_THROW(RethrowDeferredError(), TavoOutput::PrivateException);

    DynamicFunc<int> present(&kernel32, "GetModuleFileNameW");
    EXPECT_TRUE(present.IsAvailable());
    EXPECT_NE(present.Get(), nullptr);
    DynamicSdkFunc<int> wide(&kernel32, "PathIsUNC");
    // Only the name is checked; constructing the object looks nothing up.
    EXPECT_STREQ(wide.GetName(), "PathIsUNCW");

    DynamicLib absent(u"nosuchlibrary.dll");
    try
    {
        absent.Load(nullptr);
        ADD_FAILURE() << "no error raised";
    }
    catch (const TavoOutput::PrivateException&)
    {
        EXPECT_EQ(GetCurrentError().code, -12);
    }
}

TEST_F(ToolboxDynamicFunc, ModulesOfTheProcessShareOneChannel)
{
    TavoOutput* mine = TavoOutput::GetOutputData();
    const auto log = OpenLog();
    AddToDebugLog(u"program");
    const HMODULE plugin = LoadLibraryW(u"tbplugin.dll");
    ASSERT_NE(plugin, nullptr);
    using LogFn = void(const WCHAR*);
    using ChannelFn = void*();
    auto* pluginLog =
        reinterpret_cast<LogFn*>(reinterpret_cast<void (*)()>(GetProcAddress(plugin, "ToolboxPluginLog")));
    auto* pluginChannel = reinterpret_cast<ChannelFn*>(
        reinterpret_cast<void (*)()>(GetProcAddress(plugin, "ToolboxPluginChannel")));
    ASSERT_NE(pluginLog, nullptr);
    ASSERT_NE(pluginChannel, nullptr);
    // The same address in both modules shows one shared object, not two with equal content.
    EXPECT_EQ(pluginChannel(), static_cast<void*>(mine));
    pluginLog(u"hello");
    AddToDebugLog(u"program again");
    // The plugin's line stands between the program's two, so both modules write to one log in call
    // order.
    EXPECT_EQ(CloseAndRead(log), u"program\r\nplugin: hello\r\nprogram again\r\n");

    // Both modules export the channel; the search visits them in ascending handle order.
    ModuleSearch search;
    std::vector<HMODULE> found;
    while (search.FindNext("ZT_TavoToolbox_TavoOutput_GetSharedGlobalData"))
    {
        found.push_back(search.GetHandle());
    }
    ASSERT_GE(found.size(), 2u);
    EXPECT_TRUE(std::is_sorted(found.begin(), found.end()));
    EXPECT_NE(std::find(found.begin(), found.end(), plugin), found.end());
    // The search stays on its last match, so a further call finds nothing beyond it.
    EXPECT_FALSE(search.FindNext("ZT_TavoToolbox_TavoOutput_GetSharedGlobalData"));
}

// A log opened by another module is guarded by the channel's own module: the idle flush still
// happens after that module is gone.
TEST_F(ToolboxDynamicFunc, ALogOpenedByAnotherModuleOutlivesIt)
{
    const std::filesystem::path log = m_dir.Path() / "plugin.log";
    const HMODULE plugin = LoadLibraryW(u"tbplugin.dll");
    ASSERT_NE(plugin, nullptr);
    using OpenFn = void(const WCHAR*);
    auto* openLog = reinterpret_cast<OpenFn*>(
        reinterpret_cast<void (*)()>(GetProcAddress(plugin, "ToolboxPluginOpenLog")));
    ASSERT_NE(openLog, nullptr);
    openLog(winplatform::WindowsPathFor(log).c_str());
    // The plugin goes before anything is written, so the line below must reach the file without
    // its code.
    FreeLibrary(plugin);
    AddToDebugLog(u"after the plugin");
    std::u16string text;
    // Waits at most 100 times 50 ms, five seconds, and stops at the first text. The log is still
    // open here, so the text must arrive without the help of a close.
    for (int i = 0; i < 100 && text.empty(); ++i)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        text = toolboxtest::ReadLog(log);
    }
    EXPECT_EQ(text, u"after the plugin\r\n");
    EXPECT_EQ(CloseAndRead(log), u"after the plugin\r\n");
}

TEST_F(ToolboxDynamicFunc, AModuleWithoutTheTextsSaysSoOnce)
{
    const HMODULE plugin = LoadLibraryW(u"tbpluginnores.dll");
    ASSERT_NE(plugin, nullptr);
    using CheckFn = bool();
    auto* hasTexts = reinterpret_cast<CheckFn*>(
        reinterpret_cast<void (*)()>(GetProcAddress(plugin, "ToolboxPluginHasTexts")));
    ASSERT_NE(hasTexts, nullptr);
    // The capture spans both calls, so a repeated message would show up in it.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(hasTexts());
    EXPECT_FALSE(hasTexts());
    const std::string console = testing::internal::GetCapturedStdout();
    EXPECT_NE(console.find("missing TavoToolbox resources! Project for DLL needs TavoToolbox.rc"),
              std::string::npos)
        << console;
    // The inner find gives the first match and the outer one starts a character later; npos means
    // that the message was printed only once.
    EXPECT_EQ(
        console.find("missing TavoToolbox resources", console.find("missing TavoToolbox resources") + 1),
        std::string::npos);
    // This module's own texts are unaffected.
    EXPECT_TRUE(CheckToolboxResources());
}

}  // namespace
