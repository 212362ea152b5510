// Profile (ini) files: GetPrivateProfileStringW and friends. Every call reads the file; a write
// replaces it atomically in the encoding it had (ANSI in CP_ACP, UTF-16LE or UTF-8 with a mark).
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

#include "errhandlingapi.h"
#include "files/AnsiText.h"
#include "files/CaseFold.h"
#include "files/FileErrors.h"
#include "files/FileInfo.h"
#include "files/OpenFiles.h"
#include "files/PathResolve.h"
#include "files/SideStore.h"
#include "files/StandardFolders.h"
#include "kernel/Utf.h"
#include "machine/Machine.h"
#include "winbase.h"
#include "winerror.h"

namespace fs = std::filesystem;
using namespace winplatform;

namespace
{

// Turns ini text into a list of raw lines, answers look-ups on that list, and edits it for the
// write calls. A read goes through Load, which resolves the name, reads the bytes and decodes
// them; FindSection, SectionEnd and FindValue then parse lines on demand, so no parsed form has to
// be kept in step with the text. A write goes through Modify, which takes a process-wide mutex and
// a lock on the folder, loads the file again, runs an edit on the lines and hands them to Store.
// Lines an edit does not touch, comments and blanks included, go back with their text as it was
// read.
enum class Encoding
{
    Ansi,
    Utf16Le,
    Utf16Be,
    Utf8,
};

// The lines hold their text without line breaks, and section and key positions are plain indexes
// into them, so an insert or erase makes indexes found earlier stale.
struct Profile
{
    Encoding encoding = Encoding::Ansi;
    std::vector<std::u16string> lines;
};

// Serialises the writers of this process. Store names its temporary file by process id alone, so
// two threads writing the same profile at once would otherwise share one temporary file.
std::mutex g_writeMutex;

bool IsBlank(char16_t c)
{
    return c == u' ' || c == u'\t';
}

// Returns a view into the caller's text, which must outlive it. A carriage return is dropped at
// the end only, blanks and tabs at both ends.
std::u16string_view Trim(std::u16string_view s)
{
    while (!s.empty() && IsBlank(s.front()))
    {
        s.remove_prefix(1);
    }
    while (!s.empty() && (IsBlank(s.back()) || s.back() == u'\r'))
    {
        s.remove_suffix(1);
    }
    return s;
}

// A parsed line: a section header, a key (with or without '='), or nothing (blank, comment).
struct Parsed
{
    // A None line still belongs to the section around it: SectionEnd steps over it, and the
    // look-ups pass it by.
    enum Kind
    {
        None,
        Section,
        Key,
    } kind = None;
    std::u16string_view name;
    std::u16string_view value;
    // Tells "k" from "k=": both have an empty value, but GetPrivateProfileSectionW gives each back
    // in its own form.
    bool hasEquals = false;
};

// The name and value are views into `line`, so they die with it or when it is changed. " Name = x
// " gives the name "Name" and the value "x"; only the first '=' splits, so "a=b=c" has the value
// "b=c".
Parsed ParseLine(std::u16string_view line)
{
    Parsed p;
    const std::u16string_view t = Trim(line);
    if (t.empty() || t[0] == u';')
    {
        return p;
    }
    if (t[0] == u'[')
    {
        // A header without its ']' still counts and runs to the end of the line, and text after
        // the first ']' is ignored: "[a] x" and "[a" both name "a".
        const size_t close = t.find(u']');
        p.kind = Parsed::Section;
        p.name =
            Trim(t.substr(1, close == std::u16string_view::npos ? std::u16string_view::npos : close - 1));
        return p;
    }
    p.kind = Parsed::Key;
    const size_t eq = t.find(u'=');
    if (eq == std::u16string_view::npos)
    {
        p.name = t;
        return p;
    }
    p.hasEquals = true;
    p.name = Trim(t.substr(0, eq));
    p.value = Trim(t.substr(eq + 1));
    return p;
}

// 0, ERROR_FILE_NOT_FOUND for a missing file, or ERROR_INVALID_DATA for one that is not text.
DWORD Decode(const std::string& bytes, Profile& profile)
{
    // The byte-order mark picks the encoding, which is kept in the profile so that Encode can
    // write the same one back.
    std::u16string text;
    auto fromUtf16 = [&](size_t start, bool bigEndian)
    {
        text.reserve((bytes.size() - start) / 2);
        for (size_t i = start; i + 1 < bytes.size(); i += 2)
        {
            // `lo` and `hi` are the halves of the code unit, not file positions: for big-endian
            // bytes 00 41, `hi` is 00 and `lo` is 41, giving 'A'.
            const auto lo = static_cast<unsigned char>(bytes[i + (bigEndian ? 1 : 0)]);
            const auto hi = static_cast<unsigned char>(bytes[i + (bigEndian ? 0 : 1)]);
            text += static_cast<char16_t>(lo | (hi << 8));
        }
    };
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE)
    {
        profile.encoding = Encoding::Utf16Le;
        // An odd length leaves half a code unit at the end. The file is refused, so a later write
        // cannot drop that byte without notice.
        if (bytes.size() % 2)
        {
            return ERROR_INVALID_DATA;
        }
        fromUtf16(2, false);
    }
    else if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFE &&
             static_cast<unsigned char>(bytes[1]) == 0xFF)
    {
        profile.encoding = Encoding::Utf16Be;
        if (bytes.size() % 2)
        {
            return ERROR_INVALID_DATA;
        }
        fromUtf16(2, true);
    }
    else if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0)
    {
        profile.encoding = Encoding::Utf8;
        text = FromUtf8(std::string_view(bytes).substr(3));
    }
    else
    {
        // NUL bytes without a byte-order mark: UTF-16 without its mark, or no text at all.
        if (bytes.find('\0') != std::string::npos)
        {
            return ERROR_INVALID_DATA;
        }
        profile.encoding = Encoding::Ansi;
        text = DecodeAnsi(bytes, Machine::Current().AnsiCodePage());
    }
    profile.lines.clear();
    size_t start = 0;
    // The loop runs one step past the last character so that a final line without a line break is
    // kept too. CR, LF and CRLF each end one line.
    for (size_t i = 0; i <= text.size(); ++i)
    {
        if (i == text.size() || text[i] == u'\n' || text[i] == u'\r')
        {
            // Text ending in a line break yields no extra empty line, while blank lines inside are
            // kept: "a\r\n\r\nb" gives "a", "" and "b".
            if (i < text.size() || i > start)
            {
                profile.lines.push_back(text.substr(start, i - start));
            }
            // The pair CRLF is one break; without this skip its LF would add an empty line. The
            // bounds test comes first because `i` may equal the size here.
            if (i + 1 < text.size() && text[i] == u'\r' && text[i + 1] == u'\n')
            {
                ++i;
            }
            start = i + 1;
        }
    }
    return ERROR_SUCCESS;
}

