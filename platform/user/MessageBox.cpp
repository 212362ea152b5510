/*
 * Answers a message box call without needing a user. The type selects the buttons and the default
 * one, an installed presenter may answer first, and otherwise the first fitting rule of the
 * answers script decides, or else the default button. Once the process has windows the box also
 * runs as a dialog, whose result replaces that answer only while boxes wait for the user. The
 * outcome is then appended as one escaped record line, while a presenter's answer returns before
 * anything is recorded. The presenter is shared between threads behind a lock, and the script is
 * read afresh for each box.
 */
#include "user/MessageBox.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>

#include "kernel/Utf.h"
#include "machine/Machine.h"
#include "user/MessageBoxWindow.h"
#include "windows.h"

namespace winplatform
{

namespace
{

struct ButtonName
{
    int id;
    const char* name;
};
// Used in both directions: NameOf writes these names into records and ParseAnswer reads them from
// scripts, so a name changed here changes both formats.
constexpr ButtonName kButtonNames[] = {
    {IDOK, "IDOK"},       {IDCANCEL, "IDCANCEL"},     {IDABORT, "IDABORT"},
    {IDRETRY, "IDRETRY"}, {IDIGNORE, "IDIGNORE"},     {IDYES, "IDYES"},
    {IDNO, "IDNO"},       {IDTRYAGAIN, "IDTRYAGAIN"}, {IDCONTINUE, "IDCONTINUE"},
    {IDCLOSE, "IDCLOSE"}, {IDHELP, "IDHELP"}};

const char* NameOf(int id)
{
    for (const ButtonName& button : kButtonNames)
    {
        if (button.id == id)
        {
            return button.name;
        }
    }
    return "?";
}

// Names must match exactly, case included. A number may have at most five digits, which keeps atoi
// far from overflow: "6" gives 6, "123456" gives nothing. Whether the number is a button of the
// box is left to the caller.
std::optional<int> ParseAnswer(std::string_view text)
{
    text = TrimmedRulePart(text);
    for (const ButtonName& button : kButtonNames)
    {
        if (text == button.name)
        {
            return button.id;
        }
    }
    if (!text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos && text.size() < 6)
    {
        return std::atoi(std::string(text).c_str());
    }
    return std::nullopt;
}

struct BoxKind
{
    const char* name;
    std::vector<int> buttons;
};

// The table is indexed by the type's low bits, so its order must follow the MB_ values: MB_YESNO
// is 4 and finds the fifth row. An index past the end, such as 7, gives null. The rows are static,
// so the pointer stays valid after the return.
const BoxKind* KindOf(UINT type)
{
    static const BoxKind kinds[] = {
        {"OK", {IDOK}},
        {"OKCANCEL", {IDOK, IDCANCEL}},
        {"ABORTRETRYIGNORE", {IDABORT, IDRETRY, IDIGNORE}},
        {"YESNOCANCEL", {IDYES, IDNO, IDCANCEL}},
        {"YESNO", {IDYES, IDNO}},
        {"RETRYCANCEL", {IDRETRY, IDCANCEL}},
        {"CANCELTRYCONTINUE", {IDCANCEL, IDTRYAGAIN, IDCONTINUE}},
    };
    const UINT index = type & MB_TYPEMASK;
    return index < std::size(kinds) ? &kinds[index] : nullptr;
}

const char* IconOf(UINT type)
{
    switch (type & MB_ICONMASK)
    {
        case MB_ICONHAND:
            return "error";
        case MB_ICONQUESTION:
            return "question";
        case MB_ICONEXCLAMATION:
            return "warning";
        case MB_ICONASTERISK:
            return "information";
        default:
            return "none";
    }
}

// Works byte by byte on UTF-8, which cannot split a character because the bytes of a multi-byte
// sequence are never ASCII. The backslash is doubled so that a typed "\t" stays distinct from a
// real tab.
std::string Escaped(std::u16string_view text)
{
    std::string result;
    for (const char c : ToUtf8(text))
    {
        switch (c)
        {
            case '\t':
                result += "\\t";
                break;
            case '\n':
                result += "\\n";
                break;
            case '\r':
                result += "\\r";
                break;
            case '\\':
                result += "\\\\";
                break;
            default:
                result += c;
        }
    }
    return result;
}

std::mutex g_presenterLock;
MessageBoxPresenter& Presenter()
{
    // Allocated once and never deleted, so a box shown while statics are being destroyed still
    // finds it.
    static auto* presenter = new MessageBoxPresenter;
    return *presenter;
}

}  // namespace

std::string ReadAnswersScript()
{
    const char* path = std::getenv("WINMACHINE_ANSWERS");
    if (!path || !*path)
    {
        return {};
    }
    // A file that cannot be opened yields no characters, so it reads the same as no script at all.
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// The result is a view into the caller's text and must not outlive it. The '\r' is dropped at the
// end only, where a CRLF line leaves it.
std::string_view TrimmedRulePart(std::string_view text)
{
    while (!text.empty() && (text.back() == ' ' || text.back() == '\r' || text.back() == '\t'))
    {
        text.remove_suffix(1);
    }
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
    {
        text.remove_prefix(1);
    }
    return text;
}

// Bytes outside a to z stay as they are, so UTF-8 sequences survive and the result does not depend
// on the locale.
std::string FoldedAscii(std::string_view text)
{
    std::string folded(text);
    for (char& c : folded)
    {
        if (c >= 'a' && c <= 'z')
        {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return folded;
}

std::optional<int> AnswerFromScript(std::string_view script, const MessageBoxRequest& request)
{
    const std::string caption = FoldedAscii(ToUtf8(request.caption));
    const std::string text = FoldedAscii(ToUtf8(request.text));
    while (!script.empty())
    {
        const size_t end = script.find('\n');
        std::string_view line = script.substr(0, end);
        // The rest is set before the line is examined, so each continue below moves on to the next
        // line and the loop ends after a last line without '\n'.
        script = end == std::string_view::npos ? std::string_view() : script.substr(end + 1);
        const size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string_view::npos || line[first] == '#')
        {
            continue;
        }
        // The answer follows the last '=', so patterns may hold '=' themselves.
        const size_t equals = line.rfind('=');
        const std::optional<int> answer =
            ParseAnswer(equals == std::string_view::npos ? line : line.substr(equals + 1));
        if (!answer)
        {
            continue;
        }
        if (equals != std::string_view::npos)
        {
            // The pattern is not trimmed, so blanks next to the '=' are part of what must occur.
            // An empty pattern, as in "=IDOK", is found in every text.
            const std::string pattern = FoldedAscii(line.substr(0, equals));
            if (caption.find(pattern) == std::string::npos && text.find(pattern) == std::string::npos)
            {
                continue;
            }
        }
        // A matching rule whose answer this box does not offer is passed over, and later rules
        // still get their chance.
        if (std::find(request.buttons.begin(), request.buttons.end(), *answer) != request.buttons.end())
        {
            return answer;
        }
    }
    return std::nullopt;
}

void SetMessageBoxPresenter(MessageBoxPresenter presenter)
{
    std::lock_guard guard(g_presenterLock);
    Presenter() = std::move(presenter);
}

}  // namespace winplatform

int WINAPI MessageBoxExW(HWND hWnd, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType, WORD)
{
    using namespace winplatform;
    // An unknown type fails here, before a presenter is asked or a record is written.
    const BoxKind* kind = KindOf(uType);
    if (!kind)
    {
        SetLastError(ERROR_INVALID_MSGBOX_STYLE);
        return 0;
    }
    MessageBoxRequest request;
    request.caption = lpCaption ? lpCaption : u"Error";  // Windows' caption when none is given
    request.text = lpText ? lpText : u"";
    request.type = uType;
    request.buttons = kind->buttons;
    // The default button is held in bits 8 to 11: MB_DEFBUTTON2 is 0x100 and gives index 1. An
    // index beyond the box's buttons falls back to the first, as MB_DEFBUTTON4 does in a box of
    // two.
    const size_t defaultIndex = (uType & MB_DEFMASK) >> 8;
    request.defaultButton = request.buttons[defaultIndex < request.buttons.size() ? defaultIndex : 0];

    MessageBoxPresenter presenter;
    {
        std::lock_guard guard(g_presenterLock);
        // Copied under the lock but called outside it: a presenter may run for long, or set a new
        // presenter, which would deadlock on this mutex.
        presenter = Presenter();
    }
    if (presenter)
    {
        if (const auto shown = presenter(hWnd, request))
        {
            return *shown;
        }
    }

    std::optional<int> answer;
    if (const std::string script = ReadAnswersScript(); !script.empty())
    {
        answer = AnswerFromScript(script, request);
    }
    int result = answer.value_or(request.defaultButton);
    const char* source = answer ? "script" : "default";
    // Once the process has windows, the box is one of them: its owner is disabled while it runs,
    // and it ends at once with the answer above unless boxes wait for the user.
    if (WindowManagerRuns())
    {
        const bool waitForUser = MessageBoxesWaitForUser();
        const int shown =
            RunMessageBoxWindow(hWnd, request, waitForUser ? std::nullopt : std::optional<int>(result));
        // A failed box returns -1 and keeps the script's or default answer, as does a box that did
        // not wait.
        if (shown > 0 && waitForUser)
        {
            result = shown;
            source = "user";
        }
    }
    // Written after the box has ended, so a held box shows up in the log only once it is answered.
    // The order of the fields is the record format.
    std::string line = std::to_string(::getpid());
    for (const std::string& field : {Escaped(request.caption), Escaped(request.text), std::string(kind->name),
                                     std::string(IconOf(uType)), std::string(NameOf(request.defaultButton)),
                                     std::string(NameOf(result)), std::string(source)})
    {
        line += '\t';
        line += field;
    }
    Machine::Current().AppendRecord("messagebox", line);
    return result;
}

int WINAPI MessageBoxW(HWND hWnd, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType)
{
    return MessageBoxExW(hWnd, lpText, lpCaption, uType, 0);
}
