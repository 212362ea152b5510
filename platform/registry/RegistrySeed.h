#pragma once
// For tests of every facility: seed and read the current machine's registry without shelling
// out to winmachine.
//
//   winplatform::SeedRegistry(R"(Windows Registry Editor Version 5.00
//   [HKEY_LOCAL_MACHINE\SOFTWARE\WOW6432Node\Velmora\Common\Installer]
//   "ZTSHAREDDIR"="C:\\Program Files (x86)\\Velmora\\Shared"
//   )");
//
// A 32-bit program's HKLM\Software is HKLM\SOFTWARE\WOW6432Node on a 64-bit machine: seed it
// there, or pass view32 = true and write HKLM\Software as the program names it.
#include <string>
#include <string_view>

#include "registry/RegFile.h"

namespace winplatform
{

// UTF-8 .reg text (the header line may be omitted). Throws RegFileError naming the bad line.
inline void SeedRegistry(std::string_view regText, bool view32 = false)
{
    std::u16string text = DecodeRegFileBytes(regText);
    if (text.find(u"Windows Registry Editor Version 5.00") == std::u16string::npos &&
        text.find(u"REGEDIT4") == std::u16string::npos)
    {
        text = u"Windows Registry Editor Version 5.00\r\n" + text;
    }
    ImportRegText(text, view32);
}

}  // namespace winplatform