// Each line ends in CRLF, the last one too, so a file that had bare LFs or no final line break
// gains them on its first write.
std::string Encode(const Profile& profile)
{
    std::u16string text;
    for (const auto& line : profile.lines)
    {
        text += line;
        text += u"\r\n";
    }
    std::string bytes;
    switch (profile.encoding)
    {
        case Encoding::Ansi:
            bytes = EncodeAnsi(text, Machine::Current().AnsiCodePage());
            break;
        case Encoding::Utf8:
            bytes = "\xEF\xBB\xBF" + ToUtf8(text);
            break;
        case Encoding::Utf16Le:
        case Encoding::Utf16Be:
        {
            const bool be = profile.encoding == Encoding::Utf16Be;
            bytes.reserve(2 + text.size() * 2);
            // The mark is written by hand, byte by byte like the text below, so the result does
            // not depend on the machine's own byte order.
            bytes += be ? "\xFE\xFF" : "\xFF\xFE";
            for (char16_t c : text)
            {
                const char lo = static_cast<char>(c & 0xFF);
                const char hi = static_cast<char>(c >> 8);
                bytes += be ? hi : lo;
                bytes += be ? lo : hi;
            }
            break;
        }
    }
    return bytes;
}

// The host file of a profile name: a bare name lives in the Windows folder.
DWORD ProfilePath(LPCWSTR fileName, ResolvedPath& path)
{
    std::u16string name = fileName ? std::u16string(fileName) : std::u16string(u"win.ini");
    // A drive prefix or any slash means the caller chose a place: "app.ini" goes to the Windows
    // folder, while ".\app.ini" and "C:app.ini" go to ResolvePath as they are.
    if (name.find_first_of(u"\\/") == std::u16string::npos && !(name.size() >= 2 && name[1] == u':'))
    {
        name = StandardFolderPath(StandardFolder::Windows) + u'\\' + name;
    }
    return ResolvePath(name, path);
}

