/*
 * Packs and unpacks the numbers Windows uses to identify languages and locales, and supplies the
 * constants that go into them. MAKELANGID joins a primary language with a sublanguage, MAKELCID
 * adds a sort id above that, and the matching macros take each part out again. Integer limits,
 * pointer typedefs and memory helpers that forward to the C library follow.
 */
#pragma once
// Language and locale identifiers and the few other winnt basics that callers use.
#include "minwindef.h"

// A LANGID is a primary language (10 bits) and a sublanguage (6 bits); an LCID adds a sort id.
#define MAKELANGID(p, s) ((WORD)((((WORD)(s)) << 10) | (WORD)(p)))
// Undoes MAKELANGID: Korean (0x12) with sublanguage 0x01 packs to 0x0412; the low ten bits give
// back 0x12 and the shift by ten gives 0x01.
#define PRIMARYLANGID(lgid) ((WORD)(lgid)&0x3ff)
#define SUBLANGID(lgid) ((WORD)(lgid) >> 10)
#define MAKELCID(lgid, srtid) ((DWORD)((((DWORD)((WORD)(srtid))) << 16) | ((DWORD)((WORD)(lgid)))))
// The version starts at bit 20, just above the four sort bits, which is why SORTIDFROMLCID masks
// with 0xf. A sort id above 15 would spill into the version.
#define MAKESORTLCID(lgid, srtid, ver) ((DWORD)((MAKELCID(lgid, srtid)) | (((DWORD)((WORD)(ver))) << 20)))
#define LANGIDFROMLCID(lcid) ((WORD)(lcid))
#define SORTIDFROMLCID(lcid) ((WORD)((((DWORD)(lcid)) >> 16) & 0xf))

#define SORT_DEFAULT 0x0

#define LANG_NEUTRAL 0x00
#define LANG_INVARIANT 0x7f
#define LANG_ARABIC 0x01
#define LANG_BULGARIAN 0x02
#define LANG_CATALAN 0x03
#define LANG_CHINESE 0x04
#define LANG_CHINESE_SIMPLIFIED 0x04
// Wider than ten bits: it already carries sublanguage 0x1f, and PRIMARYLANGID reduces it to 0x04,
// the same as LANG_CHINESE.
#define LANG_CHINESE_TRADITIONAL 0x7c04
#define LANG_CZECH 0x05
#define LANG_DANISH 0x06
#define LANG_GERMAN 0x07
#define LANG_GREEK 0x08
#define LANG_ENGLISH 0x09
#define LANG_SPANISH 0x0a
#define LANG_FINNISH 0x0b
#define LANG_FRENCH 0x0c
#define LANG_HEBREW 0x0d
#define LANG_HUNGARIAN 0x0e
#define LANG_ICELANDIC 0x0f
#define LANG_ITALIAN 0x10
#define LANG_JAPANESE 0x11
#define LANG_KOREAN 0x12
#define LANG_DUTCH 0x13
#define LANG_NORWEGIAN 0x14
#define LANG_POLISH 0x15
#define LANG_PORTUGUESE 0x16
#define LANG_ROMANIAN 0x18
#define LANG_RUSSIAN 0x19
// Croatian and Serbian share one primary number, so only the sublanguage can tell them apart, and
// a switch cannot have a case for both.
#define LANG_CROATIAN 0x1a
#define LANG_SERBIAN 0x1a
#define LANG_SLOVAK 0x1b
#define LANG_SWEDISH 0x1d
#define LANG_THAI 0x1e
#define LANG_TURKISH 0x1f
#define LANG_INDONESIAN 0x21
#define LANG_UKRAINIAN 0x22
#define LANG_SLOVENIAN 0x24
#define LANG_ESTONIAN 0x25
#define LANG_LATVIAN 0x26
#define LANG_LITHUANIAN 0x27
#define LANG_VIETNAMESE 0x2a
#define LANG_HINDI 0x39

