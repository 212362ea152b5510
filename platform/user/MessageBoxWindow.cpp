/*
 * Runs a message box as a modal dialog built in memory. RunMessageBoxWindow sizes the box from its
 * text and buttons, writes a dialog template and blocks in the dialog loop until BoxProcedure ends
 * the box with a button id. With an answer given, the procedure posts that answer to itself while
 * initialising; otherwise it waits for a command from a button or the keyboard. The wait flag is
 * only stored here: the caller reads it and decides whether to pass an answer.
 */
#include "user/MessageBoxWindow.h"

#include <algorithm>
#include <atomic>
#include <vector>

#include "user/DialogTemplateWriter.h"
#include "user/Window.h"

namespace winplatform
{

namespace
{

// Atomic because the thread that sets it need not be one that shows boxes.
std::atomic<bool> g_waitForUser{false};

// The private message that answers a box: wParam the button.
constexpr UINT kAnswerBox = WM_USER + 0x7F00;

// The '&' marks the letter that serves as the button's keyboard shortcut and is not shown as text.
const char16_t* ButtonText(int id)
{
    switch (id)
    {
        case IDOK:
            return u"OK";
        case IDCANCEL:
            return u"Cancel";
        case IDABORT:
            return u"&Abort";
        case IDRETRY:
            return u"&Retry";
        case IDIGNORE:
            return u"&Ignore";
        case IDYES:
            return u"&Yes";
        case IDNO:
            return u"&No";
        case IDTRYAGAIN:
            return u"&Try Again";
        case IDCONTINUE:
            return u"&Continue";
        default:
            return u"";
    }
}

// Lives in RunMessageBoxWindow's stack frame. That is enough because the modal call returns only
// after the dialog has ended.
struct BoxData
{
    const MessageBoxRequest* request;
    std::optional<int> answer;
};

bool HasButton(const MessageBoxRequest& request, int id)
{
    return std::find(request.buttons.begin(), request.buttons.end(), id) != request.buttons.end();
}

INT_PTR CALLBACK BoxProcedure(HWND box, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
        case WM_INITDIALOG:
        {
            const auto* data = reinterpret_cast<const BoxData*>(lParam);
            // Only the request is kept for later messages, since the answer is needed just once,
            // below.
            SetWindowLongPtrW(box, DWLP_USER, reinterpret_cast<LONG_PTR>(data->request));
            SetFocus(GetDlgItem(box, data->request->defaultButton));
            if (data->answer)
            {
                // Answered once it shows: the first look at the queue ends the box.
                PostMessageW(box, kAnswerBox, static_cast<WPARAM>(*data->answer), 0);
            }
            // FALSE keeps the focus set above; TRUE would let the dialog manager move it to the
            // first tab stop, which need not be the default button.
            return FALSE;
        }
        case kAnswerBox:
            EndDialog(box, static_cast<INT_PTR>(wParam));
            return TRUE;
        case WM_COMMAND:
        {
            const auto* request =
                reinterpret_cast<const MessageBoxRequest*>(GetWindowLongPtrW(box, DWLP_USER));
            int id = LOWORD(wParam);
            // Escape and closing: Cancel, or OK in a box with OK alone; other boxes ignore them.
            if (id == IDCANCEL && !HasButton(*request, IDCANCEL))
            {
                if (request->buttons.size() != 1 || request->buttons[0] != IDOK)
                {
                    return TRUE;
                }
                id = IDOK;
            }
            // Commands with other ids, such as those of the text or the icon, leave the box open.
            if (HasButton(*request, id))
            {
                EndDialog(box, id);
            }
            return TRUE;
        }
        default:
            return FALSE;
    }
}

// The system icon a box's type asks for (IDI_HAND, IDI_QUESTION, IDI_EXCLAMATION, IDI_ASTERISK);
// 0 for none.
WORD IconOf(UINT type)
{
    switch (type & MB_ICONMASK)
    {
        case MB_ICONHAND:
            return 32513;
        case MB_ICONQUESTION:
            return 32514;
        case MB_ICONEXCLAMATION:
            return 32515;
        case MB_ICONASTERISK:
            return 32516;
        default:
            return 0;
    }
}

// Lines of the text and the longest one, for the box's size in dialog units (4 a character).
void Measure(const std::u16string& text, int& lines, int& longest)
{
    // Even an empty text counts as one line. For "ab\r\nc" this gives 2 lines and a longest of 2,
    // as '\r' adds no width.
    lines = 1;
    longest = 0;
    int current = 0;
    for (const char16_t c : text)
    {
        if (c == u'\n')
        {
            ++lines;
            current = 0;
        }
        else if (c != u'\r')
        {
            longest = std::max(longest, ++current);
        }
    }
}

}  // namespace

