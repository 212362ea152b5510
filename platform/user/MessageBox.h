#pragma once
// Message boxes without a screen: the box is written to records/messagebox.log and answered from
// the answers script, so an unattended run never blocks.
//
// Record line, tab-separated (tabs, line breaks and backslashes in texts written as \t, \n, \r
// and \\): process id, caption, text, buttons (OK, OKCANCEL, ABORTRETRYIGNORE, YESNOCANCEL,
// YESNO, RETRYCANCEL, CANCELTRYCONTINUE), icon (none, error, question, warning, information),
// default button (IDOK ...), answer (IDOK ...), and where the answer came from (script,
// default, or user when boxes wait for the user: see user/MessageBoxWindow.h).
//
// Answers script ($WINMACHINE_ANSWERS, UTF-8): one rule a line, "ANSWER" or "PATTERN=ANSWER";
// blank lines and lines starting with # are skipped. The first rule whose pattern occurs in the
// caption or the text (without regard to ASCII case; no pattern matches every box) and whose
// answer is one of the box's buttons answers it. ANSWER is IDOK, IDCANCEL, IDABORT, IDRETRY,
// IDIGNORE, IDYES, IDNO, IDTRYAGAIN, IDCONTINUE or the button's number.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "minwindef.h"

namespace winplatform
{

struct MessageBoxRequest
{
    std::u16string caption;
    std::u16string text;
    UINT type = 0;
    std::vector<int> buttons;  // in the box's order
    int defaultButton = 0;
};

// The answer of the script for a box; empty when no rule answers it.
std::optional<int> AnswerFromScript(std::string_view script, const MessageBoxRequest& request);

// What the script's readers share (message boxes here, file dialogs in user/FileDialog.h): the
// script's text (empty without one), a rule's part without the blanks around it, and texts folded
// to ASCII upper case for matching.
std::string ReadAnswersScript();
std::string_view TrimmedRulePart(std::string_view text);
std::string FoldedAscii(std::string_view text);

// The window manager, once it shows boxes, takes them over here; until then (and with this
// unset) boxes are recorded and answered as above.
using MessageBoxPresenter = std::function<std::optional<int>(HWND owner, const MessageBoxRequest& request)>;
void SetMessageBoxPresenter(MessageBoxPresenter presenter);

}  // namespace winplatform