#define SUBLANG_NEUTRAL 0x00
// Named sublanguages mean something only beside their primary language: 0x01 is US English, but
// also Brazilian Portuguese.
#define SUBLANG_DEFAULT 0x01
#define SUBLANG_SYS_DEFAULT 0x02
#define SUBLANG_CUSTOM_DEFAULT 0x03
#define SUBLANG_CUSTOM_UNSPECIFIED 0x04
#define SUBLANG_UI_CUSTOM_DEFAULT 0x05
#define SUBLANG_ARABIC_SAUDI_ARABIA 0x01
#define SUBLANG_CHINESE_TRADITIONAL 0x01
#define SUBLANG_CHINESE_SIMPLIFIED 0x02
#define SUBLANG_CHINESE_HONGKONG 0x03
#define SUBLANG_CHINESE_SINGAPORE 0x04
#define SUBLANG_DUTCH 0x01
#define SUBLANG_ENGLISH_US 0x01
#define SUBLANG_ENGLISH_UK 0x02
#define SUBLANG_ENGLISH_AUS 0x03
#define SUBLANG_ENGLISH_CAN 0x04
#define SUBLANG_FRENCH 0x01
#define SUBLANG_FRENCH_CANADIAN 0x03
#define SUBLANG_GERMAN 0x01
#define SUBLANG_GERMAN_SWISS 0x02
#define SUBLANG_GERMAN_AUSTRIAN 0x03
#define SUBLANG_ITALIAN 0x01
#define SUBLANG_JAPANESE_JAPAN 0x01
#define SUBLANG_KOREAN 0x01
#define SUBLANG_NORWEGIAN_BOKMAL 0x01
#define SUBLANG_PORTUGUESE 0x02
#define SUBLANG_PORTUGUESE_BRAZILIAN 0x01
#define SUBLANG_SPANISH 0x01
#define SUBLANG_SPANISH_MODERN 0x03
#define SUBLANG_SWEDISH 0x01

#define LOCALE_NEUTRAL (MAKELCID(MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL), SORT_DEFAULT))
#define LOCALE_INVARIANT (MAKELCID(MAKELANGID(LANG_INVARIANT, SUBLANG_NEUTRAL), SORT_DEFAULT))
// Works out to 0x0800, and the user default to 0x0400. With sort id 0 the LCIDs below have the
// same numeric values.
#define LANG_SYSTEM_DEFAULT (MAKELANGID(LANG_NEUTRAL, SUBLANG_SYS_DEFAULT))
#define LANG_USER_DEFAULT (MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT))
#define LOCALE_SYSTEM_DEFAULT (MAKELCID(LANG_SYSTEM_DEFAULT, SORT_DEFAULT))
#define LOCALE_USER_DEFAULT (MAKELCID(LANG_USER_DEFAULT, SORT_DEFAULT))
#define LOCALE_CUSTOM_DEFAULT (MAKELCID(MAKELANGID(LANG_NEUTRAL, SUBLANG_CUSTOM_DEFAULT), SORT_DEFAULT))

// The MIN values are bit patterns, not negative numbers: MINSHORT is 32768 as an int until it is
// cast to a 16-bit signed type.
#define MINCHAR 0x80
#define MAXCHAR 0x7f
#define MINSHORT 0x8000
#define MAXSHORT 0x7fff
#define MINLONG 0x80000000
#define MAXLONG 0x7fffffff
#define MAXBYTE 0xff
#define MAXWORD 0xffff
#define MAXDWORD 0xffffffffu
#define MAXLONGLONG (0x7fffffffffffffffLL)
#define MAXULONGLONG (~(ULONGLONG)0)

// Both operands are cut to 32 bits, then widened before multiplying, so the product cannot
// overflow: 0x10000 times 0x10000 gives 0x100000000.
#define Int32x32To64(a, b) ((LONGLONG)((LONG)(a)) * (LONGLONG)((LONG)(b)))
#define UInt32x32To64(a, b) ((ULONGLONG)((DWORD)(a)) * (ULONGLONG)((DWORD)(b)))

typedef CHAR* PCHAR;
typedef CHAR* LPCH;
typedef const CHAR* LPCCH;
typedef WCHAR* LPWCH;
typedef const WCHAR* LPCWCH;
typedef WCHAR* PWCH;
typedef const WCHAR* PCWCH;
typedef LONGLONG* PLONGLONG;
typedef ULONGLONG* PULONGLONG;

// Memory helpers Windows code uses everywhere.
#include <cstring>
#ifndef ZeroMemory
#define RtlZeroMemory(dest, length) std::memset((dest), 0, (length))
#define RtlFillMemory(dest, length, fill) std::memset((dest), (fill), (length))
// Source and destination must not overlap here; RtlMoveMemory is the one for overlapping ranges.
// Lengths are in bytes, not elements.
#define RtlCopyMemory(dest, source, length) std::memcpy((dest), (source), (length))
#define RtlMoveMemory(dest, source, length) std::memmove((dest), (source), (length))
// True when the blocks match, the reverse of memcmp's zero for equal.
#define RtlEqualMemory(a, b, length) (std::memcmp((a), (b), (length)) == 0)
#define ZeroMemory RtlZeroMemory
#define FillMemory RtlFillMemory
#define CopyMemory RtlCopyMemory
#define MoveMemory RtlMoveMemory
#define EqualMemory RtlEqualMemory
#define SecureZeroMemory(dest, length) std::memset((dest), 0, (length))
#endif
#ifndef ARRAYSIZE
// Needs a real array. An array parameter is a pointer, so the result would be the pointer's size
// divided by the element's.
#define ARRAYSIZE(a) (sizeof(a) / sizeof((a)[0]))
#endif
