#pragma once
// A key and everything below it, visited in pre-order (subkeys in enumeration order) through the
// registry functions. The walk keeps its place on the heap, never on the stack, so a tree of any
// depth (an old registry may hold deeper keys than Windows allows) cannot overflow it.
#include <functional>
#include <string>

#include "winreg.h"

namespace winplatform
{

struct KeyWalkFailure
{
    LSTATUS status = 0;
    std::u16string display;  // the key that could not be read or opened
    const char* doing = "";  // "list the subkeys of", "open"
};

// `visit` gets each key's handle and display name ("HKEY_...\A\B"); the subkeys are opened in the
// 64-bit view (their real place) with KEY_READ. Returns false with `failure` filled at the first
// key that cannot be listed or opened; false without a failure when `visit` answered false.
bool WalkKeyTree(HKEY key, const std::u16string& display,
                 const std::function<bool(HKEY key, const std::u16string& display)>& visit,
                 KeyWalkFailure& failure);

}  // namespace winplatform
