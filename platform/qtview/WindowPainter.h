#pragma once
// Drawing a window manager's window, and its visible children, with a QPainter: what the renderer's
// widgets show and what screenshots hold.
#include <windows.h>
#include <QImage>
#include <QPainter>

namespace zt::qtview
{

// How long a window's thread may take to paint before it counts as not responding (Windows' own
// figure for a hung window).
constexpr DWORD kHungWindowMs = 5000;

// Paints `window` as a person sees it, its window rectangle's top-left corner at the painter's
// origin (frame and caption included for a top-level window). Each window paints on its owning
// thread first, so its procedure answers colours, fonts and owner drawing as it would on screen.
void PaintWindow(QPainter& painter, HWND window);
// The same, waiting at most `timeoutMs` for each window's thread. False, with nothing drawn, when
// the window is gone or its thread did not answer in time (ERROR_TIMEOUT); children of a thread
// that does not answer are left out.
bool PaintWindow(QPainter& painter, HWND window, DWORD timeoutMs);

// The window's picture, as large as its window rectangle; a null image when the window is gone or
// its thread does not answer in time.
QImage RenderWindow(HWND window, DWORD timeoutMs = kHungWindowMs);

// Writes the picture of `top` as a PNG file (a Windows path, or a host path through Z:). Renders
// offscreen: without a Qt application in the process one is made on the offscreen platform. False
// with the last error set when the window is gone (1400), its thread does not answer (1460), or
// the file cannot be written.
bool SaveWindowPng(HWND top, const WCHAR* path);

// Text needs Qt's font database, which lives with a GUI application. A process without one (a
// test, the screenshot tool) gets one on the offscreen platform, kept to the end of the process.
// False when the process's application is not a GUI one.
bool EnsureGuiApplication();

}  // namespace zt::qtview
