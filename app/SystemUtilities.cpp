/*
 * Builds locale names, reads strings from a Windows Installer session, loads dialog templates and
 * checks a typed target folder. Both installer look-ups go through QueryWithSizeProtocol and
 * return error codes, while ValidateTargetPath turns the toolbox's verdict into a WindowsError
 * carrying a setup message. Nothing is kept between calls.
 */
#include "app/SystemUtilities.h"

#include <new>

#include <msiquery.h>

#include "msi/InstallerError.h"
#include "toolbox/Language.h"
#include "toolbox/ResourceModule.h"
#include "toolbox/TavoOutput.h"
#include "toolbox/ValidateFolderPath.h"

namespace
{

// One of setup's messages with its %1.
std::u16string SetupMessage(UINT id, const std::u16string& argument)
{
    const std::u16string format = LoadSetupString(id);
    DWORD_PTR args[] = {reinterpret_cast<DWORD_PTR>(argument.c_str())};
    LPWSTR text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ARGUMENT_ARRAY | FORMAT_MESSAGE_ALLOCATE_BUFFER,
        format.c_str(), 0, 0, reinterpret_cast<LPWSTR>(&text), 0, reinterpret_cast<va_list*>(args));
    // If FormatMessageW fails, the raw format is returned with its %1 still in it. `text` is then
    // null, which LocalFree accepts.
    std::u16string message = length != 0 ? std::u16string(text, length) : format;
    LocalFree(text);
    return message;
}

}  // namespace

std::u16string BuildLocaleName(LCID locale)
{
    WCHAR language[128] = {};
    WCHAR country[128] = {};
    GetLocaleInfoW(locale, LOCALE_SENGLANGUAGE, language, 128);
    GetLocaleInfoW(locale, LOCALE_SENGCOUNTRY, country, 128);
    WCHAR name[300] = {};
    // The code page is padded to four digits: 874 becomes 0874, while 1252 stays as it is.
    swprintf_s(name, 300, u"%s_%s.%04d", language, country,
               static_cast<int>(TavoToolbox::GetAnsiCodePageForLocale(locale)));
    return name;
}

namespace
{

// Calls twice: first with no room, to learn the length, then with a buffer of that size. The
// length excludes the terminator, so a value of 3 characters needs a buffer of 4, and the second
// call sets `size` back to 3. On any failure `value` stays empty, also when the value grew between
// the calls and the second one answers ERROR_MORE_DATA.
UINT QueryWithSizeProtocol(UINT (*call)(MSIHANDLE, LPCWSTR, LPWSTR, LPDWORD), MSIHANDLE session,
                           const WCHAR* name, std::u16string& value)
{
    value.clear();
    WCHAR empty[1] = {};
    DWORD length = 0;
    UINT result = call(session, name, empty, &length);
    if (result != ERROR_SUCCESS && result != ERROR_MORE_DATA)
    {
        return result;
    }
    try
    {
        std::u16string buffer(length + 1, u'\0');
        DWORD size = length + 1;
        result = call(session, name, buffer.data(), &size);
        if (result == ERROR_SUCCESS)
        {
            buffer.resize(size);
            value = std::move(buffer);
        }
        return result;
    }
    catch (const std::bad_alloc&)
    {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
}

}  // namespace

UINT QueryPropertyValue(MSIHANDLE session, const WCHAR* name, std::u16string& value)
{
    return QueryWithSizeProtocol(MsiGetPropertyW, session, name, value);
}

UINT QueryDirectoryTargetPath(MSIHANDLE session, const WCHAR* directory, std::u16string& value)
{
    return QueryWithSizeProtocol(MsiGetTargetPathW, session, directory, value);
}

HGLOBAL LoadDialogTemplateResource(HMODULE module, UINT id)
{
    // Resource type 5 is RT_DIALOG.
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(5));
    return found != nullptr ? LoadResource(module, found) : nullptr;
}

bool ValidateTargetPath(const WCHAR* path)
{
    if (path == nullptr || *path == 0)
    {
        return false;
    }
    using TavoToolbox::FolderPathFault;
    const TavoToolbox::FolderPathCheck check = TavoToolbox::CheckFolderPath(path);
    std::u16string message;
    switch (check.fault)
    {
        case FolderPathFault::None:
        case FolderPathFault::Empty:
            return true;
        case FolderPathFault::TooLong:
            message = SetupMessage(51320, check.subject);
            break;
        case FolderPathFault::ReservedName:
            message = SetupMessage(51323, check.subject);
            break;
        case FolderPathFault::InvalidCharacter:
            message = SetupMessage(51324, check.subject);
            break;
        case FolderPathFault::Unmappable:
        {
            std::u16string language;
            // This message has a second argument, the language of the user's default locale, so it
            // is formatted by the toolbox and not by SetupMessage.
            TavoToolbox::GetLanguageName(LANGIDFROMLCID(GetUserDefaultLCID()), language);
            message = TavoToolbox::FormatToolboxString(11013, check.subject.c_str(), language.c_str());
            break;
        }
        case FolderPathFault::NotRooted:
        case FolderPathFault::VolumeUnavailable:
        case FolderPathFault::NotAFolder:
        case FolderPathFault::Missing:
            message = SetupMessage(51801, check.subject);
            break;
    }
    // Reached only with a fault, since the valid cases return inside the switch.
    throw WindowsError(check.code, message.c_str());
}