// Appends to `bytes` without clearing it, so the caller passes an empty string.
DWORD ReadAll(const fs::path& host, std::string& bytes)
{
    const int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
    {
        return errno == ENOENT ? ERROR_FILE_NOT_FOUND : WinErrorFromErrno(errno);
    }
    struct stat st;
    // Opening a folder read-only succeeds on the host, so it has to be told apart here before the
    // reads.
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode))
    {
        ::close(fd);
        return ERROR_ACCESS_DENIED;
    }
    char buffer[65536];
    for (;;)
    {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
        {
            continue;
        }
        if (n <= 0)
        {
            break;
        }
        bytes.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return ERROR_SUCCESS;
}

// Reads a profile; 0 or the Windows error (2 missing, 13 not text).
DWORD Load(LPCWSTR fileName, Profile& profile, ResolvedPath* where = nullptr)
{
    ResolvedPath path;
    if (const DWORD error = ProfilePath(fileName, path))
    {
        return error;
    }
    // Filled before the existence test, because Modify needs the resolved place of a file it is
    // about to create.
    if (where)
    {
        *where = path;
    }
    if (!path.exists)
    {
        return MissingError(path);
    }
    std::string bytes;
    if (const DWORD error = ReadAll(path.host, bytes))
    {
        return error;
    }
    return Decode(bytes, profile);
}

// Writes a profile back through a temporary file and a rename, so a crash leaves the old or the
// new file, never half of one; the side store follows the new inode.
DWORD Store(const ResolvedPath& path, const Profile& profile, bool existed)
{
    struct stat st
    {
    };
    // `st` stays zeroed for a new file; for an old one it supplies the mode of the replacement and
    // the inode the side store has to move from.
    if (existed && ::stat(path.host.c_str(), &st) == 0)
    {
        // A rename needs rights on the folder, not on the file it replaces, so the read-only
        // attribute would stop nothing unless it were tested here.
        if (AttributesOf(path.host, st) & FILE_ATTRIBUTE_READONLY)
        {
            return ERROR_ACCESS_DENIED;
        }
        if (const DWORD error = CheckWriteAllowed(st.st_dev, st.st_ino))
        {
            return error;
        }
    }
    const std::string bytes = Encode(profile);
    // The temporary file sits beside the target because a rename is atomic only within one file
    // system.
    fs::path temp = path.host;
    temp += ".~zt" + std::to_string(::getpid());
    const int fd =
        ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, existed ? (st.st_mode & 07777) : 0666);
    if (fd < 0)
    {
        return WinErrorFromErrno(errno);
    }
    // A write may take fewer bytes than offered, so the loop goes on from `done` until all are
    // out; an interrupted call is repeated.
    size_t done = 0;
    while (done < bytes.size())
    {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
        {
            continue;
        }
        if (n < 0)
        {
            const DWORD error = WinErrorFromErrno(errno);
            ::close(fd);
            ::unlink(temp.c_str());
            return error;
        }
        done += static_cast<size_t>(n);
    }
    // Taken while the descriptor is open. The inode stays the same through the rename, so this is
    // the one the profile will have afterwards.
    struct stat written;
    ::fstat(fd, &written);
    // A failed close can report a write error that came late, so the rename is not tried after one
    // and the old file stays in place.
    if (::close(fd) != 0 || ::rename(temp.c_str(), path.host.c_str()) != 0)
    {
        const DWORD error = WinErrorFromErrno(errno);
        ::unlink(temp.c_str());
        return error;
    }
    NoteEntryAdded(path.host);  // the folder changed twice; its names did not, but for a new file
    if (existed)
    {
        sidestore::Rebind(path.host, st.st_ino, written.st_ino);
    }
    return ERROR_SUCCESS;
}

// Index of the first header line of a section, or npos.
size_t FindSection(const Profile& profile, std::u16string_view section)
{
    // The first match wins: when a section appears twice, the look-ups and SetKey see only the
    // first, while RemoveSection calls this until none is left.
    for (size_t i = 0; i < profile.lines.size(); ++i)
    {
        const Parsed p = ParseLine(profile.lines[i]);
        if (p.kind == Parsed::Section && EqualNoCase(p.name, section))
        {
            return i;
        }
    }
    return std::u16string::npos;
}

