/*
 * Checks how AfxParseCommandLine walks an argument array and hands the arguments to a
 * CCommandLineInfo. One test overrides the callback to record the raw calls, and the other lets
 * the framework's own class interpret them and looks at the members it filled in.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <afxwin.h>

namespace
{

struct Recorder : CCommandLineInfo
{
    struct Call
    {
        std::u16string param;
        BOOL flag;
        BOOL last;
    };
    std::vector<Call> calls;
    void ParseParam(const WCHAR* param, BOOL flag, BOOL last) override
    {
        calls.push_back({param, flag, last});
    }
};

}  // namespace

TEST(MfcCommandLineInfo, WalkRemovesOneSwitchCharacterAndMarksTheLast)
{
    // The count of 6 includes the program name in argv[0], which is not reported, so five calls
    // are expected.
    const WCHAR* argv[] = {u"setup.exe", u"/q", u"-acceptlicenses", u"yes", u"//x", u"spec.txt"};
    Recorder recorder;
    AfxParseCommandLine(recorder, 6, argv);
    ASSERT_EQ(recorder.calls.size(), 5u);
    // Only one switch character is stripped: //x arrives as /x with flag TRUE, while yes has none
    // and arrives unchanged with flag FALSE.
    const Recorder::Call expected[] = {
        {u"q", TRUE, FALSE},  {u"acceptlicenses", TRUE, FALSE}, {u"yes", FALSE, FALSE},
        {u"/x", TRUE, FALSE}, {u"spec.txt", FALSE, TRUE},
    };
    for (size_t i = 0; i < 5; ++i)
    {
        EXPECT_TRUE(recorder.calls[i].param == expected[i].param) << i;
        EXPECT_EQ(recorder.calls[i].flag, expected[i].flag) << i;
        EXPECT_EQ(recorder.calls[i].last, expected[i].last) << i;
    }

    Recorder none;
    AfxParseCommandLine(none, 1, argv);
    EXPECT_TRUE(none.calls.empty());
}

TEST(MfcCommandLineInfo, FrameworkDefaultsTakeTheFirstFileAndKnownSwitches)
{
    CCommandLineInfo info;
    const WCHAR* argv[] = {u"app", u"/Embedding", u"first.doc", u"second.doc"};
    AfxParseCommandLine(info, 4, argv);
    // The later second.doc does not replace the name already taken.
    EXPECT_TRUE(info.m_strFileName == u"first.doc");
    EXPECT_EQ(info.m_nShellCommand, CCommandLineInfo::FileOpen);
    EXPECT_TRUE(info.m_bRunEmbedded);
    EXPECT_FALSE(info.m_bShowSplash);
}
