#pragma once
// The text caret of each thread, kept with the window table so a renderer reads it with the
// windows (under WindowLock) and blinks it itself: a caret that moves or blinks never makes its
// window paint.
#include <optional>

#include "windows.h"

namespace winplatform
{

struct Caret
{
    HWND window = nullptr;
    RECT rect{};     // in the window's client area
    int hidden = 1;  // shown at 0
};

// The thread's caret. Call under WindowLock.
std::optional<Caret> ThreadCaret(DWORD threadId);

}  // namespace winplatform