// One past the last line of the section starting at `header`.
size_t SectionEnd(const Profile& profile, size_t header)
{
    // `header` must be a valid index. The range up to the result takes in trailing blanks and
    // comments; for a header on the last line it is empty.
    size_t i = header + 1;
    while (i < profile.lines.size() && ParseLine(profile.lines[i]).kind != Parsed::Section)
    {
        ++i;
    }
    return i;
}

// Takes off one pair and only when both ends match: "'a'" gives "a", while a lone quote or a mixed
// pair stays as it is.
std::u16string_view StripQuotes(std::u16string_view value)
{
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
        value.back() == value.front())
    {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

// No value means the section or key is missing; a key with nothing after it gives an empty string
// instead. The result is a copy, so it does not depend on the profile's lines.
std::optional<std::u16string> FindValue(const Profile& profile, std::u16string_view section,
                                        std::u16string_view key)
{
    const size_t header = FindSection(profile, section);
    if (header == std::u16string::npos)
    {
        return std::nullopt;
    }
    const size_t end = SectionEnd(profile, header);
    for (size_t i = header + 1; i < end; ++i)
    {
        const Parsed p = ParseLine(profile.lines[i]);
        if (p.kind == Parsed::Key && EqualNoCase(p.name, key))
        {
            // The first of several equal keys wins, the same one that SetKey replaces or deletes.
            return std::u16string(p.value);
        }
    }
    return std::nullopt;
}

// A double-NUL list into the caller's buffer with Windows' truncation (size - 2 when cut).
DWORD CopyList(const std::vector<std::u16string>& names, LPWSTR buffer, DWORD size)
{
    if (!buffer || size == 0)
    {
        return 0;
    }
    // There is no room for the two closing NULs, and `size - 2` further down would wrap round.
    if (size == 1)
    {
        buffer[0] = 0;
        return 0;
    }
    std::u16string list;
    for (const auto& name : names)
    {
        list += name;
        list += u'\0';
    }
    if (list.empty())
    {
        buffer[0] = 0;
        buffer[1] = 0;
        return 0;
    }
    // Each name already carries its NUL, so one more closes the list. "a" and "bc" make 5
    // characters and need a buffer of 6; the returned 5 leaves out the final NUL.
    if (list.size() + 1 <= size)
    {
        std::copy(list.begin(), list.end(), buffer);
        buffer[list.size()] = 0;
        return static_cast<DWORD>(list.size());
    }
    // The cut may fall inside a name. With "a" and "bc" and a size of 5, three characters "a",
    // NUL, "b" are copied, two NULs follow and 3 is returned.
    std::copy_n(list.begin(), size - 2, buffer);
    buffer[size - 2] = 0;
    buffer[size - 1] = 0;
    return size - 2;
}

// One string with Windows' truncation (size - 1 when cut).
DWORD CopyString(std::u16string_view text, LPWSTR buffer, DWORD size)
{
    if (!buffer || size == 0)
    {
        return 0;
    }
    // One place is held back for the NUL: "hello" into a size of 4 gives "hel" and returns 3.
    const size_t n = std::min<size_t>(text.size(), size - 1);
    std::copy_n(text.begin(), n, buffer);
    buffer[n] = 0;
    return static_cast<DWORD>(n);
}

// `s` must not be null; callers test that first. The view points into the caller's string.
std::u16string_view TrimmedArg(LPCWSTR s)
{
    return Trim(std::u16string_view(s));
}

}  // namespace

