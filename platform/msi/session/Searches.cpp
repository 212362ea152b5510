// AppSearch (registry and folder locators, file signatures) and FindRelatedProducts.
#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "fileapi.h"
#include "files/PathMapping.h"
#include "kernel/Utf.h"
#include "msi.h"
#include "msi/session/InstalledProductInfo.h"
#include "msi/session/RegistryRoot.h"
#include "msi/session/SessionActions.h"
#include "msi/session/SessionQuery.h"
#include "registry/UniqueHkey.h"
#include "winbase.h"
#include "wincrt.h"
#include "winreg.h"
#include "winver.h"

namespace winplatform::msi
{

namespace
{

// Looks for things already on the machine and records what it finds in session properties.
// AppSearch takes each signature through the component, registry, .ini and folder locators until
// one answers; the path they produce goes mostly through Resolve, which checks it against the
// Signature row with Matches and FindFile. FindRelatedProducts walks the Upgrade table instead and
// collects the codes of installed products whose version and language fit. Helpers report "not
// found" as nullopt, and both entry points return success whether or not anything was found, so
// later steps must look at the properties.
constexpr int kLocatorDirectory = 0;
constexpr int kLocatorFileName = 1;
constexpr int kLocatorRaw = 2;
constexpr int kLocator64Bit = 0x10;
// The allowance for one FindFile search, shared by all its levels of recursion.
constexpr int kMaxFoldersSearched = 10000;

// A key opened for reading in the 32-bit or 64-bit view. When the open fails it holds no key, so
// callers test Get() before using it.
class RegistryKey : public winplatform::UniqueHkey
{
public:
    RegistryKey(HKEY root, const std::u16string& path, REGSAM view)
    {
        if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ | view, Out()) != ERROR_SUCCESS)
        {
            Close();
        }
    }
};

// Two uppercase digits for each byte, high half first: the bytes 0A FF give "0AFF".
std::u16string Hex(const BYTE* data, size_t size)
{
    static const char16_t kDigits[] = u"0123456789ABCDEF";
    std::u16string out;
    for (size_t i = 0; i < size; ++i)
    {
        out += kDigits[data[i] >> 4];
        out += kDigits[data[i] & 15];
    }
    return out;
}

