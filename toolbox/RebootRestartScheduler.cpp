/*
 * Writes and deletes the registry value that starts the running program again after a reboot, and
 * finds the KLF folder near a program. SetRestartKey and DeleteRestartKey get their key from the
 * same GetRunKeyName, so a value is deleted where it was written. Both return a Windows error code
 * and clear the caller's message first. The command line goes to the registry unchanged, while the
 * message text passes through MaskPropertyValues. The folder search is separate and climbs parent
 * directories by name.
 */
#include "toolbox/RebootRestartScheduler.h"

#include "toolbox/FormatWString.h"
#include "toolbox/Registry.h"
#include "toolbox/StrictPath.h"
#include "toolbox/TextConversions.h"
#include "toolbox/Utilities.h"

namespace
{

const WCHAR kNameMissing[] =
    u"ERROR: RebootRestartScheduler::SetRestartKey, runRegValueName cannot be null or empty!";
const WCHAR kMask[] = u"*****";

bool IsBlank(WCHAR c)
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

// Accepts "/prop" and "-prop" in any letter case. The size test comes first so that token[0]
// exists, and the copy gives _wcsicmp the terminator that a view lacks.
bool IsPropSwitch(std::u16string_view token)
{
    return token.size() == 5 && (token[0] == u'/' || token[0] == u'-') &&
           _wcsicmp(std::u16string(token.substr(1)).c_str(), u"prop") == 0;
}

// "A=1,B=x\,y" becomes "A=*****,B=*****"; quotes around the whole list stay.
std::u16string MaskList(std::u16string_view list)
{
    // The size test keeps a single quote character from counting as both the opening and the
    // closing one.
    const bool wrapped = list.size() >= 2 && list.front() == u'"' && list.back() == u'"';
    if (wrapped)
    {
        list = list.substr(1, list.size() - 2);
    }
    std::u16string out;
    bool inValue = false;
    bool quoted = false;
    for (size_t i = 0; i < list.size(); ++i)
    {
        const WCHAR c = list[i];
        if (!inValue)
        {
            out.push_back(c);
            if (c == u'=')
            {
                // The mask is written as soon as the "=" is seen, so an empty value looks the same
                // as a filled one and the mask doesn't show the length. Characters of the value
                // itself are never copied.
                out += kMask;
                inValue = true;
                quoted = false;
            }
            continue;
        }
        if (c == u'\\' && i + 1 < list.size())
        {
            ++i;  // an escaped character (such as "\,") belongs to the value
        }
        else if (c == u'"')
        {
            quoted = !quoted;
        }
        else if (c == u',' && !quoted)
        {
            // Only a comma outside quotes ends the value. Ending it at a quoted comma would copy
            // the rest of the value to the output as if it were a name.
            out.push_back(c);
            inValue = false;
        }
    }
    return wrapped ? u"\"" + out + u"\"" : out;
}

}  // namespace

// Copies the arguments and masks the list that follows a prop switch: /prop "A=x y,B=2" /q becomes
// /prop "A=*****,B=*****" /q. Blanks are kept as they are, and null gives an empty string.
std::u16string RebootRestartScheduler::MaskPropertyValues(const WCHAR* arguments)
{
    std::u16string out;
    if (arguments == nullptr)
    {
        return out;
    }
    const std::u16string_view text(arguments);
    bool maskNext = false;
    size_t i = 0;
    while (i < text.size())
    {
        if (IsBlank(text[i]))
        {
            // Blanks leave maskNext alone, so any number of them may stand between the switch and
            // its list.
            out.push_back(text[i++]);
            continue;
        }
        // One argument: up to the next blank outside quotes.
        const size_t start = i;
        bool quoted = false;
        while (i < text.size() && (quoted || !IsBlank(text[i])))
        {
            // An escaped quote is part of the argument and must not toggle quoted, or the argument
            // would be split at the wrong blank.
            if (text[i] == u'\\' && i + 1 < text.size() && text[i + 1] == u'"')
            {
                i += 2;
                continue;
            }
            if (text[i] == u'"')
            {
                quoted = !quoted;
            }
            ++i;
        }
        const std::u16string_view token = text.substr(start, i - start);
        if (maskNext)
        {
            out += MaskList(token);
            maskNext = false;
        }
        else
        {
            out += token;
            maskNext = IsPropSwitch(token);
        }
    }
    return out;
}

const WCHAR* RebootRestartScheduler::GetRunKeyName()
{
    return GetRunKeyName(TavoToolbox::GetWindowsVersion(), TavoToolbox::IsWow64());
}

// Takes the version and bitness as parameters, so the choice depends on nothing else: 601 without
// WOW64 gives RunOnce, while 601 with WOW64 or any other version gives Run.
const WCHAR* RebootRestartScheduler::GetRunKeyName(int windowsVersion, bool wow64)
{
    if (windowsVersion == 601 && !wow64)
    {
        return u"Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
    }
    return u"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
}

