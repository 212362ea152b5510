/*
 * Gives each private window message its own offset from WM_USER, so that sender and receiver agree
 * on one number. The offsets have gaps, and a new message needs one not yet taken here.
 */
#pragma once
// The installer's window messages between its threads, its windows and linked installers.
#include "toolbox/WinApi.h"

constexpr UINT WM_ARDO_PART_ERROR = WM_USER + 3;
constexpr UINT WM_ARDO_SIGNAL_FRAME = WM_USER + 4;
constexpr UINT WM_ARDO_INSTALL_RESULT = WM_USER + 7;
constexpr UINT WM_ARDO_SLAVE_FRAME = WM_USER + 10;
constexpr UINT WM_ARDO_LOAD_RANGE = WM_USER + 11;
constexpr UINT WM_ARDO_LOAD_TICK = WM_USER + 13;
constexpr UINT WM_ARDO_LOAD_STEP = WM_USER + 14;
constexpr UINT WM_ARDO_LOAD_DONE = WM_USER + 15;
constexpr UINT WM_ARDO_CANCEL_LOAD = WM_USER + 16;
constexpr UINT WM_ARDO_SLAVE_ENDED = WM_USER + 23;

constexpr const WCHAR* SpawnMessageName = u"VODuzoriderOpawn";
