#pragma once
// The machine's table of registered window messages (proc/registered-messages): one line a name,
// "NNNN<TAB>NAME" with the number in hexadecimal and the name folded to upper case, in UTF-8, tabs,
// line breaks and backslashes written as \t, \n and \\. Any process of the user may write the
// file, so reading takes whatever it holds: lines that are not of this form, or whose number is
// outside the range, are passed over.
#include <map>
#include <string>
#include <string_view>

#include "minwindef.h"

namespace winplatform
{

// 0xC000 is the layer's own task message; registered names start after it.
constexpr UINT kFirstRegistered = 0xC001;
constexpr UINT kLastRegistered = 0xFFFF;

std::map<std::u16string, UINT> ParseRegisteredMessages(std::string_view text);
std::string RegisteredMessageLine(UINT number, std::u16string_view foldedName);
// The number a new name gets: after the highest in the table, else the first one free; 0 when
// the range is full.
UINT NextRegisteredMessage(const std::map<std::u16string, UINT>& table);

}  // namespace winplatform
