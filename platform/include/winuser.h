#pragma once
// User-interface functions, split by facility: resource loading (resources/), message boxes and
// thread message queues (user/), and later the window manager.
#include "minwindef.h"
#if __has_include("winuser_resources.h")
#include "winuser_resources.h"
#endif
#if __has_include("winuser_messages.h")
#include "winuser_messages.h"
#endif
#if __has_include("winuser_windows.h")
#include "winuser_windows.h"
#endif
#if __has_include("winuser_metrics.h")
#include "winuser_metrics.h"
#endif
#include "winuser_show.h"
#if __has_include("winuser_app.h")
#include "winuser_app.h"
#endif
#if __has_include("winuser_exit.h")
#include "winuser_exit.h"
#endif
#if __has_include("winuser_paint.h")
#include "winuser_paint.h"
#endif
#if __has_include("winuser_input.h")
#include "winuser_input.h"
#endif
#if __has_include("winuser_menus.h")
#include "winuser_menus.h"
#endif
#if __has_include("winuser_controls.h")
#include "winuser_controls.h"
#endif
