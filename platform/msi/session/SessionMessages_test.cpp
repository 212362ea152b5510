// Messages to the external UI handlers and the log; the internal UI level.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "msi/session/SessionTestSupport.h"

using msitest::Handle;
using sessiontest::MsiSession;
using sessiontest::Narrow;
using sessiontest::Property;

namespace
{

// The test hands this to the handlers as their context. They note in it what they receive and take
// their answers from it. The text answer starts at 1 to differ from the 0 that ProcessMessage
// returns when no handler takes a message; the record answer starts at 0, which lets the message
// go on to the text handler.
struct Seen
{
    std::vector<std::string> texts;
    std::vector<std::string> records;
    int recordAnswer = 0;
    int textAnswer = 1;
};

// The kind of message is in the top byte, so the shift drops button and icon flags:
// INSTALLMESSAGE_INFO is noted as "4:" and an error with extra flags still as "1:".
int WINAPI TextHandler(LPVOID context, UINT type, LPCWSTR message)
{
    auto* seen = static_cast<Seen*>(context);
    seen->texts.push_back(std::to_string(type >> 24) + ":" + Narrow(message));
    return seen->textAnswer;
}

// The fields are noted as they arrive, with references unresolved. They must be read during the
// call, because ProcessMessage closes the record's handle as soon as the handler returns.
int WINAPI RecordHandler(LPVOID context, UINT type, MSIHANDLE record)
{
    auto* seen = static_cast<Seen*>(context);
    seen->records.push_back(std::to_string(type >> 24) + ":" + Narrow(msitest::Text(record, 0)) + "|" +
                            Narrow(msitest::Text(record, 1)));
    return seen->recordAnswer;
}

// Handlers are the process's: each test leaves none behind.
class MsiSessionMessages : public MsiSession
{
protected:
    // A null handler also clears its filter, and a null file name closes the log. The default
    // level is restored because the UI level test expects it as the previous value of its first
    // call.
    void TearDown() override
    {
        MsiSetExternalUIW(nullptr, 0, nullptr);
        MsiSetExternalUIRecord(nullptr, 0, nullptr, nullptr);
        MsiEnableLogW(0, nullptr, 0);
        MsiSetInternalUI(INSTALLUILEVEL_DEFAULT, nullptr);
    }

    // The caller owns the returned handle and must close it. Field 1 stays null, so the record
    // handler's notes end in "|" with nothing after it.
    static MSIHANDLE TextRecord(const std::u16string& text)
    {
        const MSIHANDLE record = MsiCreateRecord(1);
        MsiRecordSetStringW(record, 0, text.c_str());
        return record;
    }
};

}  // namespace

TEST_F(MsiSessionMessages, HandlersGetFormattedMessagesByTheirFilters)
{
    Handle session(OpenSample());
    Seen seen;
    EXPECT_EQ(MsiSetExternalUIW(&TextHandler, INSTALLLOGMODE_INFO | INSTALLLOGMODE_ERROR, &seen), nullptr);
    Handle info(TextRecord(u"value is [SAMPLEPROP]"));
    EXPECT_EQ(MsiProcessMessage(session, INSTALLMESSAGE_INFO, info), 1);
    EXPECT_EQ(MsiProcessMessage(session, INSTALLMESSAGE_WARNING, info), 0);  // filtered out
    // The type is 0x01000010. Shifted right by 24 it is 1, so the filter bit for errors still
    // matches despite the 0x10.
    EXPECT_EQ(MsiProcessMessage(session, INSTALLMESSAGE(INSTALLMESSAGE_ERROR | 0x10), info), 1);
    EXPECT_EQ(seen.texts, (std::vector<std::string>{"4:value is sample value", "1:value is sample value"}));

    // The record handler comes first; a non-zero answer ends the message there.
    PINSTALLUI_HANDLER_RECORD previous = &RecordHandler;
    EXPECT_EQ(MsiSetExternalUIRecord(&RecordHandler, INSTALLLOGMODE_INFO, &seen, &previous), ERROR_SUCCESS);
    // The variable was given a non-null value first, so null here proves that the call wrote to
    // it.
    EXPECT_EQ(previous, nullptr);
    seen.texts.clear();
    EXPECT_EQ(MsiProcessMessage(session, INSTALLMESSAGE_INFO, info), 1);  // record handler said 0
    seen.recordAnswer = 7;
    // The answer 7 is returned at once and the text handler is not called, which is why only the
    // message before this one is in the texts.
    EXPECT_EQ(MsiProcessMessage(session, INSTALLMESSAGE_INFO, info), 7);
    EXPECT_EQ(seen.records,
              (std::vector<std::string>{"4:value is [SAMPLEPROP]|", "4:value is [SAMPLEPROP]|"}));
    EXPECT_EQ(seen.texts, std::vector<std::string>{"4:value is sample value"});
    EXPECT_EQ(MsiSetExternalUIW(nullptr, 0, nullptr), &TextHandler);
}