// A null section lists the section names and a null key lists the keys of one section, both as
// double-NUL lists; with both given, the value or else the default is copied.
DWORD WINAPI GetPrivateProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpDefault,
                                      LPWSTR lpReturnedString, DWORD nSize, LPCWSTR lpFileName)
{
    Profile profile;
    const DWORD error = Load(lpFileName, profile);
    if (!lpAppName || !lpKeyName)
    {
        std::vector<std::u16string> names;
        // After a failed load the list stays empty, but CopyList still runs so that the caller's
        // buffer is terminated.
        if (error == ERROR_SUCCESS)
        {
            if (!lpAppName)
            {
                for (const auto& line : profile.lines)
                {
                    const Parsed p = ParseLine(line);
                    // A section repeated in the file, in whatever case, is listed once, under its
                    // first spelling. Keys below are not filtered this way.
                    if (p.kind == Parsed::Section &&
                        std::none_of(names.begin(), names.end(),
                                     [&](const auto& n) { return EqualNoCase(n, p.name); }))
                    {
                        names.emplace_back(p.name);
                    }
                }
            }
            else
            {
                const size_t header = FindSection(profile, TrimmedArg(lpAppName));
                if (header != std::u16string::npos)
                {
                    const size_t end = SectionEnd(profile, header);
                    for (size_t i = header + 1; i < end; ++i)
                    {
                        const Parsed p = ParseLine(profile.lines[i]);
                        if (p.kind == Parsed::Key)
                        {
                            names.emplace_back(p.name);
                        }
                    }
                }
            }
        }
        const DWORD result = CopyList(names, lpReturnedString, nSize);
        SetLastError(error);
        return result;
    }
    if (error == ERROR_SUCCESS)
    {
        // The look-up is trimmed like the file's own names, so " Key " finds "Key".
        if (const auto value = FindValue(profile, TrimmedArg(lpAppName), TrimmedArg(lpKeyName)))
        {
            SetLastError(ERROR_SUCCESS);
            return CopyString(StripQuotes(*value), lpReturnedString, nSize);
        }
    }
    // The default loses its trailing blanks, as Windows copies it.
    std::u16string_view fallback = lpDefault ? std::u16string_view(lpDefault) : std::u16string_view();
    while (!fallback.empty() && fallback.back() == u' ')
    {
        fallback.remove_suffix(1);
    }
    const DWORD result = CopyString(fallback, lpReturnedString, nSize);
    // A file that loaded but lacks the section or key reports "file not found" too; other load
    // errors pass through.
    SetLastError(error == ERROR_SUCCESS ? ERROR_FILE_NOT_FOUND : error);
    return result;
}

UINT WINAPI GetPrivateProfileIntW(LPCWSTR lpAppName, LPCWSTR lpKeyName, INT nDefault, LPCWSTR lpFileName)
{
    // A name list makes no sense as a number, so a null name gives the default without reading the
    // file.
    if (!lpAppName || !lpKeyName)
    {
        return static_cast<UINT>(nDefault);
    }
    Profile profile;
    if (Load(lpFileName, profile) != ERROR_SUCCESS)
    {
        return static_cast<UINT>(nDefault);
    }
    const auto value = FindValue(profile, TrimmedArg(lpAppName), TrimmedArg(lpKeyName));
    if (!value)
    {
        return static_cast<UINT>(nDefault);
    }
    // Leading digits count ("12abc" is 12, "abc" is 0); a sign is allowed.
    const std::u16string_view text = StripQuotes(*value);
    size_t i = 0;
    bool negative = false;
    // One sign is taken and the digits must follow at once: "- 5" stops at the blank and gives 0.
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+'))
    {
        negative = text[i] == u'-';
        ++i;
    }
    // Unsigned, so that too many digits wrap modulo 2^32 rather than overflow a signed type:
    // "4294967297" gives 1.
    uint32_t number = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
    {
        number = number * 10 + static_cast<uint32_t>(text[i] - u'0');
    }
    // Negated in unsigned arithmetic: "-12" gives 4294967284, which the caller reads back as -12
    // when it treats the result as signed.
    return negative ? static_cast<UINT>(0u - number) : number;
}

// Gives the section's keys as "name=value" entries. A null section skips the load, but the buffer
// is still terminated through CopyList.
DWORD WINAPI GetPrivateProfileSectionW(LPCWSTR lpAppName, LPWSTR lpReturnedString, DWORD nSize,
                                       LPCWSTR lpFileName)
{
    Profile profile;
    std::vector<std::u16string> lines;
    const DWORD error = lpAppName ? Load(lpFileName, profile) : ERROR_INVALID_PARAMETER;
    if (error == ERROR_SUCCESS)
    {
        const size_t header = FindSection(profile, TrimmedArg(lpAppName));
        if (header != std::u16string::npos)
        {
            const size_t end = SectionEnd(profile, header);
            for (size_t i = header + 1; i < end; ++i)
            {
                const Parsed p = ParseLine(profile.lines[i]);
                if (p.kind == Parsed::Key)
                {
                    // Rebuilt from the parsed parts, so blanks around '=' vanish ("a = 1" comes
                    // out as "a=1"), while quotes around the value stay, unlike in
                    // GetPrivateProfileStringW.
                    lines.push_back(p.hasEquals ? std::u16string(p.name) + u'=' + std::u16string(p.value)
                                                : std::u16string(p.name));
                }
            }
        }
    }
    const DWORD result = CopyList(lines, lpReturnedString, nSize);
    SetLastError(error);
    return result;
}

