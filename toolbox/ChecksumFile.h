#pragma once
// A checksum list: XML with the root "FCIV" and one "FILE_ENTRY" per file, holding the file's path
// relative to the listed folder ("name") and its base64 MD5 digest ("MD5"). A list that is missing,
// unreadable or has another root finds nothing.
#include <string>

#include <pugixml.hpp>

#include "toolbox/StrictPath.h"
#include "toolbox/WinApi.h"

namespace TavoToolbox
{

class ChecksumFile
{
public:
    explicit ChecksumFile(const StrictPath& path);
    ChecksumFile(const ChecksumFile&) = delete;
    ChecksumFile& operator=(const ChecksumFile&) = delete;

    // The MD5 text of the first entry whose name equals path (without regard to case); an entry
    // without "MD5" gives the empty text. False, and digest left alone, when there is none.
    bool GetEntryMd5(const StrictPath& path, std::u16string& digest) const;
    // 0 when the entry's digest equals digest (case matters); -1 for an empty digest or no entry.
    int CompareEntryMd5(const StrictPath& path, const std::u16string& digest) const;

private:
    pugi::xml_document m_document;
    pugi::xml_node m_root;
};

}  // namespace TavoToolbox
