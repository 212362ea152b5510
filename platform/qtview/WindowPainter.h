#pragma once
// Drawing a window manager's window, and its visible children, with a QPainter: what the renderer's
// widgets show and what screenshots hold.
#include <windows.h>
#include <QImage>
#include <QPainter>

namespace zt::qtview
{

// Paints `window` as a person sees it, its window rectangle's top-left corner at the painter's
// origin (frame and caption included for a top-level window). Each window paints on its owning
// thread first, so its procedure answers colours, fonts and owner drawing as it would on screen.
void PaintWindow(QPainter& painter, HWND window);

// The window's picture, as large as its window rectangle; a null image when the window is gone.
QImage RenderWindow(HWND window);

// Writes the picture of `top` as a PNG file (a Windows path, or a host path through Z:). Renders
// offscreen: without a Qt application in the process one is made on the offscreen platform. False
// with the last error set when the window is gone (1400) or the file cannot be written.
bool SaveWindowPng(HWND top, const WCHAR* path);

}  // namespace zt::qtview