TEST_F(MsiSessionMessages, BadCallsAnswerMinusOne)
{
    Handle session(OpenSample());
    Handle record(TextRecord(u"x"));
    Handle database(MsiGetActiveDatabase(session));
    EXPECT_EQ(MsiProcessMessage(database, INSTALLMESSAGE_INFO, record), -1);
    EXPECT_EQ(MsiProcessMessage(session, INSTALLMESSAGE_INFO, 0), -1);
    // The kind is 127, past the last one that has a filter bit, so it is refused before any
    // handler or log is considered.
    EXPECT_EQ(MsiProcessMessage(session, INSTALLMESSAGE(0x7F000000), record), -1);
}

// Covers the log from opening to closing: which kinds are written, how an error number becomes
// text, and which calls to MsiEnableLogW are refused.
TEST_F(MsiSessionMessages, LogGetsTheLinesOfItsModeAndErrorTexts)
{
    const testsupport::Package withErrors = Builder().WithQueries(
        Sample(), {"INSERT INTO `Error` (`Error`, `Message`) VALUES (25000, 'Missing [2] in [SAMPLEPROP]')"});
    Handle session(Open(withErrors));
    const auto logPath = Builder().Folder() / "session.log";
    const std::u16string logWindowsPath = testsupport::ZPath(logPath);
    // Without the append attribute the file starts empty and its lines are written as UTF-8.
    ASSERT_EQ(MsiEnableLogW(INSTALLLOGMODE_INFO | INSTALLLOGMODE_ERROR, logWindowsPath.c_str(), 0),
              ERROR_SUCCESS);
    Handle info(TextRecord(u"first [SAMPLEPROP]"));
    MsiProcessMessage(session, INSTALLMESSAGE_INFO, info);
    // Warnings are not in the log's mode, so this leaves no line.
    MsiProcessMessage(session, INSTALLMESSAGE_WARNING, info);
    Handle error(MsiCreateRecord(2));
    // An unset field 0 and an integer in field 1 make ProcessMessage look up the Error table. The
    // row's message becomes the template, so its "[2]" takes "core.txt" from field 2 of this
    // record.
    MsiRecordSetInteger(error, 1, 25000);
    MsiRecordSetStringW(error, 2, u"core.txt");
    MsiProcessMessage(session, INSTALLMESSAGE_ERROR, error);
    // Closes the file before it is read below.
    ASSERT_EQ(MsiEnableLogW(0, nullptr, 0), ERROR_SUCCESS);
    MsiProcessMessage(session, INSTALLMESSAGE_INFO, info);  // logging is off again

    std::ifstream file(logPath, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_EQ(text.str(), "first sample value\r\nMissing core.txt in sample value\r\n");

    // A missing file name is accepted only with mode 0, which switches logging off.
    EXPECT_EQ(MsiEnableLogW(INSTALLLOGMODE_INFO, nullptr, 0), static_cast<UINT>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(MsiEnableLogW(INSTALLLOGMODE_INFO, u"Q:\\no\\drive.log", 0),
              static_cast<UINT>(ERROR_INVALID_PARAMETER));
}

TEST_F(MsiSessionMessages, InternalUILevelReachesNewSessions)
{
    EXPECT_EQ(MsiSetInternalUI(INSTALLUILEVEL_NONE, nullptr), INSTALLUILEVEL_DEFAULT);
    // Opened after the level was changed, since the test is about sessions that start under the
    // new level.
    Handle quiet(OpenSample());
    EXPECT_EQ(Property(quiet, u"UILevel"), u"2");
    EXPECT_EQ(MsiSetInternalUI(INSTALLUILEVEL(0x0E), nullptr), INSTALLUILEVEL_NOCHANGE);  // not a level
    // INSTALLUILEVEL_NOCHANGE only asks for the current level. The answer NONE also shows that the
    // refused call before it changed nothing.
    EXPECT_EQ(MsiSetInternalUI(INSTALLUILEVEL_NOCHANGE, nullptr), INSTALLUILEVEL_NONE);
    EXPECT_EQ(MsiSetInternalUI(INSTALLUILEVEL_DEFAULT, nullptr), INSTALLUILEVEL_NONE);
    Handle normal(OpenSample());
    // The default level is shown to a session as full UI, whose value is 5.
    EXPECT_EQ(Property(normal, u"UILevel"), u"5");
}
