#pragma once
// SIDs as bytes in Windows' layout, and the well-known ones the layer hands out.
#include <initializer_list>
#include <string>
#include <vector>

#include "minwindef.h"

namespace winplatform
{

std::vector<BYTE> MakeSid(BYTE authority, std::initializer_list<DWORD> subAuthorities);
// The machine user's SID (a local account of this machine, RID 1001).
std::vector<BYTE> UserSid();
// "S-1-5-32-544" style text, or the SDDL aliases (BA, AU, WD ...); empty when not valid.
std::vector<BYTE> SidFromText(std::u16string_view text);
std::u16string SidToText(const BYTE* sid);
bool PrivilegeEnabled(DWORD luid);

}  // namespace winplatform