// A registry value as AppSearch gives it raw: texts as they are ("#" doubled at the start),
// numbers "#n", expandable texts "#%...", binary data "#x..." and multi-texts joined by [~].
std::optional<std::u16string> RegistryValue(HKEY root, const std::u16string& path, const std::u16string& name,
                                            REGSAM view)
{
    const RegistryKey key(root, path, view);
    if (!key.Get())
    {
        return std::nullopt;
    }
    DWORD type = 0;
    DWORD size = 0;
    // A null name asks for the key's default value, which is what an empty Name column means.
    const LPCWSTR valueName = name.empty() ? nullptr : name.c_str();
    // The first call gets just the type and size, so that the buffer can be sized for the second.
    if (RegQueryValueExW(key.Get(), valueName, nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
    {
        return std::nullopt;
    }
    // The four spare zero bytes keep the REG_DWORD copy below inside the buffer even when the
    // stored value is shorter than four bytes.
    std::vector<BYTE> data(size + sizeof(char16_t) * 2, 0);
    if (RegQueryValueExW(key.Get(), valueName, nullptr, &type, data.data(), &size) != ERROR_SUCCESS)
    {
        return std::nullopt;
    }
    auto text = [&]()
    {
        // The size is in bytes, hence the division. Stored text may or may not include its
        // terminator, so trailing NULs are stripped.
        std::u16string value(reinterpret_cast<const char16_t*>(data.data()), size / sizeof(char16_t));
        while (!value.empty() && value.back() == u'\0')
        {
            value.pop_back();
        }
        return value;
    };
    switch (type)
    {
        case REG_SZ:
        {
            const std::u16string value = text();
            // Doubling keeps text apart from numbers: the text "#5" becomes "##5", while a DWORD
            // of 5 becomes "#5".
            return !value.empty() && value[0] == u'#' ? u"#" + value : value;
        }
        case REG_EXPAND_SZ:
            return u"#%" + text();
        case REG_DWORD:
        {
            int32_t number = 0;
            // Read as signed, so a DWORD of 0xFFFFFFFF gives "#-1".
            std::memcpy(&number, data.data(), sizeof number);
            return u"#" + FromUtf8(std::to_string(number));
        }
        case REG_MULTI_SZ:
        {
            // The closing NULs are already gone, so only the separators between entries turn into
            // [~]: "a", "b" gives "a[~]b".
            std::u16string value = text();
            std::u16string out;
            for (const char16_t c : value)
            {
                out += c == u'\0' ? std::u16string(u"[~]") : std::u16string(1, c);
            }
            return out;
        }
        default:
            // Takes every type not named above, not just REG_BINARY; a value with no bytes gives
            // "#x".
            return u"#x" + Hex(data.data(), size);
    }
}

bool FolderExists(const std::u16string& path)
{
    // INVALID_FILE_ATTRIBUTES has all bits set, the directory bit included, so it must be ruled
    // out first or a missing path would pass for a folder.
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool FileExists(const std::u16string& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// An empty path stays empty, so that it does not turn into the root "\".
std::u16string WithBackslash(std::u16string path)
{
    if (!path.empty() && path.back() != u'\\')
    {
        path += u'\\';
    }
    return path;
}

// A row of the Signature table: the file a locator looks for, with its size and version bounds.
struct Signature
{
    std::u16string fileName;  // the long name
    std::u16string minVersion;
    std::u16string maxVersion;
    std::optional<long long> minSize;
    std::optional<long long> maxSize;
};

// Gives nullopt when the table or the row is missing; callers then check only that the path itself
// exists.
std::optional<Signature> SignatureOf(Session& session, const std::u16string& signature)
{
    if (!TableExists(session.GetDatabase(), u"Signature"))
    {
        return std::nullopt;
    }
    const auto rows =
        QueryRows(session.GetDatabase(),
                  u"SELECT `FileName`, `MinVersion`, `MaxVersion`, `MinSize`, `MaxSize` FROM `Signature` "
                  u"WHERE `Signature` = ?",
                  {signature});
    if (rows.empty())
    {
        return std::nullopt;
    }
    const Record& row = *rows[0];
    Signature result;
    const std::u16string name = row.fields[1].Text();
    // The column may hold "short|long": "APPLIC~1.EXE|Application.exe" gives "Application.exe",
    // and a name without a bar is used whole.
    const size_t bar = name.find(u'|');
    result.fileName = bar == std::u16string::npos ? name : name.substr(bar + 1);
    result.minVersion = row.fields[2].Text();
    result.maxVersion = row.fields[3].Text();
    // A null column must stay unset rather than read as 0, since a maximum of 0 would reject every
    // file with content.
    if (row.fields[4].kind == Field::Kind::Integer)
    {
        result.minSize = row.fields[4].integer;
    }
    if (row.fields[5].kind == Field::Kind::Integer)
    {
        result.maxSize = row.fields[5].integer;
    }
    return result;
}

// Four version fields "a.b.c.d"; missing fields are 0.
std::array<unsigned long, 4> FourFields(std::u16string_view text)
{
    std::array<unsigned long, 4> fields = {0, 0, 0, 0};
    size_t field = 0;
    for (const char16_t c : text)
    {
        if (c == u'.')
        {
            // Text after the fourth field is ignored.
            if (++field == fields.size())
            {
                break;
            }
        }
        else if (c >= u'0' && c <= u'9')
        {
            // Each field is capped at 65535, the most a 16-bit part of a file version can hold:
            // "70000" gives 65535. Characters other than digits and dots are skipped.
            fields[field] = std::min<unsigned long>(fields[field] * 10 + (c - u'0'), 0xFFFF);
        }
    }
    return fields;
}

// The file version of a file's version resource; nullopt without one.
std::optional<std::array<unsigned long, 4>> FileVersion(const std::u16string& path)
{
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
    if (size == 0)
    {
        return std::nullopt;
    }
    std::vector<BYTE> block(size);
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    // VerQueryValueW points `info` into `block`, so the numbers are copied into the result before
    // the block is freed.
    if (!GetFileVersionInfoW(path.c_str(), 0, size, block.data()) ||
        !VerQueryValueW(block.data(), u"\\", reinterpret_cast<LPVOID*>(&info), &length) || !info)
    {
        return std::nullopt;
    }
    // Each 32-bit half holds two fields: 0x00010002 in the upper one gives 1 and 2.
    return std::array<unsigned long, 4>{info->dwFileVersionMS >> 16, info->dwFileVersionMS & 0xFFFF,
                                        info->dwFileVersionLS >> 16, info->dwFileVersionLS & 0xFFFF};
}

// The file exists and lies within the signature's size and version bounds (both inclusive).
bool Matches(const Signature& signature, const std::u16string& path)
{
    if (!FileExists(path))
    {
        return false;
    }
    if (signature.minSize || signature.maxSize)
    {
        const auto host = HostPathFor(path);
        std::error_code error;
        const auto size = host ? std::filesystem::file_size(*host, error) : 0;
        // A file whose host path or size cannot be obtained does not match, because its bounds
        // cannot be checked.
        if (!host || error || (signature.minSize && static_cast<long long>(size) < *signature.minSize) ||
            (signature.maxSize && static_cast<long long>(size) > *signature.maxSize))
        {
            return false;
        }
    }
    if (!signature.minVersion.empty() || !signature.maxVersion.empty())
    {
        const auto version = FileVersion(path);
        if (!version || (!signature.minVersion.empty() && *version < FourFields(signature.minVersion)) ||
            (!signature.maxVersion.empty() && *version > FourFields(signature.maxVersion)))
        {
            return false;
        }
    }
    return true;
}

// A file of the signature in `folder` or, up to `depth` levels, below it. Symbolic links are not
// followed and at most `budget` folders are read, so a package that searches a whole drive (Z:
// is the host's root) ends instead of walking the host.
std::optional<std::u16string> FindFile(const std::u16string& folder, const Signature& signature, int depth,
                                       int& budget)
{
    // The folder itself is tried before anything below it, and this check costs none of the
    // budget.
    const std::u16string candidate = WithBackslash(folder) + signature.fileName;
    if (Matches(signature, candidate))
    {
        return candidate;
    }
    // At depth 0 the first test ends the search without touching the budget. Depth 2 covers the
    // folder, its subfolders and theirs.
    if (depth <= 0 || --budget < 0)
    {
        return std::nullopt;
    }
    const auto host = HostPathFor(folder);
    std::error_code error;
    if (!host || !std::filesystem::is_directory(*host, error))
    {
        return std::nullopt;
    }
    // With an error code given, a folder that cannot be opened yields no entries instead of
    // throwing.
    for (const auto& entry : std::filesystem::directory_iterator(*host, error))
    {
        if (!entry.is_symlink(error) && entry.is_directory(error))
        {
            // `budget` is passed by reference, so sibling branches draw on the same count; a copy
            // would give each branch the full allowance again.
            if (auto found = FindFile(WithBackslash(folder) + FromUtf8(entry.path().filename().string()),
                                      signature, depth - 1, budget))
            {
                return found;
            }
        }
    }
    return std::nullopt;
}

// A path found by a locator, checked against the signature as Windows does for its type: a file
// must match the signature; a folder with a signature is searched for its file, else must exist.
std::optional<std::u16string> Resolve(Session& session, const std::u16string& signature,
                                      const std::u16string& path, int type, int depth)
{
    const std::optional<Signature> wanted = SignatureOf(session, signature);
    if (type == kLocatorFileName)
    {
        // Without a Signature row there are no name or bounds to compare, so an existing file is
        // enough.
        if (!wanted)
        {
            return FileExists(path) ? std::optional(path) : std::nullopt;
        }
        const size_t slash = path.find_last_of(u"\\/");
        const std::u16string leaf = slash == std::u16string::npos ? path : path.substr(slash + 1);
        // The leaf is compared without regard to case, and must equal the signature's long name
        // before size and version are looked at.
        if (_wcsicmp(leaf.c_str(), wanted->fileName.c_str()) != 0 || !Matches(*wanted, path))
        {
            return std::nullopt;
        }
        return path;
    }
    // Here the result is the path of the file found, not of the folder that was searched.
    if (wanted && !wanted->fileName.empty())
    {
        int budget = kMaxFoldersSearched;
        return FindFile(path, *wanted, depth, budget);
    }
    if (!FolderExists(path))
    {
        return std::nullopt;
    }
    // Folder results end in a backslash, so a file name can be appended directly.
    return WithBackslash(path);
}

std::optional<std::u16string> SearchRegistry(Session& session, const std::u16string& signature)
{
    const auto rows = QueryRows(
        session.GetDatabase(),
        u"SELECT `Root`, `Key`, `Name`, `Type` FROM `RegLocator` WHERE `Signature_` = ?", {signature});
    if (rows.empty())
    {
        return std::nullopt;
    }
    const HKEY root = RegistryRootKey(rows[0]->fields[1].integer);
    // A null Type counts as 0, which means a directory in the 32-bit view.
    const int type = rows[0]->fields[4].kind == Field::Kind::Integer ? rows[0]->fields[4].integer : 0;
    if (!root)
    {
        return std::nullopt;
    }
    // The view flag sits above the kind in the same number: type 18 (0x12) reads the 64-bit view
    // and returns the raw value.
    const REGSAM view = (type & kLocator64Bit) ? KEY_WOW64_64KEY : KEY_WOW64_32KEY;
    const auto value = RegistryValue(root, session.Format(rows[0]->fields[2].Text()),
                                     session.Format(rows[0]->fields[3].Text()), view);
    if (!value)
    {
        return std::nullopt;
    }
    const int kind = type & 0x0F;
    // A raw value is returned as RegistryValue spells it, with its "#" prefixes, and is not
    // checked against the disk.
    if (kind == kLocatorRaw)
    {
        return value;
    }
    return Resolve(session, signature, *value,
                   kind == kLocatorFileName ? kLocatorFileName : kLocatorDirectory, 0);
}

// The folder part of a path, with its backslash.
std::u16string FolderPart(const std::u16string& path)
{
    // Either kind of slash ends the folder: "C:\App\a.exe" gives "C:\App\", and a bare name gives
    // an empty text.
    const size_t slash = path.find_last_of(u"\\/");
    return slash == std::u16string::npos ? std::u16string() : path.substr(0, slash + 1);
}

// A component installed for any product: its key path's folder, or the signature's file there.
std::optional<std::u16string> SearchComponents(Session& session, const std::u16string& signature)
{
    const auto rows =
        QueryRows(session.GetDatabase(),
                  u"SELECT `ComponentId`, `Type` FROM `CompLocator` WHERE `Signature_` = ?", {signature});
    if (rows.empty())
    {
        return std::nullopt;
    }
    const std::u16string component = rows[0]->fields[1].Text();
    // Unlike RegLocator, a null Type here means a file name.
    const int type =
        rows[0]->fields[2].kind == Field::Kind::Integer ? rows[0]->fields[2].integer : kLocatorFileName;
    WCHAR product[MAX_GUID_CHARS + 1] = {};
    // Clients are taken in index order, and the first one with the component installed locally
    // decides the result, even when its file then fails the signature.
    for (DWORD index = 0; MsiEnumClientsW(component.c_str(), index, product) == ERROR_SUCCESS; ++index)
    {
        std::u16string keyPath(1024, u'\0');
        DWORD length = static_cast<DWORD>(keyPath.size());
        // `length` goes in as the buffer's capacity and comes back as the length of the path, to
        // which the text is cut below.
        if (MsiGetComponentPathW(product, component.c_str(), keyPath.data(), &length) != INSTALLSTATE_LOCAL)
        {
            continue;
        }
        keyPath.resize(length);
        // A key path ending in a backslash is a folder; otherwise it is a file and the part after
        // the last slash is dropped.
        const bool folderKey = !keyPath.empty() && keyPath.back() == u'\\';
        const std::u16string folder = folderKey ? keyPath : FolderPart(keyPath);
        if ((type & 0x0F) == kLocatorFileName)
        {
            if (const auto wanted = SignatureOf(session, signature))
            {
                int budget = kMaxFoldersSearched;
                // Depth 0 looks in the component's own folder and not below it.
                return FindFile(folder, *wanted, 0, budget);
            }
            // With no signature the key file itself is the answer; a folder key has no file to
            // give.
            return folderKey ? std::nullopt : std::optional(keyPath);
        }
        return Resolve(session, signature, folder, kLocatorDirectory, 0);
    }
    return std::nullopt;
}

// A value of an .ini file in the Windows folder (or one comma-separated field of it).
std::optional<std::u16string> SearchIniFiles(Session& session, const std::u16string& signature)
{
    const auto rows = QueryRows(session.GetDatabase(),
                                u"SELECT `FileName`, `Section`, `Key`, `Field`, `Type` FROM `IniLocator` "
                                u"WHERE `Signature_` = ?",
                                {signature});
    if (rows.empty())
    {
        return std::nullopt;
    }
    const Record& row = *rows[0];
    std::u16string file = row.fields[1].Text();
    if (const size_t bar = file.find(u'|'); bar != std::u16string::npos)
    {
        file = file.substr(bar + 1);
    }
    // Plain joining, so the WindowsFolder property has to end in a backslash.
    const std::u16string path = session.Property(u"WindowsFolder") + file;
    const std::u16string section = row.fields[2].Text();
    const std::u16string key = row.fields[3].Text();
    std::u16string value(4096, u'\0');
    const DWORD length = GetPrivateProfileStringW(section.c_str(), key.c_str(), u"", value.data(),
                                                  static_cast<DWORD>(value.size()), path.c_str());
    value.resize(length);
    // The default passed above is empty, so a missing file, section or key looks the same as an
    // empty value: not found.
    if (value.empty())
    {
        return std::nullopt;
    }
    const int field = row.fields[4].kind == Field::Kind::Integer ? row.fields[4].integer : 0;
    if (field > 0)
    {
        size_t start = 0;
        // Steps over field - 1 commas. For field 3 of "a,b,c" start moves from 0 to 2 to 4, giving
        // "c"; field 4 runs out of commas and finds nothing.
        for (int i = 1; i < field && start != std::u16string::npos; ++i)
        {
            start = value.find(u',', start);
            start = start == std::u16string::npos ? start : start + 1;
        }
        if (start == std::u16string::npos)
        {
            return std::nullopt;
        }
        // For the last field find gives npos, and the huge count left after the subtraction makes
        // substr take the rest of the text.
        value = value.substr(start, value.find(u',', start) - start);
    }
    const int type =
        row.fields[5].kind == Field::Kind::Integer ? row.fields[5].integer & 0x0F : kLocatorFileName;
    if (type == kLocatorRaw)
    {
        return value;
    }
    return Resolve(session, signature, value, type == kLocatorFileName ? kLocatorFileName : kLocatorDirectory,
                   0);
}

// Builds the path from the row's parents downwards: each parent signature is resolved first by a
// recursive call, then this row's Path is added to it. If a parent is not found, the whole search
// fails.
std::optional<std::u16string> SearchFolders(Session& session, const std::u16string& signature, int level)
{
    const auto rows =
        QueryRows(session.GetDatabase(),
                  u"SELECT `Parent`, `Path`, `Depth` FROM `DrLocator` WHERE `Signature_` = ?", {signature});
    // The level limit ends a chain of parents that leads back to itself, which would otherwise
    // recurse without end.
    if (rows.empty() || level > 16)
    {
        return std::nullopt;
    }
    std::u16string path = session.Format(rows[0]->fields[2].Text());
    const std::u16string parent = rows[0]->fields[1].Text();
    if (!parent.empty())
    {
        // The parent is a signature too; its folder is where this path starts.
        const auto parentPath = SearchFolders(session, parent, level + 1);
        if (!parentPath)
        {
            return std::nullopt;
        }
        path = WithBackslash(*parentPath) + path;
    }
    // Only this locator searches below its folder; a null Depth means the folder alone.
    const int depth = rows[0]->fields[3].kind == Field::Kind::Integer ? rows[0]->fields[3].integer : 0;
    return Resolve(session, signature, path, kLocatorDirectory, depth);
}

// Version texts "a.b.c.d" compared on their first three fields, as upgrade detection does.
std::array<long, 3> VersionFields(std::u16string_view text)
{
    std::array<long, 3> fields = {0, 0, 0};
    size_t field = 0;
    for (const char16_t c : text)
    {
        if (c == u'.')
        {
            if (++field == fields.size())
            {
                break;
            }
        }
        else if (c >= u'0' && c <= u'9')
        {
            fields[field] = std::min<long>(fields[field] * 10 + (c - u'0'), 0x7FFFFFFF);
        }
    }
    return fields;
}

// Prefers the packed number, which holds major and minor in a byte each and the build in 16 bits:
// 16908291 (0x01020003) gives "1.2.3". Without it the version text is returned, which is empty for
// an unknown product.
std::u16string InstalledVersion(const std::u16string& product)
{
    const std::u16string packed = InstalledProductInfo(product.c_str(), u"Version");
    if (!packed.empty())
    {
        const unsigned long value = std::stoul(ToUtf8(packed));
        return FromUtf8(std::to_string(value >> 24) + "." + std::to_string((value >> 16) & 0xFF) + "." +
                        std::to_string(value & 0xFFFF));
    }
    return InstalledProductInfo(product.c_str(), u"VersionString");
}

}  // namespace

UINT AppSearch(Session& session)
{
    if (!TableExists(session.GetDatabase(), u"AppSearch"))
    {
        return ERROR_SUCCESS;
    }
    // Looked up once before the loop, since querying a locator table the package does not have
    // must be avoided for each row.
    const bool components = TableExists(session.GetDatabase(), u"CompLocator");
    const bool registry = TableExists(session.GetDatabase(), u"RegLocator");
    const bool iniFiles = TableExists(session.GetDatabase(), u"IniLocator");
    const bool folders = TableExists(session.GetDatabase(), u"DrLocator");
    for (const auto& row :
         QueryRows(session.GetDatabase(), u"SELECT `Property`, `Signature_` FROM `AppSearch`"))
    {
        const std::u16string property = row->fields[1].Text();
        const std::u16string signature = row->fields[2].Text();
        // Windows' order: components, the registry, .ini files, then folders.
        std::optional<std::u16string> found;
        // Each later locator is tried only while `found` is empty, so the first hit wins even if
        // another would also match.
        if (components)
        {
            found = SearchComponents(session, signature);
        }
        if (!found && registry)
        {
            found = SearchRegistry(session, signature);
        }
        if (!found && iniFiles)
        {
            found = SearchIniFiles(session, signature);
        }
        if (!found && folders)
        {
            found = SearchFolders(session, signature, 0);
        }
        if (found)
        {
            // With no hit the property is left as it was, so a value set beforehand serves as the
            // default.
            session.SetProperty(property, *found);
            session.Log(u"AppSearch: Property: " + property + u", Signature: " + signature + u" found.");
        }
    }
    return ERROR_SUCCESS;
}

// Each Upgrade row filters the installed products that share its upgrade code; those passing the
// version and language tests are added to the row's ActionProperty.
UINT FindRelatedProducts(Session& session)
{
    if (!TableExists(session.GetDatabase(), u"Upgrade"))
    {
        return ERROR_SUCCESS;
    }
    constexpr int kMinInclusive = 0x100;
    constexpr int kMaxInclusive = 0x200;
    constexpr int kLanguagesExclusive = 0x400;
    const std::u16string self = session.Property(u"ProductCode");
    const auto rows = QueryRows(session.GetDatabase(),
                                u"SELECT `UpgradeCode`, `VersionMin`, `VersionMax`, `Language`, "
                                u"`Attributes`, `ActionProperty` FROM `Upgrade`");
    for (const auto& row : rows)
    {
        const std::u16string upgradeCode = row->fields[1].Text();
        const std::u16string minimum = row->fields[2].Text();
        const std::u16string maximum = row->fields[3].Text();
        const std::u16string languages = row->fields[4].Text();
        const int attributes = row->fields[5].integer;
        const std::u16string property = row->fields[6].Text();
        WCHAR product[MAX_GUID_CHARS + 1] = {};
        for (DWORD index = 0;
             MsiEnumRelatedProductsW(upgradeCode.c_str(), 0, index, product) == ERROR_SUCCESS; ++index)
        {
            const std::u16string code(product);
            // The product being installed may share the upgrade code and must not be reported as
            // related to itself.
            if (code == self)
            {
                continue;
            }
            const auto version = VersionFields(InstalledVersion(code));
            if (!minimum.empty())
            {
                const auto low = VersionFields(minimum);
                // A product exactly at the minimum stays only with the inclusive flag: 1.2.0
                // against a minimum of "1.2.0" is skipped without 0x100. An empty bound sets no
                // limit.
                if ((attributes & kMinInclusive) ? version < low : version <= low)
                {
                    continue;
                }
            }
            if (!maximum.empty())
            {
                const auto high = VersionFields(maximum);
                if ((attributes & kMaxInclusive) ? version > high : version >= high)
                {
                    continue;
                }
            }
            if (!languages.empty())
            {
                const std::u16string language = InstalledProductInfo(code.c_str(), u"Language");
                bool listed = false;
                size_t start = 0;
                // `<=` lets the entry after a trailing comma be looked at; after the last entry
                // start becomes size + 1 and ends the loop.
                while (start <= languages.size())
                {
                    const size_t comma = languages.find(u',', start);
                    const size_t end = comma == std::u16string::npos ? languages.size() : comma;
                    listed = listed || languages.substr(start, end - start) == language;
                    start = end + 1;
                }
                // Skips a listed language when the flag is set and an unlisted one when it is not.
                // With "1033,1031" a product in 1031 is kept normally and skipped under 0x400.
                if (listed == ((attributes & kLanguagesExclusive) != 0))
                {
                    continue;
                }
            }
            const std::u16string current = session.Property(property);
            // The added semicolons make the search match whole entries, including the first and
            // last in the list.
            if ((u";" + current + u";").find(u";" + code + u";") != std::u16string::npos)
            {
                continue;  // found by an earlier run or row
            }
            // Codes build up separated by semicolons, without one in front of the first.
            session.SetProperty(property, current.empty() ? code : current + u";" + code);
            session.Log(u"FindRelatedProducts: found related product " + code + u" for " + property + u".");
        }
    }
    return ERROR_SUCCESS;
}

}  // namespace winplatform::msi
