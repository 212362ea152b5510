/*
 * Wraps the installer calls that need no open database, and makes GUID texts, identifiers and
 * short file names. One shared object serves all callers and is created on the first request.
 * Results go into a string that the caller passes in. Unexpected result codes are raised as
 * errors, while expected ends, such as no more items, come back as false. The free functions build
 * on each other: ShortFileName takes its folder name from NewGuidIdentifier, which shortens the
 * text of NewGuidString.
 */
#include "msi/MsiInstaller.h"

#include <mutex>
#include <string>
#include <vector>

#include "msi/InstallerError.h"
#include "msi/MsiBinding.h"
#include "msi/OmegaText.h"
#include "msi/SummaryText.h"

#include <rpc.h>

using msiaccess::AppendText;
using msiaccess::SetText;

namespace
{

// Released with the program's other static objects at exit.
SmartPtr<MsiInstaller> g_instance;
// Guards both the test and the creation of g_instance; the pointer handed out is copied while the
// lock is still held.
std::mutex g_instanceLock;

// A first size for GetProductInfo, which grows its buffer when needed, but a fixed limit for the
// paths in ShortFileName.
constexpr DWORD kPathChars = 260;

}  // namespace

SmartPtr<MsiInstaller> MsiInstaller::GetInstance()
{
    // A lock costs nothing here and makes a first call from two threads at once harmless.
    const std::lock_guard<std::mutex> guard(g_instanceLock);
    if (!g_instance)
    {
        g_instance = new MsiInstaller;
    }
    return g_instance;
}

IOmegaStringW& MsiInstaller::Describe(IOmegaStringW& out) const
{
    AppendText(out, u"Global MsiInstaller Object");
    return out;
}

INSTALLSTATE MsiInstaller::QueryProductState(const WCHAR* productCode)
{
    const INSTALLSTATE state = msidll::MsiQueryProductStateW(productCode);
    // Only a malformed argument raises an error; an unknown product is an ordinary state and is
    // returned.
    if (state == INSTALLSTATE_INVALIDARG)
    {
        RaiseMsiError(ERROR_INVALID_PARAMETER);
    }
    return state;
}

// Positive results, such as 1602 for a cancelled setup, go back to the caller, who must check
// them. Only values with the top bit set, as in an HRESULT, are negative as an int and get raised.
UINT MsiInstaller::ConfigureProduct(const WCHAR* productCode, int installLevel, INSTALLSTATE state,
                                    const WCHAR* commandLine)
{
    const UINT result = commandLine != nullptr
                            ? msidll::MsiConfigureProductExW(productCode, installLevel, state, commandLine)
                            : msidll::MsiConfigureProductW(productCode, installLevel, state);
    if (static_cast<int>(result) < 0)
    {
        RaiseMsiError(static_cast<LONG>(result));
    }
    return result;
}

IOmegaStringW& MsiInstaller::GetProductInfo(IOmegaStringW& out, const WCHAR* productCode,
                                            const WCHAR* property)
{
    std::u16string value(kPathChars, u'\0');
    DWORD length = kPathChars;
    UINT result = msidll::MsiGetProductInfoW(productCode, property, value.data(), &length);
    while (result == ERROR_MORE_DATA)
    {
        // The length reported leaves out the terminator: for a value of 300 characters the buffer
        // becomes 301. It is a loop because the value may grow between two calls.
        value.assign(length + 1, u'\0');
        length += 1;
        result = msidll::MsiGetProductInfoW(productCode, property, value.data(), &length);
    }
    CheckMsiResult(result);
    // Cuts the zero padding, since length now holds the number of characters written.
    value.resize(length);
    SetText(out, value);
    return out;
}

// Callers start at index 0 and count up until the result is false; productCode is then left as it
// was.
bool MsiInstaller::EnumRelatedProducts(const WCHAR* upgradeCode, DWORD index, IOmegaStringW& productCode)
{
    // A braced GUID has 38 characters, plus one for the terminator.
    WCHAR product[39] = {};
    const UINT result = msidll::MsiEnumRelatedProductsW(upgradeCode, 0, index, product);
    if (result == ERROR_NO_MORE_ITEMS)
    {
        return false;
    }
    CheckMsiResult(result);
    SetText(productCode, product);
    return true;
}

