// ztfciv: the maker's checksum tool, as far as the installer uses it. Lists are XML with the root
// "FCIV" and one "FILE_ENTRY" per file holding "name" (the path relative to the start folder) and
// "MD5" (the base64 MD5 digest).
//
//   ztfciv -startDir DIR -xmlPath LIST             makes a list of every file below DIR
//   ztfciv -v -startDir DIR -xmlPath LIST          checks the files of LIST below DIR
//   ztfciv -filePath FILE -startDir DIR -xmlPath LIST
//                                                  adds or updates FILE's entry in LIST
//
// Exit codes: 0 done (or every file matches), 1 a file is missing or differs, 2 a wrong command
// line, 3 a folder or file that cannot be read or written. Tests make a run fail by setting
// ZTFCIV_FAIL_EXIT to the exit code wanted: the tool then ends with it at once.
#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <cryptopp/base64.h>
#include <cryptopp/filters.h>
#include <cryptopp/md5.h>

#include <optional>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "kernel/Utf.h"
#include "windows.h"

namespace
{

constexpr UINT kDone = 0;
constexpr UINT kMismatch = 1;
constexpr UINT kUsage = 2;
constexpr UINT kIoError = 3;

struct Handle
{
    HANDLE value;
    ~Handle()
    {
        if (value != INVALID_HANDLE_VALUE)
        {
            CloseHandle(value);
        }
    }
};

std::optional<std::string> ReadWhole(const std::u16string& path)
{
    Handle file{CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr)};
    if (file.value == INVALID_HANDLE_VALUE)
    {
        return std::nullopt;
    }
    std::string bytes;
    char block[65536];
    DWORD read = 0;
    while (ReadFile(file.value, block, sizeof block, &read, nullptr) && read > 0)
    {
        bytes.append(block, read);
    }
    return bytes;
}

// The base64 MD5 of a file; nothing when it cannot be read.
std::optional<std::string> DigestOf(const std::u16string& path)
{
    Handle file{CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr)};
    if (file.value == INVALID_HANDLE_VALUE)
    {
        return std::nullopt;
    }
    CryptoPP::Weak::MD5 md5;
    unsigned char block[65536];
    DWORD read = 0;
    while (ReadFile(file.value, block, sizeof block, &read, nullptr) && read > 0)
    {
        md5.Update(block, read);
    }
    unsigned char digest[16];
    md5.Final(digest);
    std::string text;
    CryptoPP::StringSource(digest, sizeof digest, true,
                           new CryptoPP::Base64Encoder(new CryptoPP::StringSink(text), false));
    return text;
}

// Writes the list beside its place and then puts it there, so a failed write keeps the old list.
bool WriteList(const pugi::xml_document& list, const std::u16string& path)
{
    struct Collect : pugi::xml_writer
    {
        std::string bytes;
        void write(const void* data, size_t size) override
        {
            bytes.append(static_cast<const char*>(data), size);
        }
    } out;
    list.save(out, "  ", pugi::format_default, pugi::encoding_utf8);
    const std::u16string fresh = path + u".new";
    {
        Handle file{CreateFileW(fresh.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr)};
        DWORD written = 0;
        if (file.value == INVALID_HANDLE_VALUE ||
            !WriteFile(file.value, out.bytes.data(), static_cast<DWORD>(out.bytes.size()), &written,
                       nullptr) ||
            written != out.bytes.size())
        {
            DeleteFileW(fresh.c_str());
            return false;
        }
    }
    if (!MoveFileExW(fresh.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING))
    {
        DeleteFileW(fresh.c_str());
        return false;
    }
    return true;
}

std::u16string WithoutTrailingBackslash(std::u16string path)
{
    while (path.size() > 3 && (path.back() == u'\\' || path.back() == u'/'))
    {
        path.pop_back();
    }
    return path;
}

