/*
 * Names the indices a caller passes to GetSystemMetrics, which answers one int per call; the
 * numbers match the Windows API, so they must not be renumbered.
 */
#pragma once
// System metrics of the machine's screen and standard controls at its DPI (platform/shell).
#include "minwindef.h"

#define SM_CXSCREEN 0
#define SM_CYSCREEN 1
#define SM_CXVSCROLL 2
#define SM_CYHSCROLL 3
#define SM_CYCAPTION 4
#define SM_CXBORDER 5
#define SM_CYBORDER 6
#define SM_CXDLGFRAME 7
#define SM_CYDLGFRAME 8
#define SM_CYVTHUMB 9
#define SM_CXHTHUMB 10
#define SM_CXICON 11
#define SM_CYICON 12
#define SM_CXCURSOR 13
#define SM_CYCURSOR 14
#define SM_CYMENU 15
#define SM_CXFULLSCREEN 16
#define SM_CYFULLSCREEN 17
// Numbering jumps from 17 to 20 here, so a new entry takes its Windows number, not the next one in
// sequence.
#define SM_CYVSCROLL 20
#define SM_CXHSCROLL 21
#define SM_CXMIN 28
#define SM_CYMIN 29
#define SM_CXSIZE 30
#define SM_CYSIZE 31
#define SM_CXFRAME 32
#define SM_CYFRAME 33
#define SM_CXEDGE 45
#define SM_CYEDGE 46
#define SM_CXSMICON 49
#define SM_CYSMICON 50
#define SM_CYSMCAPTION 51
#define SM_CXMENUCHECK 71
#define SM_CYMENUCHECK 72
// Unlike the sizes above, this answers a boot mode and SM_CMONITORS a count, so neither scales
// with DPI.
#define SM_CLEANBOOT 67
#define SM_CMONITORS 80
#define SM_XVIRTUALSCREEN 76
#define SM_YVIRTUALSCREEN 77
#define SM_CXVIRTUALSCREEN 78
#define SM_CYVIRTUALSCREEN 79
#define SM_STARTER 88
#define SM_REMOTESESSION 0x1000

// Zero can be a genuine answer, such as a virtual screen origin at 0, so it does not by itself
// prove failure.
int WINAPI GetSystemMetrics(int nIndex);
