#pragma once
// The input method's composition (platform/user): what WM_IME_COMPOSITION's lParam says changed.
#define GCS_COMPSTR 0x0008
#define GCS_RESULTSTR 0x0800
