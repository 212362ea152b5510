#pragma once
// A tree view's lines (TVS_HASLINES), which its headless painting leaves out: laid out from what
// the tree answers about its visible items, in the columns where it puts its buttons.
#include <vector>

#include <QLine>

#include "windows.h"

namespace zt::qtview
{

// Dotted lines in the tree's client coordinates; empty without TVS_HASLINES. Call on the tree's
// thread.
std::vector<QLine> TreeLines(HWND tree);

}  // namespace zt::qtview
