// Version information: the VS_VERSION_INFO resource of a module file, read as a data file, and
// queries into its tree of blocks (each: length, value length, type, key, value, children).
#include <algorithm>
#include <cstring>
#include <string>

#include "modules/BuiltinModules.h"
#include "windows.h"
#include "winver.h"

namespace
{

// System modules the layer builds in have no file to read; those whose version programs test
// answer the one of the Windows release the machine plays.
struct BuiltinVersion
{
    const char16_t* name;
    WORD major;
    WORD minor;
    WORD build;
    WORD revision;
};
constexpr BuiltinVersion kBuiltinVersions[] = {{u"comctl32.dll", 6, 10, 19041, 1110}};

bool SamePath(std::u16string_view a, std::u16string_view b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](char16_t x, char16_t y) { return towlower(x) == towlower(y); });
}

// A version block of the fixed information alone, as a file's resource would hold it.
bool BuiltinVersionResource(LPCWSTR file, std::string& bytes)
{
    for (const BuiltinVersion& version : kBuiltinVersions)
    {
        WCHAR path[MAX_PATH] = {};
        const HMODULE module = GetModuleHandleW(version.name);
        if (module == nullptr || GetModuleFileNameW(module, path, MAX_PATH) == 0 || !SamePath(path, file))
        {
            continue;
        }
        static constexpr char16_t key[] = u"VS_VERSION_INFO";
        const size_t keyEnd = 6 + sizeof key;
        const size_t valueAt = (keyEnd + 3) & ~size_t(3);
        VS_FIXEDFILEINFO fixed{};
        fixed.dwSignature = 0xFEEF04BD;
        fixed.dwStrucVersion = 0x00010000;
        fixed.dwFileVersionMS = fixed.dwProductVersionMS = MAKELONG(version.minor, version.major);
        fixed.dwFileVersionLS = fixed.dwProductVersionLS = MAKELONG(version.revision, version.build);
        fixed.dwFileOS = 0x00040004;  // VOS_NT_WINDOWS32
        fixed.dwFileType = 2;         // VFT_DLL
        bytes.assign(valueAt + sizeof fixed, '\0');
        const WORD length = static_cast<WORD>(bytes.size());
        const WORD valueLength = sizeof fixed;
        std::memcpy(bytes.data(), &length, 2);
        std::memcpy(bytes.data() + 2, &valueLength, 2);
        std::memcpy(bytes.data() + 6, key, sizeof key);
        std::memcpy(bytes.data() + valueAt, &fixed, sizeof fixed);
        return true;
    }
    return false;
}

// The version resource of a file: loaded as data, copied out, released.
bool ReadVersionResource(LPCWSTR file, std::string& bytes)
{
    if (file != nullptr && BuiltinVersionResource(file, bytes))
    {
        return true;
    }
    if (!file)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    // The file as named: programs here have no extension, and the loader would add ".dll" to
    // a name without one (a trailing dot stops that).
    std::u16string name(file);
    const size_t leaf = name.find_last_of(u"\\/");
    if (name.find(u'.', leaf == std::u16string::npos ? 0 : leaf) == std::u16string::npos)
    {
        name += u'.';
    }
    const HMODULE module = LoadLibraryExW(name.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!module)
    {
        return false;
    }
    const HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(VS_VERSION_INFO), RT_VERSION);
    if (!resource)
    {
        const DWORD error = GetLastError();
        FreeLibrary(module);
        SetLastError(error == ERROR_RESOURCE_DATA_NOT_FOUND ? ERROR_RESOURCE_TYPE_NOT_FOUND : error);
        return false;
    }
    const auto* data = static_cast<const char*>(LockResource(LoadResource(module, resource)));
    bytes.assign(data, SizeofResource(module, resource));
    FreeLibrary(module);
    // The block's own length bounds every look-up in it: one longer than the resource would have
    // VerQueryValueW read past the copy its caller holds.
    WORD length = 0;
    if (bytes.size() >= sizeof length)
    {
        std::memcpy(&length, bytes.data(), sizeof length);
    }
    if (length < 6 || length > bytes.size())
    {
        SetLastError(ERROR_INVALID_DATA);
        return false;
    }
    return true;
}

struct Node
{
    const BYTE* start = nullptr;
    WORD length = 0;
    WORD valueLength = 0;
    WORD type = 0;  // 1: text, value length in characters; 0: binary, in bytes
    std::u16string_view key;
    const BYTE* value = nullptr;
    const BYTE* children = nullptr;
};

