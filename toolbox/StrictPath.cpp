/*
 * Holds a Windows path in a fixed buffer of MAX_PATH characters, together with flags for its kind
 * and its rules. New text passes CheckInput and CopyText, then Validate, which refuses or repairs
 * characters and closes a directory with a backslash, then Canonicalize, which resolves dot parts.
 * Joining goes through AppendText, which relies on that closing backslash. Refusals are raised as
 * errors, except while Accepts tries a text and has them noted in a thread-local flag. System path
 * functions are used where ProcessObjects has them, with code here to stand in.
 */
#include "toolbox/StrictPath.h"

#include <vector>

#include "toolbox/ErrorReport.h"
#include "toolbox/ErrorTrail.h"
#include "toolbox/ProcessObjects.h"
#include "toolbox/Utilities.h"

namespace TavoToolbox
{
namespace
{

// Set while StrictPath::Accepts tries a text: refusals are noted there instead of raised.
thread_local bool* t_probeRefused = nullptr;

// Control comes back to the caller while a text is being tried. Code after a call must therefore
// return or go on with a text that still fits the buffer.
template <typename... Args>
void Refuse(LONG code, const WCHAR* format, Args... args)
{
    if (t_probeRefused != nullptr)
    {
        *t_probeRefused = true;
        return;
    }
    RaiseError(code, format, args...);
}

// One place of the buffer is kept for the terminating zero, which leaves 259 characters.
constexpr size_t kMaxLength = MAX_PATH - 1;
constexpr const WCHAR* kTrail = u"TavoToolbox: Error in %s function";

// Character classes of PathGetCharTypeW.
constexpr UINT kInvalid = 0;
constexpr UINT kWild = 4;
constexpr UINT kSeparator = 8;

// The classes are bits, so Validate tests for wild and separator with &, and for the invalid class
// by comparing with 0.
UINT CharType(WCHAR c)
{
    DynamicSdkFunc<unsigned int>& function = ProcessObjects::Get().pathGetCharType;
    if (function.IsAvailable())
    {
        return function.As<UINT(WCHAR)>()(c);
    }
    if (c < 0x20 || c == u'"' || c == u'<' || c == u'>' || c == u'|')
    {
        return kInvalid;
    }
    // 1 means allowed in long names, the 3 below allowed in short names too. Validate accepts both
    // alike.
    if (c == u' ' || c == u',' || c == u';')
    {
        return 1;
    }
    if (c == u'*' || c == u'?')
    {
        return kWild;
    }
    if (c == u':' || c == u'\\' || c == u'/')
    {
        return kSeparator;
    }
    return 3;
}

WCHAR Fold(WCHAR c)
{
    return static_cast<WCHAR>(std::towupper(static_cast<wint_t>(c)));
}

// Stops at the first difference, at a common end or after `limit` characters. With a limit it
// works as a prefix test: "C:\Data\" against "c:\data\x" with limit 8 gives 0.
int CompareNoCase(const WCHAR* a, const WCHAR* b, size_t limit = static_cast<size_t>(-1))
{
    for (size_t i = 0; i < limit; ++i)
    {
        const WCHAR x = Fold(a[i]);
        const WCHAR y = Fold(b[i]);
        if (x != y)
        {
            return x < y ? -1 : 1;
        }
        if (x == 0)
        {
            return 0;
        }
    }
    return 0;
}

// Two characters exactly, so "C:" is a drive but "C:x" is an ordinary part.
bool IsDriveSpec(const std::u16string& component)
{
    return component.size() == 2 && component[1] == u':';
}

}  // namespace

StrictPath::StrictPath(UINT flags) : m_flags(flags)
{
    ErrorTrailEntry trail(kTrail, u"TavoToolbox::StrictPath::StrictPath");
    Validate();
}

StrictPath::StrictPath(const WCHAR* text, UINT flags) : m_flags(flags)
{
    ErrorTrailEntry trail(kTrail, u"TavoToolbox::StrictPath::StrictPath");
    std::u16string used;
    CheckInput(text, u"strPath", used);
    // Reached with a null text when the refusal was just noted; there is nothing to copy then and
    // the path stays empty.
    if (text == nullptr)
    {
        return;
    }
    CopyText(used);
    // Validate has to come first, because Canonicalize resolves a ".." only when a backslash
    // follows. The directory "C:\a\.." becomes "C:\a\..\" here and then "C:\".
    Validate();
    Canonicalize();
}

StrictPath::StrictPath(const StrictPath& other) : m_flags(other.m_flags)
{
    // No new check is needed, as the text was already held under the same flags.
    std::char_traits<WCHAR>::copy(m_text, other.m_text, MAX_PATH);
}

StrictPath::StrictPath(const StrictPath& other, UINT flags) : m_flags(flags)
{
    ErrorTrailEntry trail(kTrail, u"TavoToolbox::StrictPath::StrictPath");
    std::char_traits<WCHAR>::copy(m_text, other.m_text, MAX_PATH);
    // Other flags can mean other rules or another kind, so the copied text is checked again and
    // may gain a closing backslash.
    Validate();
}

StrictPath::~StrictPath() = default;

StrictPath& StrictPath::operator=(const StrictPath& other)
{
    ErrorTrailEntry trail(kTrail, u"TavoToolbox::StrictPath::operator =");
    // Copying the buffer onto itself is not allowed for char_traits::copy.
    if (this == &other)
    {
        return *this;
    }
    std::char_traits<WCHAR>::copy(m_text, other.m_text, MAX_PATH);
    m_text[kMaxLength] = 0;
    // The low byte of the flags comes from the source, bits 8 to 15 stay as they are here and the
    // upper half is cleared: 0x01 assigned over 0x0302 gives 0x0301.
    ChangeAttributes(other.m_flags & 0xFFFF, 0xFFFF00FF);
    return *this;
}

StrictPath& StrictPath::operator+=(const StrictPath& other)
{
    ErrorTrailEntry trail(kTrail, u"TavoToolbox::StrictPath::operator +=");
    AppendText(other.m_text, other.m_flags & 0xFFFF);
    return *this;
}

StrictPath StrictPath::operator+(const StrictPath& other) const
{
    ErrorTrailEntry trail(kTrail, u"TavoToolbox::StrictPath::operator +");
    StrictPath result(*this);
    result += other;
    return result;
}

void StrictPath::Assign(const WCHAR* text, UINT flags)
{
    ErrorTrailEntry trail(kTrail, u"TavoToolbox::StrictPath::Assign");
    std::u16string used;
    CheckInput(text, u"strPath", used);
    if (text == nullptr)
    {
        return;
    }
    CopyText(used);
    // The rule bits already set on this path outlive the new text and are joined with those in
    // `flags`.
    m_flags = flags | (m_flags & RuleMask);
    Validate();
    Canonicalize();
}

void StrictPath::Append(const WCHAR* text, UINT flags)
{
    ErrorTrailEntry trail(kTrail, u"TavoToolbox::StrictPath::Append");
    std::u16string used;
    CheckInput(text, u"pathToAppend", used);
    if (text == nullptr)
    {
        return;
    }
    AppendText(used.c_str(), flags);
    // The appended text may hold dot parts that reach back into the old one: "C:\a\" with
    // "b\..\..\c" ends as "C:\c".
    Canonicalize();
}

int StrictPath::Compare(const StrictPath& other) const
{
    ErrorTrailEntry trail(kTrail, u"TavoToolbox::StrictPath::Compare");
    // The low flag byte is compared before the text, so a directory and a file of the same
    // spelling are not equal. Case plays no part in the text comparison.
    const int kinds = static_cast<int>(m_flags & 0xFF) - static_cast<int>(other.m_flags & 0xFF);
    if (kinds != 0)
    {
        return kinds;
    }
    return CompareNoCase(m_text, other.m_text);
}

void StrictPath::GetParentDirectory()
{
    ErrorTrailEntry trail(kTrail, u"TavoToolbox::StrictPath::GetParentDirectory");
    if (m_flags & Depot)
    {
        RaiseError(ErrorCodes::Internal,
                   u"             StrictPath does not support getting parent directory of P4 paths %s",
                   m_text);
        return;
    }
    CutToParentDirectory(m_text, MAX_PATH);
    // What remains is a folder. If the path was not one before, the changed kind brings in
    // Validate, which sees to the closing backslash.
    ChangeAttributes(Directory, KindMask);
}

void StrictPath::ReleaseBuffer(UINT flags)
{
    ErrorTrailEntry trail(kTrail, u"TavoToolbox::StrictPath::ReleaseBuffer");
    // The caller wrote into the buffer directly, so the last place is set to zero before anything
    // measures the length.
    m_text[kMaxLength] = 0;
    m_flags = flags | (m_flags & RuleMask);
    Validate();
    Canonicalize();
}

void StrictPath::ChangeAttributes(UINT newBits, UINT mask)
{
    ErrorTrailEntry trail(kTrail, u"TavoToolbox::StrictPath::ChangeAttributes");
    // Bits outside the mask stay untouched. If nothing changes under the mask, Validate is not
    // run, so a caller that altered the text cannot count on a check from here.
    if ((newBits & mask) != (m_flags & mask))
    {
        m_flags = (newBits & mask) | (m_flags & ~mask);
        Validate();
    }
}

void StrictPath::GetFileName()
{
    ErrorTrailEntry trail(kTrail, u"TavoToolbox::StrictPath::GetFileName");
    std::u16string text(m_text);
    size_t cut = text.rfind(u'\\');
    if (cut == std::u16string::npos)
    {
        // Without a backslash the name starts after the drive's colon: "C:a.txt" gives "a.txt". A
        // text with neither is kept whole.
        cut = text.rfind(u':');
    }
    if (cut != std::u16string::npos)
    {
        CopyText(text.substr(cut + 1));
    }
    // Has to follow the cut, because the file name kind allows no separator in the text.
    ChangeAttributes(FileName, KindMask);
}

void StrictPath::MakeAbsolute(const StrictPath& base, UINT flags)
{
    if (IsAbsolute())
    {
        return;
    }
    // Assign overwrites this path, so its text and kind are saved first. `flags` must carry the
    // directory kind, or the append that follows is refused.
    const StrictPath relative(*this);
    Assign(base.m_text, flags);
    *this += relative;
}

void StrictPath::MakeAbsolute(UINT flags)
{
    StrictPath base(Directory);
    GetCurrentDirectoryPath(base);
    MakeAbsolute(base, flags);
}

size_t StrictPath::ExtensionDot() const
{
    const std::u16string_view text(m_text);
    const size_t lastSlash = text.rfind(u'\\');
    const size_t dot = text.rfind(u'.');
    // A dot before the last backslash belongs to a folder: "C:\a.b\c" has no extension. A name
    // such as ".cfg" counts as nothing but extension.
    if (dot == std::u16string_view::npos || (lastSlash != std::u16string_view::npos && dot < lastSlash))
    {
        return std::u16string_view::npos;
    }
    return dot;
}

bool StrictPath::HasFileExtension(const WCHAR* extension) const
{
    ErrorTrailEntry trail(kTrail, u"TavoToolbox::StrictPath::HasFileExtension");
    if (Kind() == Directory)
    {
        RaiseError(ErrorCodes::Internal, u"             Cannot change extension of directory: %s", m_text);
        return false;
    }
    if (extension == nullptr)
    {
        extension = u"";
    }
    // "txt" and ".txt" mean the same, and null means no extension. Just one dot is dropped.
    if (*extension == u'.')
    {
        ++extension;
    }
    const size_t dot = ExtensionDot();
    // A name that ends in a dot also matches the empty extension, as the pointer then stands on
    // the terminating zero.
    return CompareNoCase(dot == std::u16string::npos ? u"" : m_text + dot + 1, extension) == 0;
}

void StrictPath::ChangeFileExtension(const WCHAR* extension)
{
    ErrorTrailEntry trail(kTrail, u"TavoToolbox::StrictPath::ChangeFileExtension");
    if (Kind() == Directory)
    {
        RaiseError(ErrorCodes::Internal, u"             Cannot change extension of directory: %s", m_text);
        return;
    }
    if (extension == nullptr)
    {
        extension = u"";
    }
    if (*extension == u'.')
    {
        ++extension;
    }
    std::u16string text(m_text);
    const size_t dot = ExtensionDot();
    // The last dot is kept or added: "a.b.txt" with "log" gives "a.b.log", and with null it gives
    // "a.b.", dot included. RemoveFileExtension is the method that drops the dot.
    text = (dot == std::u16string::npos ? text + u"." : text.substr(0, dot + 1)) + extension;
    // A result that does not fit is refused rather than cut, so no other file is named by accident.
    if (text.size() > kMaxLength)
    {
        RaiseError(ErrorCodes::InvalidPath,
                   u"             Path too long: current length is %d; append length is %d; MAX_PATH is %d",
                   static_cast<int>(Length()), static_cast<int>(std::char_traits<WCHAR>::length(extension)),
                   MAX_PATH);
        return;
    }
    CopyText(text);
    // The new extension has not been checked yet and may hold separators or invalid characters.
    Validate();
}

void StrictPath::RemoveFileExtension()
{
    ErrorTrailEntry trail(kTrail, u"TavoToolbox::StrictPath::RemoveFileExtension");
    if (Kind() == Directory)
    {
        RaiseError(ErrorCodes::Internal, u"             Cannot remove file extension of a directory: %s",
                   m_text);
        return;
    }
    const size_t dot = ExtensionDot();
    if (dot != std::u16string::npos)
    {
        m_text[dot] = 0;
    }
}

void StrictPath::GetFileExtension(std::u16string& out) const
{
    ErrorTrailEntry trail(kTrail, u"TavoToolbox::StrictPath::GetFileExtension");
    if (Kind() == Directory)
    {
        RaiseError(ErrorCodes::Internal, u"             Cannot get file extension of a directory: %s",
                   m_text);
        return;
    }
    const size_t dot = ExtensionDot();
    // `out` is emptied when there is no extension, so it does not keep an earlier value.
    out = dot == std::u16string::npos ? std::u16string() : std::u16string(m_text + dot + 1);
}

bool StrictPath::IsAbsolute() const
{
    ErrorTrailEntry trail(kTrail, u"TavoToolbox::StrictPath::IsAbsolute");
    DynamicSdkFunc<int>& pathIsRelative = ProcessObjects::Get().pathIsRelative;
    if (pathIsRelative.IsAvailable())
    {
        return !pathIsRelative.As<BOOL(LPCWSTR)>()(m_text);
    }
    // Also makes sure that the second character may be read below. The test there takes "C:name"
    // for absolute too, and Validate then refuses it for the missing backslash.
    if (m_text[0] == 0)
    {
        return false;
    }
    return (m_text[0] == u'\\' && m_text[1] == u'\\') || m_text[1] == u':';
}

bool StrictPath::IsDriveLetter() const
{
    ErrorTrailEntry trail(kTrail, u"TavoToolbox::StrictPath::IsDriveLetter");
    return m_text[0] != 0 && std::iswalpha(static_cast<wint_t>(m_text[0])) && m_text[1] == u':';
}

bool StrictPath::GetLocalDeviceName(std::u16string& out) const
{
    ErrorTrailEntry trail(kTrail, u"TavoToolbox::StrictPath::GetLocalDeviceName");
    if (!IsDriveLetter())
    {
        return false;
    }
    // The drive without its backslash, such as "C:". `out` is left alone when there is no drive.
    out.assign(m_text, 2);
    return true;
}

void StrictPath::RemoveTrailingBackslash(std::u16string& out) const
{
    ErrorTrailEntry trail(kTrail, u"TavoToolbox::StrictPath::RemoveTrailingBackslash");
    // `out` keeps its old content for an empty path.
    if (IsEmpty())
    {
        return;
    }
    DynamicSdkFunc<WCHAR*>& removeBackslash = ProcessObjects::Get().pathRemoveBackslash;
    if (removeBackslash.IsAvailable())
    {
        // The system function edits its argument in place, so it gets a copy and this path stays
        // as it is.
        WCHAR buffer[MAX_PATH];
        std::char_traits<WCHAR>::copy(buffer, m_text, MAX_PATH);
        removeBackslash.As<LPWSTR(LPWSTR)>()(buffer);
        out = buffer;
        return;
    }
    out = m_text;
    // Three characters are taken for a drive root: "C:\" without its backslash would mean the
    // current folder of that drive.
    if (out.find(u'\\') != std::u16string::npos && out.back() == u'\\' && out.size() != 3)
    {
        out.pop_back();
    }
}

void StrictPath::GetVolume(bool useSystem)
{
    if (!IsAbsolute())
    {
        RaiseError(ErrorCodes::Internal, u"TavoToolbox: Non-absolute path '%s' passed to %s", m_text,
                   u"TavoToolbox::StrictPath::GetVolume");
        return;
    }
    DynamicSdkFunc<int>& getVolumePathName = ProcessObjects::Get().getVolumePathName;
    // The system call also knows volumes mounted in a folder, while the text below can tell drives
    // and shares alone.
    if (useSystem && getVolumePathName.IsAvailable())
    {
        WCHAR buffer[MAX_PATH] = {};
        getVolumePathName.As<BOOL(LPCWSTR, LPWSTR, DWORD)>()(m_text, buffer, MAX_PATH);
        Assign(buffer, Directory);
        return;
    }
    std::u16string text(m_text);
    if (text.size() > 1 && text[1] == u':')
    {
        // "C:\a\b" is cut to "C:\"; a bare "C:" stays as it is.
        if (text.size() > 3)
        {
            text.resize(3);
        }
    }
    else if (text.starts_with(u"\\\\"))
    {
        // The first search skips the two leading backslashes and finds the end of the server name,
        // the second the end of the share: "\\srv\share\dir\" becomes "\\srv\share\". A share with
        // no backslash after it is refused.
        const size_t afterServer = text.find(u'\\', 2);
        const size_t afterShare =
            afterServer == std::u16string::npos ? afterServer : text.find(u'\\', afterServer + 1);
        if (afterShare == std::u16string::npos)
        {
            RaiseError(ErrorCodes::Internal, u"TavoToolbox: Invalid path '%s' passed to %s", m_text,
                       u"TavoToolbox::StrictPath::GetVolume");
            return;
        }
        text.resize(afterShare + 1);
    }
    CopyText(text);
}

namespace
{

// The relative path of `path` against `base`; false when the two share no root at all.
bool RelativeTo(const StrictPath& path, const StrictPath& base, StrictPath& out)
{
    out.Clear();
    const size_t baseLength = base.Length();
    // A directory base ends in a backslash, so a match ends at a whole component: "C:\a\" is no
    // prefix of "C:\ab\c".
    if (baseLength <= path.Length() && CompareNoCase(path.GetString(), base.GetString(), baseLength) == 0)
    {
        out.Assign(path.GetString() + baseLength, path.GetFlags() & 0xFFFF);
        return true;
    }
    StrictPath parent(base);
    parent.GetParentDirectory();
    // With no parent left to try, the recursion ends without a common root.
    if (parent.IsEmpty())
    {
        return false;
    }
    // Each level goes up one folder and adds one "..\": for "C:\a\c.txt" against "C:\a\b\" the
    // parent "C:\a\" matches, `below` is "c.txt" and the answer "..\c.txt".
    StrictPath below(out.GetFlags() & 0xFFFF);
    if (!RelativeTo(path, parent, below))
    {
        return false;
    }
    out.Assign(u"..\\", StrictPath::Directory);
    // `out` already starts with "..\", so AppendText joins a further "..\" from `below` instead of
    // climbing with it.
    out += below;
    return true;
}

}  // namespace

void StrictPath::GetRelativePath(const StrictPath& base, StrictPath& out) const
{
    // Paths on different volumes have no relative path: the answer is the empty path.
    if (!RelativeTo(*this, base, out))
    {
        out.Clear();
    }
}

void StrictPath::GetRelativePath(StrictPath& out) const
{
    // Measured from its own folder, the path comes down to its last component.
    StrictPath parent(*this);
    parent.GetParentDirectory();
    GetRelativePath(parent, out);
}

void StrictPath::GetCommonPath(const StrictPath& other, StrictPath& out) const
{
    out.Clear();
    const std::u16string_view a(m_text);
    const std::u16string_view b(other.m_text);
    const bool uncA = a.starts_with(u"\\\\");
    const bool uncB = b.starts_with(u"\\\\");
    // A network path and a drive path share no root, so the answer stays empty.
    if (uncA != uncB)
    {
        return;
    }
    std::u16string common;
    // A UNC text's first component is the two backslashes with the server.
    size_t from = uncA ? 2 : 0;
    for (;;)
    {
        const size_t endA = a.find(u'\\', from);
        const size_t endB = b.find(u'\\', from);
        // Everything before `from` is equal in length, so ends at different places mean different
        // components. A last component without a backslash is not counted.
        if (endA == std::u16string_view::npos || endB == std::u16string_view::npos || endA != endB)
        {
            break;
        }
        // Starts at the end of the common part, not at `from`, so that the first UNC component is
        // compared with its two backslashes.
        const size_t start = common.size();
        if (CompareNoCase(std::u16string(a.substr(start, endA - start)).c_str(),
                          std::u16string(b.substr(start, endB - start)).c_str()) != 0)
        {
            break;
        }
        common.append(a.substr(start, endA + 1 - start));
        // The common part is stored after each matching component, so `out` holds the last good
        // one when the loop ends: "C:\a\b\" and "C:\a\c\" leave "C:\a\". The spelling is that of
        // this path.
        std::char_traits<WCHAR>::copy(out.GetBuffer(), common.c_str(), common.size() + 1);
        out.ReleaseBuffer(Directory);
        from = endA + 1;
    }
}

void StrictPath::CheckInput(const WCHAR* text, const char16_t* name, std::u16string& used) const
{
    if (text == nullptr)
    {
        Refuse(ErrorCodes::Internal, u"             Input path %s is NULL", name);
        return;
    }
    // The later steps use this copy, so `text` may even point into this path's own buffer.
    used = text;
    if (used.size() > kMaxLength)
    {
        if (!(m_flags & Truncate))
        {
            Refuse(ErrorCodes::InvalidPath, u"             Input path %s is longer than MAX_PATH: %s", name,
                   text);
        }
        // Reached with Truncate set, or while a text is being tried and the refusal was just
        // noted.
        used.resize(kMaxLength);
    }
    // "\dir" is refused, "\\srv" passes as the start of a network path, and Depot paths are
    // exempt.
    if (!(m_flags & Depot) && used.size() >= 1 && used[0] == u'\\' && (used.size() < 2 || used[1] != u'\\'))
    {
        Refuse(
            ErrorCodes::InvalidPath,
            u"             Input path %s has a leading backslash; leading backslashes are not supported: %s",
            name, text);
    }
}

void StrictPath::CopyText(const std::u16string& text)
{
    // Longer text is cut without a message, so callers that must not lose characters check the
    // length first. The rest of the buffer is zeroed, which also ends the text.
    const size_t length = std::min(text.size(), kMaxLength);
    std::char_traits<WCHAR>::copy(m_text, text.data(), length);
    std::fill(m_text + length, m_text + MAX_PATH, u'\0');
}

void StrictPath::Validate()
{
    // The Windows rules below do not apply to Depot paths, and their text stays as given.
    if (m_flags & Depot)
    {
        return;
    }
    const size_t length = Length();
    if (length > 0 && (m_flags & MustBeAbsolute) && !IsAbsolute())
    {
        Refuse(ErrorCodes::InvalidPath, u"             Invalid path - must be absolute: %s", m_text);
        return;
    }
    if (length > 0 && (m_flags & MustBeRelative) && IsAbsolute())
    {
        Refuse(ErrorCodes::InvalidPath, u"             Invalid path - must be relative: %s", m_text);
        return;
    }
    bool lastIsSeparator = false;
    for (size_t i = 0; i < length; ++i)
    {
        const WCHAR c = m_text[i];
        const UINT type = CharType(c);
        // Cleared for each character and set again by a well-placed separator, so after the loop
        // it speaks for the last character alone.
        lastIsSeparator = false;
        if (type == kInvalid)
        {
            if (!(m_flags & Repair))
            {
                Refuse(ErrorCodes::InvalidPath, u"             Path has invalid character at index %d: %s",
                       static_cast<int>(i), m_text);
                return;
            }
            // Invalid and wild characters are repaired to an underscore, misplaced separators
            // below to a hyphen. The length stays the same, so the loop can go on.
            m_text[i] = u'_';
        }
        else if (type & kWild)
        {
            if (m_flags & Wildcards)
            {
                continue;
            }
            if (!(m_flags & Repair))
            {
                Refuse(ErrorCodes::InvalidPath,
                       u"             Invalid path - wild character at index %d not allowed: %s",
                       static_cast<int>(i), m_text);
                return;
            }
            m_text[i] = u'_';
        }
        else if (type & kSeparator)
        {
            // A file name may hold no separator at all; elsewhere a colon is accepted at index 1
            // and nowhere else. With Repair the file name "a:b" becomes "a-b".
            const bool misplaced = Kind() == FileName || (c == u':' && i != 1);
            if (!misplaced)
            {
                lastIsSeparator = true;
                continue;
            }
            if (!(m_flags & Repair))
            {
                Refuse(ErrorCodes::InvalidPath, u"             Path has invalid character at index %d: %s",
                       static_cast<int>(i), m_text);
                return;
            }
            m_text[i] = u'-';
        }
    }
    if (lastIsSeparator && Kind() != Directory)
    {
        if (!(m_flags & Repair))
        {
            Refuse(ErrorCodes::InvalidPath,
                   u"             Path has a trailing backslash but is not a directory: %s", m_text);
            return;
        }
        // With Repair "C:\dir\" turns into "C:\dir-" when it is not meant as a directory.
        m_text[length - 1] = u'-';
    }
    if (length > 1 && m_text[1] == u':' && IsAbsolute())
    {
        if (!std::iswalpha(static_cast<wint_t>(m_text[0])))
        {
            Refuse(ErrorCodes::InvalidPath, u"             Path has an invalid drive letter: %s", m_text);
            return;
        }
        // A bare "C:" passes, and as a directory it gets its backslash below. "C:dir" does not
        // pass.
        if (m_text[2] != 0 && m_text[2] != u'\\')
        {
            Refuse(ErrorCodes::InvalidPath,
                   u"             Path is missing a backslash after the drive letter: %s", m_text);
            return;
        }
    }
    if (Kind() == Directory && length > 0 && m_text[length - 1] != u'\\')
    {
        // The backslash and the zero behind it both need a place, so at most 258 characters may
        // stand here.
        if (length >= kMaxLength)
        {
            Refuse(ErrorCodes::InvalidPath,
                   u"             Path too long: current length is %d; append length is %d; MAX_PATH is %d",
                   static_cast<int>(length), 1, MAX_PATH);
            return;
        }
        DynamicSdkFunc<WCHAR*>& addBackslash = ProcessObjects::Get().pathAddBackslash;
        if (addBackslash.IsAvailable())
        {
            addBackslash.As<LPWSTR(LPWSTR)>()(m_text);
        }
        else
        {
            m_text[length] = u'\\';
            m_text[length + 1] = 0;
        }
    }
}

void StrictPath::Canonicalize()
{
    if (m_flags & Depot)
    {
        return;
    }
    const std::u16string text(m_text);
    // Two backslashes mark a network path if another character follows. They are put aside here
    // and set in front again at the end, so that the folding of repeated backslashes does not
    // reach them.
    const bool unc = text.size() > 3 && text[0] == u'\\' && text[1] == u'\\' && text[2] != u'\\';
    const size_t start = unc ? 2 : 0;
    std::u16string body;
    for (size_t i = start; i < text.size(); ++i)
    {
        if (text[i] == u'\\' && !body.empty() && body.back() == u'\\')
        {
            continue;
        }
        body += text[i];
    }
    // A path that is not a network path loses its leading backslash, which can still get here
    // through ReleaseBuffer.
    if (!unc && !body.empty() && body[0] == u'\\')
    {
        body.erase(0, 1);
    }
    std::vector<std::u16string> parts;
    size_t from = 0;
    for (;;)
    {
        const size_t end = body.find(u'\\', from);
        // A closing backslash leaves an empty last part, and joining the parts brings the
        // backslash back.
        parts.push_back(body.substr(from, end == std::u16string::npos ? std::u16string::npos : end - from));
        if (end == std::u16string::npos)
        {
            break;
        }
        from = end + 1;
    }
    // The server and share of a UNC text and a drive are roots that ".." never climbs over.
    const size_t roots = unc ? 2 : (!parts.empty() && IsDriveSpec(parts[0]) ? 1 : 0);
    std::vector<std::u16string> kept;
    for (size_t i = 0; i < parts.size(); ++i)
    {
        // A dot part at the very end is kept as it is, since no backslash follows it.
        const bool followedByBackslash = i + 1 < parts.size();
        if (followedByBackslash && parts[i] == u".")
        {
            continue;
        }
        // "C:\a\..\b" becomes "C:\b". A ".." stays where there is nothing to take away, as in
        // "C:\..\b", or where another ".." stands before it, as in "..\..\a".
        if (followedByBackslash && parts[i] == u".." && kept.size() > roots && kept.back() != u"..")
        {
            kept.pop_back();
            continue;
        }
        kept.push_back(parts[i]);
    }
    std::u16string result = unc ? u"\\\\" : u"";
    for (size_t i = 0; i < kept.size(); ++i)
    {
        if (i > 0)
        {
            result += u'\\';
        }
        result += kept[i];
    }
    // The steps above drop characters and add none, so the result fits and nothing is cut.
    CopyText(result);
}

void StrictPath::AppendText(const WCHAR* text, UINT flags)
{
    ErrorTrailEntry trail(u"Cannot append '%s' with '%s'", static_cast<const WCHAR*>(m_text), text);
    if ((m_flags & Depot) || (flags & Depot))
    {
        RaiseError(ErrorCodes::Internal,
                   u"             StrictPath does not support appending with/to P4 paths.");
        return;
    }
    // A directory's text ends in a backslash, so the parts can be joined without adding a
    // separator.
    if (Kind() != Directory)
    {
        RaiseError(ErrorCodes::Internal, u"             First path does not have directory attribute");
        return;
    }
    if (text == nullptr || *text == 0)
    {
        return;
    }
    const WCHAR* rest = text;
    // Each leading "..\" climbs one folder: "C:\a\b\" with "..\c.txt" gives "C:\a\c.txt". A path
    // that starts with "..\" itself has no known folder to climb to, so the text is joined as it
    // is.
    if (!std::u16string_view(m_text).starts_with(u"..\\"))
    {
        while (std::u16string_view(rest).starts_with(u"..\\"))
        {
            GetParentDirectory();
            rest += 3;
        }
    }
    // Measured after the climbing, which has shortened the path.
    const size_t current = Length();
    size_t appended = std::char_traits<WCHAR>::length(rest);
    const bool directoryPart = (flags & KindMask) == Directory;
    if (m_flags & Truncate)
    {
        // Even a cut part needs room for one character, and a directory part for its backslash as
        // well.
        if (current == kMaxLength ||
            (current == kMaxLength - 1 && directoryPart && appended > 0 && rest[appended - 1] != u'\\'))
        {
            RaiseError(
                ErrorCodes::InvalidPath,
                u"             Path too long: current length is %d; append length is %d; MAX_PATH is %d",
                static_cast<int>(current), static_cast<int>(appended), MAX_PATH);
            return;
        }
        if (current + appended >= kMaxLength)
        {
            // With 250 characters present, a file part is cut to 9 and a directory part to 8,
            // which leaves a place for its closing backslash.
            appended = directoryPart ? kMaxLength - 1 - current : kMaxLength - current;
        }
    }
    else if (current + appended >= kMaxLength)
    {
        // Without Truncate the sum may reach 258 at most, so the closing backslash of a directory
        // still fits.
        RaiseError(ErrorCodes::InvalidPath,
                   u"             Path too long: current length is %d; append length is %d; MAX_PATH is %d",
                   static_cast<int>(current), static_cast<int>(appended), MAX_PATH);
        return;
    }
    std::char_traits<WCHAR>::copy(m_text + current, rest, appended);
    m_text[current + appended] = 0;
    // The joined path holds separators, which Validate would refuse for the file name kind, so
    // such a part leaves the path with no kind bits. Rule bits of other parts are added to those
    // already set.
    const UINT part = (flags & KindMask) == FileName ? 0 : flags;
    m_flags = (m_flags & ~KindMask) | (part & (KindMask | RuleMask));
    Validate();
}

StrictPathBufferGuard::~StrictPathBufferGuard()
{
    // True during an exception that started in the guard's lifetime. On the normal way out the
    // caller releases the buffer itself.
    if (std::uncaught_exceptions() > m_exceptions)
    {
        // An exception leaving a destructor during unwinding would end the program, so a refusal
        // of the half-written text is swallowed here.
        try
        {
            m_path.ReleaseBuffer(m_flags);
        }
        catch (...)
        {
        }
    }
}

void GetCurrentDirectoryPath(StrictPath& out)
{
    // Covers the time in which the buffer is written but not yet checked.
    StrictPathBufferGuard guard(out, StrictPath::Directory);
    GetCurrentDirectoryW(MAX_PATH, out.GetBuffer());
    out.ReleaseBuffer(StrictPath::Directory);
}

void UrlEscapePath(WCHAR* text)
{
    ProcessObjects& objects = ProcessObjects::Get();
    bool unc = false;
    if (objects.pathIsUNC.IsAvailable())
    {
        unc = objects.pathIsUNC.As<BOOL(LPCWSTR)>()(text) == 1;
    }
    else
    {
        const std::u16string_view view(text);
        unc = view.starts_with(u"\\\\") && view.find(u'\\', 2) != std::u16string_view::npos;
    }
    // Network paths take the loop below even where the system function exists.
    if (!unc && objects.urlEscape.IsAvailable())
    {
        WCHAR escaped[MAX_PATH] = {};
        DWORD size = MAX_PATH;
        const HRESULT result =
            objects.urlEscape.As<HRESULT(LPCWSTR, LPWSTR, LPDWORD, DWORD)>()(text, escaped, &size, 0);
        if (result != 0)
        {
            RaiseWindowsError(static_cast<DWORD>(result), u"UrlEscapeFunc");
            return;
        }
        // Copies the full MAX_PATH characters, so the caller's buffer has to be that large.
        std::char_traits<WCHAR>::copy(text, escaped, MAX_PATH);
        return;
    }
    std::u16string out;
    const size_t length = std::char_traits<WCHAR>::length(text);
    for (size_t i = 0; i < length; ++i)
    {
        const WCHAR c = text[i];
        if (c == u'\\')
        {
            // The two leading backslashes of a network path stay and the others become slashes:
            // "\\srv\my dir" gives "\\srv/my%20dir".
            out += unc && i < 2 ? u'\\' : u'/';
        }
        else if (std::iswalnum(static_cast<wint_t>(c)) || c == u':' || c == u'/' || c == u'.' || c == u'_' ||
                 (unc && !std::iswspace(static_cast<wint_t>(c))))
        {
            out += c;
        }
        else
        {
            // Characters above 0xFF are escaped as their UTF-16 code unit in four hex digits.
            static const char16_t kHex[] = u"0123456789abcdef";
            out += u'%';
            // A code unit above 0xFF needs two more digits: 0x20AC is written as "%20ac".
            if (c > 0xFF)
            {
                out += kHex[(c >> 12) & 0xF];
                out += kHex[(c >> 8) & 0xF];
            }
            out += kHex[(c >> 4) & 0xF];
            out += kHex[c & 0xF];
        }
    }
    // An escaped character takes three or five places, so the result can outgrow the buffer.
    // `text` is still unchanged at this point.
    if (out.size() > kMaxLength)
    {
        RaiseError(ErrorCodes::InvalidPath, u"             Escaped path is longer than MAX_PATH: %s", text);
        return;
    }
    std::char_traits<WCHAR>::copy(text, out.c_str(), out.size() + 1);
}

bool StrictPath::Accepts(const WCHAR* text, UINT flags)
{
    if (text == nullptr)
    {
        return false;
    }
    bool refused = false;
    // The previous value is put back afterwards, so that errors are raised again once the trial is
    // over.
    bool* const outer = t_probeRefused;
    t_probeRefused = &refused;
    // The constructor runs the usual checks, and the object itself is not needed. With Repair in
    // `flags`, characters that can be mended do not count as refused.
    const StrictPath probe(text, flags);
    t_probeRefused = outer;
    return !refused;
}

}  // namespace TavoToolbox
