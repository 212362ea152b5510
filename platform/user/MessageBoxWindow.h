#pragma once
// Message boxes as windows of the window manager: a dialog of class #32770 with the text (id
// 0xFFFF), the box's buttons (their ids the answers) and the default button, owned by the root of
// the given window (of any thread), which is disabled while the box runs. Unattended, the box is
// shown and answered at once with the script's (or the default) answer; when boxes wait for the
// user (the test driver's HoldMessageBoxes), it runs until a button is pressed.
#include <optional>

#include "user/MessageBox.h"

namespace winplatform
{

// True once the process has a window: message boxes are then windows too.
bool WindowManagerRuns();

// Runs the box; `answer` set answers it as soon as it shows. -1 when no box could be made.
int RunMessageBoxWindow(HWND owner, const MessageBoxRequest& request, std::optional<int> answer);

// Whether boxes wait for the user instead of the answer of the script.
void SetMessageBoxesWaitForUser(bool wait);
bool MessageBoxesWaitForUser();

}  // namespace winplatform
