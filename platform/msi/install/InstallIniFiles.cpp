// WriteIniValues and RemoveIniValues: the IniFile table's entries of the components installed or
// removed, through the layer's profile functions; each file is saved once before its first change.
#include <algorithm>
#include <fstream>

#include "msi/install/InstallExecution.h"
#include "msi/session/SessionQuery.h"
#include "winbase.h"

namespace winplatform::msi
{
namespace
{

constexpr int kAddLine = 0;     // msidbIniFileActionAddLine: the key gets the value
constexpr int kCreateLine = 1;  // msidbIniFileActionCreateLine: only when the key is not there
constexpr int kAddTag = 3;      // msidbIniFileActionAddTag: the value joins a comma list

// One table row after its path is resolved and its section, key and value are formatted; the
// component is borrowed, not owned.
struct IniEntry
{
    const InstallComponent* component = nullptr;
    std::u16string file;  // Windows path
    std::u16string section, key, value;
    int action = kAddLine;
};

// A missing key and a key with an empty value both come back as an empty string, so callers can't
// tell them apart.
std::u16string ReadEntry(const IniEntry& entry)
{
    // The call returns the length without the terminator, and the resize cuts the buffer to it;
    // otherwise the padding nulls would spoil later comparisons.
    std::u16string value(4096, u'\0');
    const DWORD length = GetPrivateProfileStringW(entry.section.c_str(), entry.key.c_str(), u"", value.data(),
                                                  static_cast<DWORD>(value.size()), entry.file.c_str());
    value.resize(length);
    return value;
}

// Splits at each comma without trimming: "a,b" gives "a" and "b", "a," gives "a" and an empty tag,
// and an empty list gives no tags.
std::vector<std::u16string> Tags(const std::u16string& list)
{
    std::vector<std::u16string> tags;
    for (std::size_t start = 0; start <= list.size() && !list.empty();)
    {
        // With no further comma, find returns npos and min turns it into the list's end, so start
        // then passes size() and the loop stops.
        const std::size_t end = std::min(list.find(u',', start), list.size());
        tags.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    return tags;
}

std::u16string Join(const std::vector<std::u16string>& tags)
{
    std::u16string list;
    for (const std::u16string& tag : tags)
        list += (list.empty() ? u"" : u",") + tag;
    return list;
}

}  // namespace

UINT InstallExecution::WriteIniValues()
{
    return ChangeIniValues(true);
}

UINT InstallExecution::RemoveIniValues()
{
    return ChangeIniValues(false);
}

// Both directions share this pass so that path, formatting and tag handling stay the same; the
// first failure or a cancelled step ends it at once.
UINT InstallExecution::ChangeIniValues(bool writing)
{
    const auto& database = m_session.GetDatabase();
    if (!TableExists(database, u"IniFile"))
        return ERROR_SUCCESS;
    // Windows paths already backed up; at removal this is also the list of files examined at the
    // end.
    std::vector<std::u16string> saved;
    for (const auto& row :
         QueryRows(database,
                   u"SELECT `FileName`, `DirProperty`, `Section`, `Key`, `Value`, `Action`, "
                   u"`Component_` FROM `IniFile`"))
    {
        IniEntry entry;
        entry.component = FindComponent(row->fields[7].Text());
        if (!entry.component || !(writing ? entry.component->installing
                                          : entry.component->removing && !entry.component->sharedElsewhere))
            continue;
        std::u16string name = row->fields[1].Text();
        // Keeps the part after the bar of a short|long pair: "APP~1.INI|app.ini" gives "app.ini".
        name = name.substr(name.find(u'|') == std::u16string::npos ? 0 : name.find(u'|') + 1);
        const std::u16string directory = row->fields[2].Text();
        std::u16string folder =
            directory.empty() ? m_session.Property(u"WindowsFolder") : TargetFolder(directory);
        // A directory without a target folder is tried as a property name instead.
        if (folder.empty())
            folder = m_session.Property(directory);
        if (!folder.empty() && folder.back() != u'\\')
            folder += u'\\';
        entry.file = folder + name;
        // Formatted at removal too, so an ordinary line matches only if its value expands to the
        // same text as it did at install.
        entry.section = m_session.Format(row->fields[3].Text());
        entry.key = m_session.Format(row->fields[4].Text());
        entry.value = m_session.Format(row->fields[5].Text());
        entry.action = row->fields[6].integer;
        const auto host = Host(entry.file);
        // A separator or colon in the name would lead out of the chosen folder; host must also be
        // set before it is dereferenced below.
        if (name.empty() || name.find_first_of(u"\\/:") != std::u16string::npos || !host)
            return Fail(1408, entry.file);
        if (std::find(saved.begin(), saved.end(), entry.file) == saved.end())
        {
            if (!m_script.CreateFolder(host->parent_path()) || !m_script.SaveFile(*host))
                return Fail(1408, entry.file);
            // Recorded even when the row then changes nothing, so removal still examines the file.
            saved.push_back(entry.file);
        }
        // Read afresh for each row, so rows sharing a key build on each other: tags "a" and then
        // "b" end as "a,b".
        const std::u16string current = ReadEntry(entry);
        // Also stays unset when removing an ordinary line whose value still matches.
        std::optional<std::u16string> wanted;  // nullopt: the key goes
        if (entry.action == kAddTag)
        {
            // Adding "c" to "a,b" gives "a,b,c", and adding it again changes nothing; removing "b"
            // then leaves "a,c", and removing the last tag drops the key.
            std::vector<std::u16string> tags = Tags(current);
            const auto found = std::find(tags.begin(), tags.end(), entry.value);
            if (writing && found == tags.end())
                tags.push_back(entry.value);
            else if (!writing && found != tags.end())
                tags.erase(found);
            if (tags.empty())
                wanted.reset();
            else
                wanted = Join(tags);
        }
        else if (writing)
        {
            if (entry.action == kCreateLine && !current.empty())
                continue;
            wanted = entry.value;
        }
        else if (current != entry.value)
        {
            continue;  // changed since: the user's value stays
        }
        // A null value deletes the key, whereas an empty string would leave the key with nothing
        // after it.
        if (!WritePrivateProfileStringW(entry.section.c_str(), entry.key.c_str(),
                                        wanted ? wanted->c_str() : nullptr, entry.file.c_str()))
            return Fail(1408, entry.file);
        if (!Step({entry.file, entry.section, entry.key, wanted.value_or(u"")}, 1))
            return ERROR_INSTALL_USEREXIT;
    }
    // A file left without any entry (only section names, or nothing) goes at removal.
    for (const std::u16string& file : writing ? std::vector<std::u16string>() : saved)
    {
        // Host already resolved this path before it entered the list.
        const auto host = Host(file);
        std::ifstream in(*host, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        in.close();
        // Any equals sign keeps the file, even one in a comment line.
        if (text.find('=') == std::string::npos && !m_script.RemoveFile(*host))
            return Fail(1408, file);
    }
    return ERROR_SUCCESS;
}

}  // namespace winplatform::msi
