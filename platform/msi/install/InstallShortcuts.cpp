// Shortcuts of the Shortcut table: no shell link format exists on this machine, so each shortcut
// is a small text file at its place ("<Name>.lnk") that records what the link would hold.
#include <fstream>
#include <system_error>

#include "kernel/Utf.h"
#include "msi/install/InstallExecution.h"
#include "msi/install/InstallFileNames.h"
#include "msi/session/SessionQuery.h"

namespace winplatform::msi
{

namespace
{

// The columns as the table holds them, apart from the name; formatting and folder lookup wait
// until a shortcut is made. The target is either a feature's name or a text to format.
struct ShortcutRow
{
    std::u16string directory;
    std::u16string name;  // the long name, with ".lnk"
    std::u16string component;
    std::u16string target;
    std::u16string arguments;
    std::u16string description;
    std::u16string workingDirectory;
};

// The braces fill ShortcutRow by position, so the SELECT's columns, the field numbers (from 1) and
// the struct's member order must change together.
std::vector<ShortcutRow> ShortcutRows(Session& session)
{
    std::vector<ShortcutRow> rows;
    if (!TableExists(session.GetDatabase(), u"Shortcut"))
        return rows;
    for (const auto& row : QueryRows(session.GetDatabase(),
                                     u"SELECT `Directory_`, `Name`, `Component_`, `Target`, `Arguments`, "
                                     u"`Description`, `WkDir` FROM `Shortcut`"))
        rows.push_back({row->fields[1].Text(), LongName(row->fields[2].Text()) + u".lnk",
                        row->fields[3].Text(), row->fields[4].Text(), row->fields[5].Text(),
                        row->fields[6].Text(), row->fields[7].Text()});
    return rows;
}

}  // namespace

UINT InstallExecution::CreateShortcuts()
{
    for (const ShortcutRow& shortcut : ShortcutRows(m_session))
    {
        const InstallComponent* component = FindComponent(shortcut.component);
        if (!component || !component->installing)
            continue;
        const std::u16string folder = TargetFolder(shortcut.directory);
        // Checked before the name is joined to the folder and mapped to a host path, so that it
        // can only name a file in that folder.
        if (!IsPlainFileName(shortcut.name))
            return Fail(1310, folder + shortcut.name);
        // A target naming a feature is an advertised shortcut: it leads to the component's key path.
        const bool advertised =
            !QueryRows(m_session.GetDatabase(), u"SELECT `Feature` FROM `Feature` WHERE `Feature` = ?",
                       {shortcut.target})
                 .empty();
        const std::u16string target =
            advertised ? ComponentKeyPath(*component) : m_session.Format(shortcut.target);
        const std::u16string workingFolder =
            shortcut.workingDirectory.empty() ? u"" : TargetFolder(shortcut.workingDirectory);
        const std::string text = "[Shortcut]\r\nTarget=" + ToUtf8(target) +
                                 "\r\nArguments=" + ToUtf8(m_session.Format(shortcut.arguments)) +
                                 "\r\nWorkingDirectory=" + ToUtf8(workingFolder) +
                                 "\r\nDescription=" + ToUtf8(m_session.Format(shortcut.description)) + "\r\n";
        const auto host = Host(folder + shortcut.name);
        // The text is written to a scratch file first and placed afterwards, so a failed write
        // leaves no half-written shortcut at the final path.
        const std::filesystem::path staged = m_script.ScratchPath();
        std::ofstream out(staged, std::ios::binary);
        out << text;
        // The order matters: host is tested before it is dereferenced, the stream is flushed
        // before the staged file is placed because it is still open, and the folder must exist
        // before the file goes into it.
        if (!host || !out.flush() || !m_script.CreateFolder(host->parent_path()) ||
            !m_script.PlaceFile(staged, *host))
            return Fail(1310, folder + shortcut.name);
        // Drops the ".lnk" for the message. ShortcutRows appends it to each name, so the size is
        // at least 4.
        if (!SendActionData({shortcut.name.substr(0, shortcut.name.size() - 4)}))
            return ERROR_INSTALL_USEREXIT;
    }
    return ERROR_SUCCESS;
}

// Finds each file by the same folder and name CreateShortcuts used. Shortcuts of components shared
// elsewhere stay.
UINT InstallExecution::RemoveShortcuts()
{
    for (const ShortcutRow& shortcut : ShortcutRows(m_session))
    {
        const InstallComponent* component = FindComponent(shortcut.component);
        if (!component || !component->removing || component->sharedElsewhere)
            continue;
        const std::u16string path = TargetFolder(shortcut.directory) + shortcut.name;
        // A name that is not plain is never mapped to a host path; it leaves host empty and fails
        // with 1306, like a file that cannot be removed.
        const auto host = IsPlainFileName(shortcut.name) ? Host(path) : std::nullopt;
        if (!host || !m_script.RemoveFile(*host))
            return Fail(1306, path);
        if (!SendActionData({shortcut.name.substr(0, shortcut.name.size() - 4)}))
            return ERROR_INSTALL_USEREXIT;
        // Comes after the file's removal, since the shortcut itself would keep its folder from
        // being empty.
        RemoveEmptyFolders(shortcut.directory);
    }
    return ERROR_SUCCESS;
}

}  // namespace winplatform::msi