// The transform list is fetched only because the call returns it along with the patch code; it is
// dropped afterwards.
bool MsiInstaller::EnumPatches(const WCHAR* productCode, DWORD index, IOmegaStringW& patchCode)
{
    std::vector<WCHAR> transforms(256);
    for (;;)
    {
        WCHAR patch[100] = {};
        DWORD length = static_cast<DWORD>(transforms.size());
        const UINT result = msidll::MsiEnumPatchesW(productCode, index, patch, transforms.data(), &length);
        if (result == ERROR_MORE_DATA)
        {
            // Twice the reported length leaves room for the terminator: 300 gives a buffer of 600.
            // The same index is then asked for again.
            transforms.assign(2 * static_cast<size_t>(length), u'\0');
            continue;
        }
        // A product that is not known counts as one without patches.
        if (result == ERROR_NO_MORE_ITEMS || result == ERROR_UNKNOWN_PRODUCT)
        {
            return false;
        }
        CheckMsiResult(result);
        SetText(patchCode, patch);
        return true;
    }
}

IOmegaStringW& NewGuidString(IOmegaStringW& out)
{
    UUID uuid{};
    UuidCreate(&uuid);
    SetText(out, msiaccess::BracedGuidText(uuid));
    return out;
}

// Drops the first and last character without checking that they are braces, so it must run only
// once on a text: "{12AB-34CD}" gives "12AB_34CD". Texts shorter than two characters become empty.
IOmegaStringW& GuidToIdentifier(IOmegaStringW& text)
{
    std::u16string value(text.c_str());
    value = value.size() >= 2 ? value.substr(1, value.size() - 2) : std::u16string();
    for (WCHAR& ch : value)
    {
        if (ch == u'-')
        {
            ch = u'_';
        }
    }
    SetText(text, value);
    return text;
}

IOmegaStringW& NewGuidIdentifier(IOmegaStringW& out)
{
    NewGuidString(out);
    return GuidToIdentifier(out);
}

// Finds the short name by creating an empty file of that name in a new folder and asking the file
// system. The new folder has no other names to collide with. If any step fails, the name stays as
// it is.
IOmegaStringW& ShortFileName(IOmegaStringW& name)
{
    const std::u16string original(name.c_str());
    // A name with a folder part could reach outside the fresh folder; it is left as it is.
    if (original.empty() || original == u"." || original == u".." ||
        original.find_first_of(u"\\/:") != std::u16string::npos)
    {
        return name;
    }
    WCHAR temp[kPathChars + 1] = {};
    const DWORD tempLength = GetTempPathW(kPathChars, temp);
    if (tempLength == 0 || tempLength > kPathChars)
    {
        return name;
    }
    MsiOmegaString identifier;
    NewGuidIdentifier(identifier);
    // GetTempPathW ends its result with a backslash, so the identifier follows directly.
    const std::u16string folder = std::u16string(temp, tempLength) + identifier.c_str();
    if (!CreateDirectoryW(folder.c_str(), nullptr))
    {
        return name;
    }
    const std::u16string file = folder + u"\\" + original;
    const HANDLE handle =
        CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE)
    {
        CloseHandle(handle);
        WCHAR shortPath[kPathChars + 1] = {};
        const DWORD shortLength = GetShortPathNameW(file.c_str(), shortPath, kPathChars);
        // A length above the buffer size is the size needed, and the path has then not been
        // written.
        if (shortLength > 0 && shortLength <= kPathChars)
        {
            const std::u16string shortText(shortPath, shortLength);
            const size_t slash = shortText.rfind(u'\\');
            if (slash != std::u16string::npos)
            {
                SetText(name, shortText.substr(slash + 1));
            }
        }
        // The file must go first, since RemoveDirectoryW removes only an empty folder.
        DeleteFileW(file.c_str());
    }
    RemoveDirectoryW(folder.c_str());
    return name;
}
