/*
 * Tells Windows Installer about the disks of an installed part by writing disk labels, a disk
 * prompt and, for a package on a removable or CD-ROM drive, its folder into the product's
 * source-list registry values. UpdateVolumeCache packs the product code to form the key names,
 * then handles two keys one after the other. Keys are opened but not created, and a failed open or
 * write is logged without stopping the other key.
 */
#include <cwchar>

#include "config/ArdoLogOStream.h"
#include "config/ConfigHost.h"
#include "model/CPart.h"
#include "model/PartHost.h"
#include "toolbox/Utilities.h"

namespace
{

// Windows Installer's packed product code: the first three groups reversed, then each pair of
// hexadecimal digits swapped.
std::u16string PackProductCode(const std::u16string& code)
{
    std::u16string digits;
    for (char16_t c : code)
    {
        if (c != u'{' && c != u'}' && c != u'-')
        {
            digits.push_back(c);
        }
    }
    // Anything but 32 digits is returned without packing; the ranges below need all 32.
    if (digits.size() != 32)
    {
        return digits;
    }
    std::u16string packed;
    // The reverse iterators yield digits 7 to 0, then 11 to 8, then 15 to 12: 12345678-9ABC-DEF0
    // becomes 87654321 CBA9 0FED. The loop then turns 12 34 into 21 43.
    packed.append(digits.rbegin() + 24, digits.rend());
    packed.append(digits.rbegin() + 20, digits.rbegin() + 24);
    packed.append(digits.rbegin() + 16, digits.rbegin() + 20);
    for (size_t i = 16; i < 32; i += 2)
    {
        packed.push_back(digits[i + 1]);
        packed.push_back(digits[i]);
    }
    return packed;
}

bool IsRemovableOrCdRom(const std::u16string& path)
{
    // A network path has no drive letter and counts as neither.
    if (path.size() < 2 || path[1] != u':')
    {
        return false;
    }
    const WCHAR root[] = {path[0], u':', u'\\', 0};
    const UINT type = GetDriveTypeW(root);
    return type == DRIVE_REMOVABLE || type == DRIVE_CDROM;
}

// The folder between the drive and the file name, as the run time's path splitter gives it.
std::u16string FolderOf(const std::u16string& path)
{
    const size_t start = path.size() >= 2 && path[1] == u':' ? 2 : 0;
    const size_t end = path.find_last_of(u"\\/");
    // The separators stay: D:\setup\core.msi gives \setup\, and D:\core.msi gives a single
    // backslash.
    return end == std::u16string::npos || end < start ? std::u16string()
                                                      : path.substr(start, end + 1 - start);
}

}  // namespace

void CPart::UpdateVolumeCache(const WCHAR* title)
{
    // The part info must be set, as the log and the string resource are reached through it.
    CConfigHost& host = m_partInfo->GetOwner()->GetHost();
    const std::u16string packed = PackProductCode(m_productCode);
    const std::u16string t = title != nullptr ? title : u"";
    host.Log(16, 0) << u"Attempting to update volume location cache for " << m_productName
                    << ArdoLogOStream::flush;
    // Lets a 32-bit process on 64-bit Windows reach the 64-bit registry view instead of the
    // redirected one.
    const REGSAM access = KEY_WRITE | (TavoToolbox::IsWow64() ? KEY_WOW64_64KEY : 0);

    WCHAR format[512] = {};
    LoadStringW(host.GetProgramModule(), 254, format, 512);
    WCHAR prompt[1024] = {};
    // The loaded text is the format and must take one string, the title. Both together have to fit
    // into 1024 characters, since swprintf_s does not truncate.
    swprintf_s(prompt, 1024, format, t.c_str());

    struct MediaKey
    {
        HKEY root;
        const WCHAR* rootName;
        std::u16string subkey;
    };
    const MediaKey keys[] = {
        {HKEY_CLASSES_ROOT, u"HKEY_CLASSES_ROOT", u"Installer\\Products\\" + packed + u"\\SourceList\\Media"},
        {HKEY_CURRENT_USER, u"HKEY_CURRENT_USER",
         u"Software\\Microsoft\\Installer\\Products\\" + packed + u"\\SourceList\\Media"},
    };
    for (const MediaKey& key : keys)
    {
        const std::u16string where = std::u16string(key.rootName) + u"\\" + key.subkey;
        HKEY handle = nullptr;
        LONG result = RegOpenKeyExW(key.root, key.subkey.c_str(), 0, access, &handle);
        if (result == ERROR_FILE_NOT_FOUND)
        {
            host.Log(16, 0) << u"VolumeCache: Did not find keys in " << where << ArdoLogOStream::flush;
            continue;
        }
        if (result == ERROR_SUCCESS)
        {
            // Keeps the first error and goes on writing, so one failed value does not stop the
            // rest. The size includes the terminating null, as REG_SZ expects.
            auto write = [&](const WCHAR* name, const std::u16string& value)
            {
                const LONG written =
                    RegSetValueExW(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                   static_cast<DWORD>((value.size() + 1) * sizeof(WCHAR)));
                if (result == ERROR_SUCCESS)
                {
                    result = written;
                }
            };
            // Each key numbers its disks from 1: Windows Installer reads "1" as the first disk in
            // either key.
            int number = 1;
            for (const std::u16string& label : m_volumeLabels)
            {
                WCHAR name[16] = {};
                swprintf_s(name, 16, u"%d", number++);
                write(name, label + u";" + t);
            }
            write(u"DiskPrompt", prompt);
            std::u16string package;
            try
            {
                package = GetPackagePath();
            }
            catch (...)
            {
                // The key must be closed by hand before the exception leaves the function. Labels
                // and prompt have been written by then, and a key still to come is left untouched.
                RegCloseKey(handle);
                throw;
            }
            // On other drives nothing is written, and a MediaPackage value already present stays.
            if (IsRemovableOrCdRom(package))
            {
                write(u"MediaPackage", FolderOf(package));
            }
            RegCloseKey(handle);
        }
        if (result == ERROR_SUCCESS)
        {
            host.Log(16, 0) << u"VolumeCache: Modified keys in " << where << ArdoLogOStream::flush;
        }
        else
        {
            host.Log(2, 0) << u"VolumeCache: Failed to modify key values in " << where << u" - Windows Error "
                           << static_cast<long long>(result) << ArdoLogOStream::flush;
        }
    }
}