DWORD WINAPI GetPrivateProfileSectionNamesW(LPWSTR lpszReturnBuffer, DWORD nSize, LPCWSTR lpFileName)
{
    // The null section name selects the list of sections there, with the same truncation and last
    // error.
    return GetPrivateProfileStringW(nullptr, nullptr, nullptr, lpszReturnBuffer, nSize, lpFileName);
}

namespace
{

// An exclusive lock on a folder for one read-modify-write; none when the folder cannot be opened.
class FolderLock
{
public:
    // Close-on-exec matters here: a program started while the lock is held would otherwise inherit
    // the descriptor and keep the lock after this object is gone.
    explicit FolderLock(const fs::path& folder)
        : m_fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        if (m_fd >= 0)
        {
            // A signal can interrupt the wait, which is then started again. Another failure ends
            // the loop, and the work goes on without the lock.
            while (::flock(m_fd, LOCK_EX) != 0 && errno == EINTR)
            {
            }
        }
    }
    ~FolderLock()
    {
        if (m_fd >= 0)
        {
            ::close(m_fd);  // releases the lock
        }
    }
    // A copy would close the same descriptor twice and release the lock early.
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    int m_fd;
};

// The write behind the Write* functions: `edit` changes the profile and tells whether it did.
template <class Edit>
BOOL Modify(LPCWSTR fileName, bool createIfMissing, Edit edit)
{
    // Taken before the folder lock and held to the end, so the load, the edit and the store are
    // one step for other writers in this process.
    std::lock_guard<std::mutex> lock(g_writeMutex);
    Profile profile;
    ResolvedPath path;
    if (const DWORD error = ProfilePath(fileName, path))
    {
        SetLastError(error);
        return FALSE;
    }
    // Writers in other processes of the machine take turns on the file's folder (the file itself is
    // replaced by each write, so it cannot carry the lock).
    const FolderLock folderLock(path.host.parent_path());
    // Loaded only now that the lock is held, since another process may have changed the file while
    // this one waited. This also resolves the path afresh, so `path` tells whether the file exists
    // now.
    DWORD error = Load(fileName, profile, &path);
    // Remembered before `error` is cleared for a new file: Store checks attributes and keeps the
    // mode only when there was a file.
    const bool existed = error == ERROR_SUCCESS;
    // Only a missing file in an existing folder counts as new; a missing folder stays an error,
    // for deletes as well.
    if (error == ERROR_FILE_NOT_FOUND && path.parentExists)
    {
        if (!createIfMissing)
        {
            return TRUE;  // nothing to delete
        }
        error = ERROR_SUCCESS;  // a new file is ANSI, as Windows makes it
    }
    if (error != ERROR_SUCCESS)
    {
        SetLastError(error);
        return FALSE;
    }
    // An edit that changed nothing counts as success, and the file is not rewritten.
    if (!edit(profile))
    {
        return TRUE;
    }
    if (const DWORD stored = Store(path, profile, existed))
    {
        SetLastError(stored);
        return FALSE;
    }
    return TRUE;
}

// Removes every section of that name, not just the first, along with its comments and blank lines.
// `changed` is only ever set to true, so the caller starts it at false.
void RemoveSection(Profile& profile, std::u16string_view section, bool& changed)
{
    // Searched anew after each erase because the lines behind it have moved.
    for (size_t header = FindSection(profile, section); header != std::u16string::npos;
         header = FindSection(profile, section))
    {
        const size_t end = SectionEnd(profile, header);
        profile.lines.erase(profile.lines.begin() + static_cast<ptrdiff_t>(header),
                            profile.lines.begin() + static_cast<ptrdiff_t>(end));
        changed = true;
    }
}

