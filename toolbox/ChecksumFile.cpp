#include "toolbox/ChecksumFile.h"

#include <vector>

#include "toolbox/DebugLog.h"
#include "toolbox/TextConversions.h"
#include "toolbox/Utilities.h"

namespace TavoToolbox
{

ChecksumFile::ChecksumFile(const StrictPath& path)
{
    if (!FileExists(path.GetString()))
    {
        return;
    }
    // Read through the platform's files (the path is a Windows path), then parsed from memory with
    // the encoding detected as pugixml's own file loading does.
    const HANDLE file = CreateFileW(path.GetString(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
    {
        return;
    }
    std::vector<char> bytes;
    char block[65536];
    DWORD read = 0;
    while (ReadFile(file, block, sizeof block, &read, nullptr) && read > 0)
    {
        bytes.insert(bytes.end(), block, block + read);
    }
    CloseHandle(file);
    m_document.load_buffer(bytes.data(), bytes.size(), pugi::parse_default, pugi::encoding_auto);
    m_root = m_document.child("FCIV");
    // An entry whose name no path can hold is dropped here, once, so that it neither answers nor
    // stops the look-ups of the entries after it.
    for (pugi::xml_node entry = m_root.child("FILE_ENTRY"); entry;)
    {
        const pugi::xml_node next = entry.next_sibling("FILE_ENTRY");
        const std::u16string name = Utf8ToWide(entry.child_value("name"));
        if (!StrictPath::Accepts(name.c_str(), 0))
        {
            AddToDebugLog(u"Checksum list %s: entry \"%s\" is not a valid path and is skipped.",
                          path.GetString(), name.c_str());
            m_root.remove_child(entry);
        }
        entry = next;
    }
}

bool ChecksumFile::GetEntryMd5(const StrictPath& path, std::u16string& digest) const
{
    for (const pugi::xml_node entry : m_root.children("FILE_ENTRY"))
    {
        const std::u16string name = Utf8ToWide(entry.child_value("name"));
        const StrictPath entryPath(name.c_str(), 0);
        if (entryPath.Compare(path) == 0)
        {
            digest = Utf8ToWide(entry.child_value("MD5"));
            return true;
        }
    }
    return false;
}

int ChecksumFile::CompareEntryMd5(const StrictPath& path, const std::u16string& digest) const
{
    if (digest.empty())
    {
        return -1;
    }
    std::u16string entry;
    if (!GetEntryMd5(path, entry))
    {
        return -1;
    }
    return entry.compare(digest);
}

}  // namespace TavoToolbox