// Every file below folder, as paths relative to it, in the order the folder lists them.
bool Walk(const std::u16string& root, const std::u16string& relative, std::vector<std::u16string>& files)
{
    const std::u16string pattern = root + (relative.empty() ? u"" : u"\\" + relative) + u"\\*";
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
    {
        return GetLastError() == ERROR_FILE_NOT_FOUND;
    }
    bool ok = true;
    do
    {
        const std::u16string name = found.cFileName;
        if (name == u"." || name == u"..")
        {
            continue;
        }
        const std::u16string path = relative.empty() ? name : relative + u"\\" + name;
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        {
            ok = Walk(root, path, files) && ok;
        }
        else
        {
            files.push_back(path);
        }
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return ok;
}

UINT Generate(const std::u16string& root, const std::u16string& listPath)
{
    const DWORD attributes = GetFileAttributesW(root.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
    {
        return kIoError;
    }
    std::vector<std::u16string> files;
    if (!Walk(root, u"", files))
    {
        return kIoError;
    }
    pugi::xml_document list;
    pugi::xml_node fciv = list.append_child("FCIV");
    for (const std::u16string& file : files)
    {
        const std::optional<std::string> digest = DigestOf(root + u"\\" + file);
        if (!digest)
        {
            return kIoError;
        }
        pugi::xml_node entry = fciv.append_child("FILE_ENTRY");
        entry.append_child("name").text().set(winplatform::ToUtf8(file).c_str());
        entry.append_child("MD5").text().set(digest->c_str());
    }
    return WriteList(list, listPath) ? kDone : kIoError;
}

bool LoadList(const std::u16string& path, pugi::xml_document& list)
{
    const std::optional<std::string> bytes = ReadWhole(path);
    return bytes && list.load_buffer(bytes->data(), bytes->size()) && list.child("FCIV");
}

UINT Verify(const std::u16string& root, const std::u16string& listPath)
{
    pugi::xml_document list;
    if (!LoadList(listPath, list))
    {
        return kIoError;
    }
    for (pugi::xml_node entry : list.child("FCIV").children("FILE_ENTRY"))
    {
        const std::u16string name = winplatform::FromUtf8(entry.child_value("name"));
        const std::optional<std::string> digest = DigestOf(root + u"\\" + name);
        if (!digest || *digest != entry.child_value("MD5"))
        {
            return kMismatch;
        }
    }
    return kDone;
}

std::u16string FullPath(const std::u16string& path)
{
    WCHAR full[MAX_PATH] = {};
    const DWORD length = GetFullPathNameW(path.c_str(), MAX_PATH, full, nullptr);
    return length > 0 && length < MAX_PATH ? std::u16string(full, length) : path;
}

UINT Update(const std::u16string& file, const std::u16string& root, const std::u16string& listPath)
{
    const std::optional<std::string> digest = DigestOf(file);
    if (!digest)
    {
        return kMismatch;
    }
    pugi::xml_document list;
    if (!LoadList(listPath, list))
    {
        return kIoError;
    }
    // The entry's name is the file's path below the root, else the path as given.
    const std::u16string fullFile = FullPath(file);
    const std::u16string fullRoot = WithoutTrailingBackslash(FullPath(root)) + u"\\";
    std::u16string name = file;
    if (fullFile.size() > fullRoot.size() &&
        _wcsnicmp(fullFile.c_str(), fullRoot.c_str(), fullRoot.size()) == 0)
    {
        name = fullFile.substr(fullRoot.size());
    }
    pugi::xml_node fciv = list.child("FCIV");
    pugi::xml_node target;
    for (pugi::xml_node entry : fciv.children("FILE_ENTRY"))
    {
        if (_wcsicmp(winplatform::FromUtf8(entry.child_value("name")).c_str(), name.c_str()) == 0)
        {
            target = entry;
            break;
        }
    }
    if (!target)
    {
        target = fciv.append_child("FILE_ENTRY");
        target.append_child("name").text().set(winplatform::ToUtf8(name).c_str());
    }
    pugi::xml_node md5 = target.child("MD5");
    if (!md5)
    {
        md5 = target.append_child("MD5");
    }
    md5.text().set(digest->c_str());
    return WriteList(list, listPath) ? kDone : kIoError;
}

UINT Run()
{
    WCHAR failure[16] = {};
    if (GetEnvironmentVariableW(u"ZTFCIV_FAIL_EXIT", failure, 16) > 0)
    {
        return static_cast<UINT>(_wtoi(failure));
    }
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (arguments == nullptr)
    {
        return kUsage;
    }
    bool verify = false;
    std::optional<std::u16string> startDir;
    std::optional<std::u16string> xmlPath;
    std::optional<std::u16string> filePath;
    bool usage = false;
    for (int i = 1; i < count; ++i)
    {
        const std::u16string argument = arguments[i];
        const bool hasValue = i + 1 < count;
        if (_wcsicmp(argument.c_str(), u"-v") == 0)
        {
            verify = true;
        }
        else if (_wcsicmp(argument.c_str(), u"-startDir") == 0 && hasValue)
        {
            startDir = arguments[++i];
        }
        else if (_wcsicmp(argument.c_str(), u"-xmlPath") == 0 && hasValue)
        {
            xmlPath = arguments[++i];
        }
        else if (_wcsicmp(argument.c_str(), u"-filePath") == 0 && hasValue)
        {
            filePath = arguments[++i];
        }
        else
        {
            usage = true;
        }
    }
    LocalFree(arguments);
    if (usage || !startDir || !xmlPath || (verify && filePath))
    {
        return kUsage;
    }
    const std::u16string root = WithoutTrailingBackslash(*startDir);
    if (filePath)
    {
        return Update(*filePath, root, *xmlPath);
    }
    return verify ? Verify(root, *xmlPath) : Generate(root, *xmlPath);
}

}  // namespace

int main()
{
    return winplatform::ExitFromMain(Run());
}