// `value` null deletes the key.
bool SetKey(Profile& profile, std::u16string_view section, std::u16string_view key,
            const std::u16string* value)
{
    size_t header = FindSection(profile, section);
    if (header == std::u16string::npos)
    {
        if (!value)
        {
            return false;
        }
        profile.lines.push_back(u"[" + std::u16string(section) + u"]");
        profile.lines.push_back(std::u16string(key) + u"=" + std::u16string(*value));
        return true;
    }
    const size_t end = SectionEnd(profile, header);
    // Tracks the last line that is not blank, so that a new key lands above the blank lines that
    // separate this section from the next.
    size_t lastContent = header;
    for (size_t i = header + 1; i < end; ++i)
    {
        // `p` holds views into this line. The replacement below is built as a full new string
        // before it is assigned, so the old name is still readable while it is copied.
        const Parsed p = ParseLine(profile.lines[i]);
        if (p.kind == Parsed::Key && EqualNoCase(p.name, key))
        {
            if (!value)
            {
                profile.lines.erase(profile.lines.begin() + static_cast<ptrdiff_t>(i));
            }
            else
            {
                // The key keeps the case the file gave it.
                profile.lines[i] = std::u16string(p.name) + u"=" + std::u16string(*value);
            }
            return true;
        }
        // A comment counts as content here, so a new key goes after it.
        if (!Trim(profile.lines[i]).empty())
        {
            lastContent = i;
        }
    }
    if (!value)
    {
        return false;
    }
    // With "[a]", "x=1", "" and "[b]", `lastContent` is 1 and "y=2" goes in at index 2, ahead of
    // the blank line. In an empty section it follows the header directly.
    profile.lines.insert(profile.lines.begin() + static_cast<ptrdiff_t>(lastContent + 1),
                         std::u16string(key) + u"=" + std::u16string(*value));
    return true;
}

}  // namespace

