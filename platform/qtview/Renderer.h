#pragma once
// The renderer: shows the window manager's windows through Qt 5 Widgets on a thread of its own and
// turns a person's input into the window manager's messages. The window manager starts it when
// the process has a display (user/RendererHooks.h); tests and benchmarks reach it here.
#include <windows.h>

#include <QWidget>

#include <vector>

#include "qtview/PaintLog.h"
#include "qtview/RendererThread.h"

namespace zt::qtview
{

// Starts Qt's event loop on the renderer's thread and mirrors every window from then on. True when
// this call started it: a second start changes nothing, and a process whose Qt application is
// someone else's stays headless.
bool StartRenderer();
// Stops the renderer's thread at exit; asked again once what a first paint makes exists, so the
// thread ends before the statics made after start go. Idempotent.
void StopRendererAtExit();
bool RendererRunning();
// Waits until the renderer has applied everything the window manager told it before the call.
bool SettleRenderer();
// On the renderer's thread: the widget that shows a top-level window, or null.
QWidget* MirrorOf(HWND window);
// On the renderer's thread: the shown windows in the order their widgets were raised, top first.
std::vector<HWND> MirroredStacking();

}  // namespace zt::qtview