// Returns ERROR_SUCCESS or the code of the step that failed. The message is filled in either case,
// so the caller can log it after success too.
LONG RebootRestartScheduler::SetRestartKey(const WCHAR* valueName, const WCHAR* arguments,
                                           std::u16string& message)
{
    message.clear();
    if (valueName == nullptr || *valueName == 0)
    {
        message = kNameMissing;
        return ERROR_INVALID_PARAMETER;
    }
    const WCHAR* keyName = GetRunKeyName();
    HKEY key = nullptr;
    const LONG opened =
        TavoToolbox::TavoRegCreateKeyEx(HKEY_LOCAL_MACHINE, keyName, 0, KEY_SET_VALUE, nullptr, &key);
    if (opened != ERROR_SUCCESS)
    {
        FormatWString(
            message,
            u"Tried to open '%s' for resuming after reboot, but TavoRegCreateKeyEx failed with error: %d.",
            keyName, static_cast<int>(opened));
        return opened;
    }
    // The buffer is zeroed and one element longer than the size passed on, so the path ends with a
    // null even if it fills that size.
    WCHAR program[MAX_PATH + 1] = {};
    GetModuleFileNameW(nullptr, program, MAX_PATH);
    // The run after the reboot needs the command line as it was; property values (passwords among
    // them) are masked only in the message that goes to the logs.
    const auto formData = [&program](const std::u16string& args)
    {
        std::u16string data;
        if (!args.empty())
        {
            // The program path is quoted because it may contain blanks; the arguments follow as
            // given.
            FormatWString(data, u"\"%s\" %s", program, args.c_str());
        }
        else
        {
            FormatWString(data, u"\"%s\"", program);
        }
        TavoToolbox::TrimRight(data);
        return data;
    };
    // Null is turned into empty text here, since a std::u16string can't be built from a null
    // pointer.
    const std::u16string data = formData(arguments != nullptr ? arguments : u"");
    const LONG written = TavoToolbox::TavoRegSetValueEx(key, valueName, data.c_str());
    if (written != ERROR_SUCCESS)
    {
        FormatWString(message,
                      u"Tried to write Run value for resuming after reboot, but TavoRegSetValueEx failed "
                      u"with error: %d.",
                      static_cast<int>(written));
    }
    else
    {
        FormatWString(message, u"Wrote Run registry value to resume after reboot: %s",
                      formData(MaskPropertyValues(arguments)).c_str());
    }
    // Reached after a failed write as well, so the opened key is closed on both paths.
    TavoToolbox::RegCloseKey(&key);
    return written;
}

// After a failed deletion the message stays empty; only the returned code tells the caller.
LONG RebootRestartScheduler::DeleteRestartKey(const WCHAR* valueName, std::u16string& message)
{
    message.clear();
    if (valueName == nullptr || *valueName == 0)
    {
        message = kNameMissing;
        return ERROR_INVALID_DATA;
    }
    const WCHAR* keyName = GetRunKeyName();
    HKEY key = nullptr;
    const LONG opened =
        TavoToolbox::TavoRegCreateKeyEx(HKEY_LOCAL_MACHINE, keyName, 0, KEY_SET_VALUE, nullptr, &key);
    if (opened != ERROR_SUCCESS)
    {
        FormatWString(message,
                      u"Tried to open '%s' to delete Run value after reboot, but TavoRegCreateKeyEx failed "
                      u"with error: %d.",
                      keyName, static_cast<int>(opened));
        return opened;
    }
    const LONG deleted = TavoToolbox::RegDeleteValue(key, valueName);
    TavoToolbox::RegCloseKey(&key);
    return deleted;
}

namespace TavoToolbox
{
namespace
{

// The last component of a directory path's text.
std::u16string LastComponent(const StrictPath& path)
{
    std::u16string text;
    path.RemoveTrailingBackslash(text);
    const size_t slash = text.rfind(u'\\');
    return slash == std::u16string::npos ? text : text.substr(slash + 1);
}

// Climbs from the program's folder until a folder of the name; false at the top.
bool ClimbTo(StrictPath& path, const WCHAR* program, const WCHAR* name)
{
    path.Clear();
    path.Assign(program, StrictPath::Directory);
    // The blank start value is neither empty nor a folder name, so the loop climbs at least once
    // and the program's own file name is never compared. For C:\work\src\bin\setup.exe and "src",
    // it looks at "bin", then stops at "src".
    std::u16string current = u" ";
    while (!current.empty() && _wcsicmp(current.c_str(), name) != 0)
    {
        path.GetParentDirectory();
        // An empty path means there is no parent left, and the empty name ends the loop.
        current = path.IsEmpty() ? std::u16string() : LastComponent(path);
    }
    return !current.empty();
}

}  // namespace

void FindKLFFolder(StrictPath& out)
{
    WCHAR program[MAX_PATH + 1] = {};
    GetModuleFileNameW(nullptr, program, MAX_PATH);
    FindKLFFolderFrom(program, out);
}

// First looks for a KLF folder above the program, then falls back on the build tree: from
// C:\work\src\bin\setup.exe it tries C:\work\export\daily\KLF. An empty out means that nothing was
// found.
void FindKLFFolderFrom(const WCHAR* program, StrictPath& out)
{
    if (ClimbTo(out, program, u"KLF"))
    {
        return;
    }
    // The first climb has used up the path, but ClimbTo begins again from the program each time.
    if (!ClimbTo(out, program, u"src"))
    {
        out.Clear();
        return;
    }
    out.GetParentDirectory();
    out.Append(u"export\\daily\\KLF", StrictPath::Directory);
    // Unlike a folder met while climbing, this path is only put together from text, so its
    // existence has to be checked.
    if (!DirectoryExists(out.GetString()))
    {
        out.Clear();
    }
}

}  // namespace TavoToolbox