BOOL WINAPI WritePrivateProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpString,
                                       LPCWSTR lpFileName)
{
    if (!lpAppName)
    {
        // All three null only flushes a cache, which this layer does not keep.
        if (!lpKeyName && !lpString)
        {
            return TRUE;
        }
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::u16string section(TrimmedArg(lpAppName));
    // A null key deletes the whole section, whatever the value. Nothing has to be created for
    // that, so a missing file counts as success.
    if (!lpKeyName)
    {
        return Modify(lpFileName, false,
                      [&](Profile& profile)
                      {
                          bool changed = false;
                          RemoveSection(profile, section, changed);
                          return changed;
                      });
    }
    const std::u16string key(TrimmedArg(lpKeyName));
    const std::u16string text = lpString ? std::u16string(lpString) : std::u16string();
    // Null and empty differ: a null string deletes the key, an empty one stores "key=" with
    // nothing after it.
    const std::u16string* value = lpString ? &text : nullptr;
    if (value && value->find_first_of(u"\r\n") != std::u16string::npos)
    {
        SetLastError(ERROR_INVALID_PARAMETER);  // a line break would make a second line
        return FALSE;
    }
    // Only setting a value may create the file. The edit captures locals by reference, which works
    // because Modify runs it before returning.
    return Modify(lpFileName, value != nullptr,
                  [&](Profile& profile) { return SetKey(profile, section, key, value); });
}

BOOL WINAPI WritePrivateProfileSectionW(LPCWSTR lpAppName, LPCWSTR lpString, LPCWSTR lpFileName)
{
    if (!lpAppName)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::u16string section(TrimmedArg(lpAppName));
    // A null list removes the section with its header, while an empty list further down leaves the
    // header with no lines under it.
    if (!lpString)
    {
        return Modify(lpFileName, false,
                      [&](Profile& profile)
                      {
                          bool changed = false;
                          RemoveSection(profile, section, changed);
                          return changed;
                      });
    }
    std::vector<std::u16string> lines;
    // The list must end in an empty string. Each step goes past one string and its NUL: "a=1",
    // NUL, "b=2", NUL, NUL gives two lines.
    for (LPCWSTR p = lpString; *p; p += std::char_traits<char16_t>::length(p) + 1)
    {
        lines.emplace_back(p);
    }
    return Modify(lpFileName, true,
                  [&](Profile& profile)
                  {
                      size_t header = FindSection(profile, section);
                      if (header == std::u16string::npos)
                      {
                          profile.lines.push_back(u"[" + section + u"]");
                          profile.lines.insert(profile.lines.end(), lines.begin(), lines.end());
                          return true;
                      }
                      const size_t end = SectionEnd(profile, header);
                      // The header line stays as the file has it; all below it up to the next
                      // header is replaced, comments and blank lines too.
                      profile.lines.erase(profile.lines.begin() + static_cast<ptrdiff_t>(header + 1),
                                          profile.lines.begin() + static_cast<ptrdiff_t>(end));
                      // begin() is asked for again because the erase made the earlier iterators
                      // past that point invalid.
                      profile.lines.insert(profile.lines.begin() + static_cast<ptrdiff_t>(header + 1),
                                           lines.begin(), lines.end());
                      return true;
                  });
}

// Stores a block of bytes as hex digits, high half first, followed by a checksum byte, under an
// ordinary key. Bytes 12 and FF (hex) sum to 111, so the text is "12FF11".
BOOL WINAPI WritePrivateProfileStructW(LPCWSTR lpszSection, LPCWSTR lpszKey, LPVOID lpStruct,
                                       UINT uSizeStruct, LPCWSTR szFile)
{
    if (!lpszKey || !lpStruct)
    {
        // No key deletes the section, no data deletes the key.
        return WritePrivateProfileStringW(lpszSection, lpszKey, nullptr, szFile);
    }
    static constexpr char16_t kHex[] = u"0123456789ABCDEF";
    std::u16string text;
    text.reserve(uSizeStruct * 2 + 2);
    unsigned sum = 0;
    const auto* bytes = static_cast<const unsigned char*>(lpStruct);
    for (UINT i = 0; i < uSizeStruct; ++i)
    {
        text += kHex[bytes[i] >> 4];
        text += kHex[bytes[i] & 15];
        sum += bytes[i];
    }
    // Only the low 8 bits of the sum are written, the part GetPrivateProfileStructW compares.
    text += kHex[(sum >> 4) & 15];
    text += kHex[sum & 15];
    return WritePrivateProfileStringW(lpszSection, lpszKey, text.c_str(), szFile);
}

// Undoes WritePrivateProfileStructW. The caller must ask for exactly the stored size, and its
// buffer is written only after the length, digits and checksum have all passed.
BOOL WINAPI GetPrivateProfileStructW(LPCWSTR lpszSection, LPCWSTR lpszKey, LPVOID lpStruct, UINT uSizeStruct,
                                     LPCWSTR szFile)
{
    if (!lpszSection || !lpszKey || !lpStruct)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Profile profile;
    if (const DWORD error = Load(szFile, profile))
    {
        SetLastError(error);
        return FALSE;
    }
    const auto value = FindValue(profile, TrimmedArg(lpszSection), TrimmedArg(lpszKey));
    if (!value)
    {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    // Two digits for each byte and two for the checksum: a struct of 2 bytes needs exactly 6
    // characters. This also keeps the digit indexes below in range.
    if (value->size() != static_cast<size_t>(uSizeStruct) * 2 + 2)
    {
        SetLastError(ERROR_BAD_LENGTH);
        return FALSE;
    }
    auto nibble = [](char16_t c) -> int
    {
        if (c >= u'0' && c <= u'9')
        {
            return c - u'0';
        }
        const char16_t u = UpperChar(c);
        return (u >= u'A' && u <= u'F') ? u - u'A' + 10 : -1;
    };
    // One byte more than the struct, for the checksum, which the loop decodes as the last element
    // but leaves out of the sum.
    std::vector<unsigned char> data(uSizeStruct + 1);
    unsigned sum = 0;
    for (size_t i = 0; i <= uSizeStruct; ++i)
    {
        const int hi = nibble((*value)[2 * i]);
        const int lo = nibble((*value)[2 * i + 1]);
        if (hi < 0 || lo < 0)
        {
            SetLastError(ERROR_INVALID_DATA);
            return FALSE;
        }
        data[i] = static_cast<unsigned char>(hi << 4 | lo);
        if (i < uSizeStruct)
        {
            sum += data[i];
        }
    }
    // The sum is cut to 8 bits before the test: 12 and FF (hex) give 111, which matches a stored
    // 11.
    if ((sum & 0xFF) != data[uSizeStruct])
    {
        SetLastError(ERROR_INVALID_DATA);
        return FALSE;
    }
    std::memcpy(lpStruct, data.data(), uSizeStruct);
    return TRUE;
}