// Offsets inside a version block are aligned to 4 bytes from the block's start.
const BYTE* Align(const BYTE* base, const BYTE* p)
{
    return base + ((p - base + 3) & ~ptrdiff_t(3));
}

bool ReadNode(const BYTE* base, const BYTE* p, const BYTE* end, Node& node)
{
    if (p + 6 > end)
    {
        return false;
    }
    node.start = p;
    std::memcpy(&node.length, p, 2);
    std::memcpy(&node.valueLength, p + 2, 2);
    std::memcpy(&node.type, p + 4, 2);
    if (node.length < 6 || p + node.length > end)
    {
        return false;
    }
    const BYTE* nodeEnd = p + node.length;
    const auto* key = reinterpret_cast<const char16_t*>(p + 6);
    size_t keyLength = 0;
    while (reinterpret_cast<const BYTE*>(key + keyLength + 1) <= nodeEnd && key[keyLength] != 0)
    {
        ++keyLength;
    }
    node.key = std::u16string_view(key, keyLength);
    node.value = Align(base, reinterpret_cast<const BYTE*>(key + keyLength + 1));
    const size_t valueBytes = node.type == 1 ? size_t(node.valueLength) * 2 : node.valueLength;
    if (node.value + valueBytes > nodeEnd)
    {
        return false;
    }
    node.children = Align(base, node.value + valueBytes);
    return true;
}

bool SameKey(std::u16string_view a, std::u16string_view b)
{
    if (a.size() != b.size())
    {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i)
    {
        const auto fold = [](char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c; };
        if (fold(a[i]) != fold(b[i]))
        {
            return false;
        }
    }
    return true;
}

}  // namespace

DWORD WINAPI GetFileVersionInfoSizeW(LPCWSTR lptstrFilename, LPDWORD lpdwHandle)
{
    if (lpdwHandle)
    {
        *lpdwHandle = 0;
    }
    std::string bytes;
    if (!ReadVersionResource(lptstrFilename, bytes))
    {
        return 0;
    }
    // Room for the block and the converted copy that Windows keeps after it.
    return static_cast<DWORD>(bytes.size() * 2 + 4);
}

BOOL WINAPI GetFileVersionInfoW(LPCWSTR lptstrFilename, DWORD, DWORD dwLen, LPVOID lpData)
{
    if (!lpData)
    {
        SetLastError(ERROR_INVALID_DATA);
        return FALSE;
    }
    std::string bytes;
    if (!ReadVersionResource(lptstrFilename, bytes))
    {
        return FALSE;
    }
    std::memcpy(lpData, bytes.data(), std::min<size_t>(dwLen, bytes.size()));
    if (dwLen > bytes.size())
    {
        std::memset(static_cast<BYTE*>(lpData) + bytes.size(), 0, dwLen - bytes.size());
    }
    return TRUE;
}

BOOL WINAPI VerQueryValueW(LPCVOID pBlock, LPCWSTR lpSubBlock, LPVOID* lplpBuffer, PUINT puLen)
{
    if (!pBlock || !lpSubBlock || !lplpBuffer)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const auto* base = static_cast<const BYTE*>(pBlock);
    WORD total = 0;
    std::memcpy(&total, base, 2);
    Node node;
    if (!ReadNode(base, base, base + total, node))
    {
        SetLastError(ERROR_INVALID_DATA);
        return FALSE;
    }
    std::u16string_view path(lpSubBlock);
    while (!path.empty())
    {
        const size_t skip = path.find_first_not_of(u'\\');
        if (skip == std::u16string_view::npos)
        {
            break;
        }
        path.remove_prefix(skip);
        const std::u16string_view key = path.substr(0, path.find(u'\\'));
        path.remove_prefix(key.size());
        const BYTE* const end = node.start + node.length;
        bool found = false;
        for (const BYTE* child = node.children; child < end;)
        {
            Node next;
            if (!ReadNode(base, child, end, next))
            {
                break;
            }
            if (SameKey(next.key, key))
            {
                node = next;
                found = true;
                break;
            }
            child = Align(base, child + next.length);
        }
        if (!found)
        {
            SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
            return FALSE;
        }
    }
    *lplpBuffer = const_cast<BYTE*>(node.value);
    if (puLen)
    {
        *puLen = node.valueLength;
    }
    return TRUE;
}

namespace
{
const bool g_registered = winplatform::RegisterBuiltinModule(
    u"version.dll", {winplatform::Export("GetFileVersionInfoSizeW", &GetFileVersionInfoSizeW),
                     winplatform::Export("GetFileVersionInfoW", &GetFileVersionInfoW),
                     winplatform::Export("VerQueryValueW", &VerQueryValueW)});
}  // namespace