bool WindowManagerRuns()
{
    // The list of windows is shared between threads, so it is looked at only under the window
    // lock.
    std::lock_guard guard(WindowLock());
    return !TopLevelWindows().empty();
}

void SetMessageBoxesWaitForUser(bool wait)
{
    g_waitForUser = wait;
}

bool MessageBoxesWaitForUser()
{
    return g_waitForUser;
}

int RunMessageBoxWindow(HWND owner, const MessageBoxRequest& request, std::optional<int> answer)
{
    int lines = 1;
    int longest = 0;
    Measure(request.text, lines, longest);
    const int buttons = static_cast<int>(request.buttons.size());
    // Each button is 50 wide with a gap of 6, plus a margin of 7: two buttons need 119.
    const int buttonsWidth = buttons * 56 + 7;
    // The icon (32 pixels: 21 x 20 dialog units in the box's font) sits left of the text, as on
    // Windows; its static has Windows' id 20.
    const WORD icon = IconOf(request.type);
    const int textLeft = icon ? 7 + 21 + 10 : 7;
    // Kept between 60 and 300 units: 17 characters give 68, while 100 characters stop at 300.
    const int textWidth = std::min(std::max(longest * 4, 60), 300);
    const int width = std::max(textLeft + textWidth + 7, buttonsWidth + 7);
    const int textHeight = std::min(lines, 40) * 8;
    // Adds 7 above the text, 7 between text and buttons, 14 for the buttons and 7 below them. One
    // line without an icon gives 8 + 35 = 43, with the buttons starting at 22.
    const int height = std::max(textHeight, icon ? 20 : 0) + 14 + 14 + 7;

    DialogTemplateWriter writer;
    // The header fields must be written in exactly this order, as the template has no tags to tell
    // them apart. DS_SETFONT announces the font size and face after the caption, and DS_CENTER
    // places the box, so its position is left at 0.
    writer.Dword(DS_SETFONT | DS_MODALFRAME | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU);
    writer.Dword(0);
    // Must equal the number of Item calls below: a Yes/No/Cancel box with an icon has 1 + 3 + 1 =
    // 5.
    writer.Word(static_cast<WORD>(1 + buttons + (icon ? 1 : 0)));
    writer.Word(0);
    writer.Word(0);
    writer.Word(static_cast<WORD>(width));
    writer.Word(static_cast<WORD>(height));
    writer.Word(0);  // no menu
    writer.Word(0);  // the dialog class
    writer.Text(request.caption);
    writer.Word(8);
    writer.Text(u"MS Shell Dlg");
    if (icon)
    {
        writer.Item(SS_ICON, 7, 7, 21, 20, 20, 0x82, icon);
    }
    // SS_NOPREFIX shows an '&' in the caller's text as it is instead of turning it into an
    // underline.
    writer.Item(SS_LEFT | SS_NOPREFIX, static_cast<short>(textLeft), 7, static_cast<short>(textWidth),
                static_cast<short>(textHeight), 0xFFFF, 0x82, request.text);
    // Aligns the row to the right: with one button and a width of 74, x is 74 - 63 + 7 = 18 and
    // the button ends at 68.
    int x = width - buttonsWidth + 7;
    for (const int id : request.buttons)
    {
        // WS_GROUP on the first button alone makes the row one group, within which the arrow keys
        // move.
        const DWORD style = (id == request.defaultButton ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON) | WS_TABSTOP |
                            (id == request.buttons.front() ? WS_GROUP : 0);
        writer.Item(style, static_cast<short>(x), static_cast<short>(height - 21), 50, 14,
                    static_cast<WORD>(id), 0x80, ButtonText(id));
        x += 56;
    }
    const BoxData data{&request, answer};
    // A child window cannot own a dialog, so its top-level window is used, and that is the one
    // disabled while the box runs.
    const HWND root = owner ? GetAncestor(owner, GA_ROOT) : nullptr;
    const INT_PTR result =
        DialogBoxIndirectParamW(nullptr, reinterpret_cast<LPCDLGTEMPLATEW>(writer.Words().data()), root,
                                BoxProcedure, reinterpret_cast<LPARAM>(&data));
    return static_cast<int>(result);
}

}  // namespace winplatform
