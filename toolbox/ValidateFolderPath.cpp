/*
 * Decides whether a path text can serve as an installation folder and turns the first fault found
 * into an error code and a message. CheckFolderPath goes from cheap to costly: length and root
 * form first, then whether the volume answers, then each component from the deepest upwards, and
 * last the code page and the existence of the whole folder. Its result carries the code, the kind
 * of fault and the text to name; ValidateFolderPath only picks the message for it.
 */
#include "toolbox/ValidateFolderPath.h"

#include "toolbox/Language.h"
#include "toolbox/TavoOutput.h"
#include "toolbox/Utilities.h"

namespace TavoToolbox
{
namespace
{

// Compared without regard to case and as whole names, so "COM1" is reserved but "COM10" is an
// ordinary folder name.
const WCHAR* const kReservedNames[] = {u"CON",  u"PRN",  u"AUX",  u"CLOCK$", u"NUL",  u"COM1",
                                       u"COM2", u"COM3", u"COM4", u"COM5",   u"COM6", u"COM7",
                                       u"COM8", u"COM9", u"LPT1", u"LPT2",   u"LPT3", u"LPT4",
                                       u"LPT5", u"LPT6", u"LPT7", u"LPT8",   u"LPT9"};

bool IsReservedName(const std::u16string& component)
{
    // An extension does not free a reserved name: "con.txt" is compared as "con". A name without a
    // dot is compared whole.
    const size_t dot = component.rfind(u'.');
    const std::u16string stem = dot == std::u16string::npos ? component : component.substr(0, dot);
    for (const WCHAR* name : kReservedNames)
    {
        if (_wcsicmp(stem.c_str(), name) == 0)
        {
            return true;
        }
    }
    return false;
}

bool HasInvalidCharacter(const std::u16string& component)
{
    for (const WCHAR c : component)
    {
        // Control characters such as a tab count as invalid too. The colon can be listed because
        // the drive part belongs to the root, which is never passed in here; a backslash cannot
        // occur, as components are split at it.
        if (c < 0x20 || std::u16string_view(u"/:*?\"<>|").find(c) != std::u16string_view::npos)
        {
            return true;
        }
    }
    return false;
}

}  // namespace

FolderPathCheck CheckFolderPath(const WCHAR* path)
{
    const auto fault = [](DWORD code, FolderPathFault kind, std::u16string subject) {
        return FolderPathCheck{code, kind, std::move(subject)};
    };
    // Must come first: a string cannot be built from a null pointer.
    if (path == nullptr || *path == 0)
    {
        return fault(ERROR_INVALID_DATA, FolderPathFault::Empty, {});
    }
    const std::u16string text(path);
    // The length excludes the terminator, so 260 characters pass this test and 261 do not.
    if (text.size() > MAX_PATH)
    {
        return fault(ERROR_DIRECTORY, FolderPathFault::TooLong, text);
    }

    std::u16string root;
    if (text.size() >= 2 && text[1] == u':')
    {
        // "C:name" is relative to the drive's current folder: no installation folder.
        if (text.size() > 2 && text[2] != u'\\')
        {
            return fault(ERROR_INVALID_NAME, FolderPathFault::NotRooted, text);
        }
        // The volume query needs a root with its trailing backslash; a bare "C:" is accepted and
        // becomes "C:\" as well.
        root = text.substr(0, 2) + u"\\";
    }
    else if (text.starts_with(u"\\\\"))
    {
        // For "\\srv\share\dir" the search from index 2 finds the backslashes at 5 and 11, and the
        // first 12 characters, "\\srv\share\", are the root. Without a backslash after the share,
        // the whole text plus one is the root.
        const size_t afterServer = text.find(u'\\', 2);
        const size_t afterShare =
            afterServer == std::u16string::npos ? afterServer : text.find(u'\\', afterServer + 1);
        root = afterShare == std::u16string::npos ? text + u"\\" : text.substr(0, afterShare + 1);
    }
    else
    {
        return fault(ERROR_INVALID_NAME, FolderPathFault::NotRooted, text);
    }

    {
        // A removable drive without a medium could otherwise bring up a system error box; the
        // block limits the quiet mode to this query.
        ErrorModeGuard quiet;
        DWORD componentLength = 0;
        DWORD flags = 0;
        if (!GetVolumeInformationW(root.c_str(), nullptr, 0, nullptr, &componentLength, &flags, nullptr, 0))
        {
            DWORD error = GetLastError();
            // Code 3 is also what a missing folder returns at the end, so a root that does not
            // answer is given as an invalid drive instead.
            if (error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_DATA)
            {
                error = ERROR_INVALID_DRIVE;
            }
            return fault(error, FolderPathFault::VolumeUnavailable, root);
        }
    }

    // Root and path both lose their trailing backslash so that the loop can end on equality. For
    // "C:\" both are "C:" and no component is checked.
    root.pop_back();
    std::u16string work = text;
    if (work.back() == u'\\')
    {
        work.pop_back();
    }
    // From the last component towards the root, so the deepest fault is the one reported.
    while (work != root)
    {
        // "C:\Tools\App" is checked as "App", then as "Tools" in "C:\Tools"; the next cut at index
        // 2 leaves "C:", which equals the root and ends the walk.
        const size_t slash = work.rfind(u'\\');
        const std::u16string component = slash == std::u16string::npos ? work : work.substr(slash + 1);
        if (IsReservedName(component))
        {
            return fault(ERROR_DIRECTORY, FolderPathFault::ReservedName, component);
        }
        // A component that does not exist is no fault yet: its parents may hold a more telling
        // one, such as a file used as a folder. Existence is settled after the loop.
        const DWORD attributes = GetFileAttributesW(work.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        {
            return fault(ERROR_DIRECTORY, FolderPathFault::NotAFolder, work);
        }
        if (HasInvalidCharacter(component))
        {
            return fault(ERROR_DIRECTORY, FolderPathFault::InvalidCharacter, component);
        }
        // Cutting inside the root would step past the text the loop waits for, and a position of
        // npos cannot be used as a length.
        if (slash == std::u16string::npos || slash < root.size())
        {
            break;
        }
        work.resize(slash);
    }

    bool unmappable = false;
    try
    {
        // Tested before existence, so a folder name that the system's ANSI code page lacks gets
        // this fault even when the folder is missing too.
        unmappable = HasUnmappableCharacters(path, GetAnsiCodePageForLocale(GetSystemDefaultLCID()));
    }
    catch (...)
    {
        // A conversion that fails says nothing about the path; the check below still runs.
    }
    if (unmappable)
    {
        return fault(ERROR_DIRECTORY, FolderPathFault::Unmappable, text);
    }
    if (!DirectoryExists(path))
    {
        return fault(ERROR_PATH_NOT_FOUND, FolderPathFault::Missing, text);
    }
    return {};
}

DWORD ValidateFolderPath(const WCHAR* path, std::u16string& message)
{
    // Cleared up front, so success and the empty path leave no text from an earlier call.
    message.clear();
    const FolderPathCheck check = CheckFolderPath(path);
    // Points into check, which must therefore outlive the formatting below.
    const WCHAR* subject = check.subject.c_str();
    switch (check.fault)
    {
        case FolderPathFault::None:
        case FolderPathFault::Empty:
            break;
        case FolderPathFault::TooLong:
            message = FormatToolboxString(9503, subject);
            break;
        case FolderPathFault::ReservedName:
            message = FormatToolboxString(9505, subject);
            break;
        case FolderPathFault::InvalidCharacter:
            message = FormatToolboxString(9506, subject);
            break;
        case FolderPathFault::Unmappable:
        {
            // This message takes a second insert, the name of the system locale's language, whose
            // code page lacks the characters.
            std::u16string language;
            GetLanguageName(LANGIDFROMLCID(GetSystemDefaultLCID()), language);
            message = FormatToolboxString(9507, subject, language.c_str());
            break;
        }
        // One message serves four faults; the subject makes the difference, being the root for a
        // volume, the file's path for a non-folder and the full path for the other two.
        case FolderPathFault::NotRooted:
        case FolderPathFault::VolumeUnavailable:
        case FolderPathFault::NotAFolder:
        case FolderPathFault::Missing:
            message = FormatToolboxString(9504, subject);
            break;
    }
    return check.code;
}

}  // namespace TavoToolbox
