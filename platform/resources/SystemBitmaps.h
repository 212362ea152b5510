#pragma once
// The system bitmaps that LoadBitmapW gives for a null instance and an OBM_* id, drawn by the
// layer since there is no system module to hold them.
#include <vector>

#include "minwindef.h"

namespace winplatform
{

// A packed 32-bit DIB, or empty for an id the layer does not draw.
std::vector<BYTE> SystemBitmapDib(WORD id);

}  // namespace winplatform
