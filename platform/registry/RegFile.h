#pragma once
// .reg text ("Windows Registry Editor Version 5.00", or "REGEDIT4") read into and written from
// the machine's registry, and the root names that reg and .reg files use.
#include <stdexcept>
#include <string>
#include <string_view>

#include "minwindef.h"

namespace winplatform
{

// .reg text that cannot be read, or a key that cannot be reached; the message names the line or
// the key and says why.
class RegFileError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// "HKLM\Software\X" (or HKEY_LOCAL_MACHINE\..., HKCU, HKCR, HKU, HKCC) -> the root, its long
// name and the path below it; false for an unknown root.
bool SplitRootName(std::u16string_view path, HKEY& root, std::u16string& rootName, std::u16string& rest);

// Decodes a .reg file's bytes: UTF-16LE with byte-order mark, UTF-8 (with or without one), else
// Windows-1252.
std::u16string DecodeRegFileBytes(std::string_view bytes);
// UTF-16LE with byte-order mark, as reg export writes it.
std::string EncodeRegFileBytes(std::u16string_view text);

// Whether decoded text begins (after blank lines) with one of the two .reg headers.
bool StartsWithRegHeader(std::u16string_view text);

// Deletes a key and everything below it in the chosen view (RegDeleteTreeW has no view of its
// own). A key Windows protects (a hive's root, such as HKLM\SOFTWARE) is refused with 5 before
// anything below it goes.
LSTATUS DeleteKeyTree(HKEY root, std::u16string_view path, bool view32);

// Applies .reg text to the registry, all or nothing: the whole text is checked before the first
// change, and the changes are one transaction. Paths are taken as written (the 64-bit view)
// unless view32. Throws RegFileError.
void ImportRegText(std::u16string_view text, bool view32 = false);

// The .reg text of a key and everything below it, with CRLF line ends. Keys are written at their
// real place (a 32-bit view's keys under WOW6432Node). Throws RegFileError.
std::u16string ExportRegText(std::u16string_view keyPath, bool view32 = false);

}  // namespace winplatform
