/*
 * Reads and edits the summary information of databases, transforms and patches. The base class
 * turns typed reads and writes of numbered properties into msi.dll calls and adds the flag
 * handling. The derived classes give the same properties different meanings: property 7 holds
 * platforms and languages for a database, the target's platform and language for a transform, and
 * product codes for a patch. An edit of such a text reads the current value, rebuilds it and
 * writes it back whole. Changes stay with the open handle until Persist, which needs a summary
 * opened with a non-zero update count.
 */
#include "msi/MsiSummaryInfo.h"

#include "msi/InstallerError.h"
#include "msi/MsiBinding.h"
#include "msi/OmegaText.h"
#include "msi/ReadText.h"
#include "msi/SummaryText.h"

#include <msidefs.h>
#include <rpc.h>

using msiaccess::AppendFormat;
using msiaccess::AppendText;
using msiaccess::SetText;

namespace
{

// Property numbers of the summary information stream. CopyFrom depends on these numbers too, as it
// picks the data type by number range.
constexpr UINT kCodepage = 1;
constexpr UINT kTemplate = 7;
constexpr UINT kLastSavedBy = 8;
constexpr UINT kRevision = 9;
constexpr UINT kCreated = 12;
constexpr UINT kLastSaved = 13;
constexpr UINT kPageCount = 14;
constexpr UINT kWordCount = 15;
constexpr UINT kCharCount = 16;
constexpr UINT kSecurity = 19;

// Bits of the word count property: a value of 3 means short names and compressed together.
constexpr INT kShortNames = 1;
constexpr INT kCompressed = 2;

}  // namespace

// ---- MsiSummaryInfo ----

MsiSummaryInfo::~MsiSummaryInfo()
{
    if (m_handle != 0)
    {
        msidll::MsiCloseHandle(m_handle);
    }
}

IOmegaStringW& MsiSummaryInfo::Describe(IOmegaStringW& out) const
{
    AppendFormat(out, u"MSI Summary Information Handle %d", static_cast<int>(m_handle));
    return out;
}

void MsiSummaryInfo::OpenPath(const WCHAR* path, UINT updateCount)
{
    // The handle goes into a local first, so a failed open leaves both members as they were and
    // gives the destructor nothing new to close.
    MSIHANDLE handle = 0;
    // With database handle 0 Windows Installer opens the file from `path` itself. `updateCount` is
    // the largest number of properties that may be changed; 0 opens the summary read-only.
    CheckMsiResult(msidll::MsiGetSummaryInformationW(0, path, updateCount, &handle));
    m_handle = handle;
    m_updateCount = updateCount;
}

// Callers set `value` before the call, as Integer and CopyFrom do with 0, so it holds a defined
// number even when the property is absent.
void MsiSummaryInfo::GetInteger(UINT pid, INT& value) const
{
    UINT type = 0;
    FILETIME time{};
    CheckMsiResult(msidll::MsiSummaryInfoGetPropertyW(m_handle, pid, &type, &value, &time, nullptr, nullptr));
}

void MsiSummaryInfo::GetFileTime(UINT pid, FILETIME& time) const
{
    UINT type = 0;
    INT value = 0;
    time = FILETIME{};  // an absent property leaves the buffer untouched: it then reads as zero
    CheckMsiResult(msidll::MsiSummaryInfoGetPropertyW(m_handle, pid, &type, &value, &time, nullptr, nullptr));
}

IOmegaStringW& MsiSummaryInfo::GetString(UINT pid, IOmegaStringW& out) const
{
    return msiaccess::ReadText(out,
                               [&](WCHAR* buffer, DWORD* length)
                               {
                                   // The API wants somewhere to put each kind of value; for text
                                   // only the buffer and its length matter, and these three are
                                   // discarded.
                                   UINT type = 0;
                                   INT value = 0;
                                   FILETIME time{};
                                   return msidll::MsiSummaryInfoGetPropertyW(m_handle, pid, &type, &value,
                                                                             &time, buffer, length);
                               });
}

std::u16string MsiSummaryInfo::Text(UINT pid) const
{
    MsiOmegaString text;
    GetString(pid, text);
    return text.c_str();
}

INT MsiSummaryInfo::Integer(UINT pid) const
{
    INT value = 0;
    GetInteger(pid, value);
    return value;
}

void MsiSummaryInfo::SetString(UINT pid, const WCHAR* text)
{
    // The text is passed as wide characters but stored as VT_LPSTR, in the code page named by
    // property 1. That property therefore has to be set before any text.
    CheckMsiResult(msidll::MsiSummaryInfoSetPropertyW(m_handle, pid, VT_LPSTR, 0, nullptr, text));
}

// For the code page, which is stored as a 16-bit value; the other numbers go through SetInteger as
// 32-bit ones.
void MsiSummaryInfo::SetShort(UINT pid, SHORT value)
{
    CheckMsiResult(msidll::MsiSummaryInfoSetPropertyW(m_handle, pid, VT_I2, value, nullptr, nullptr));
}

void MsiSummaryInfo::SetInteger(UINT pid, INT value)
{
    CheckMsiResult(msidll::MsiSummaryInfoSetPropertyW(m_handle, pid, VT_I4, value, nullptr, nullptr));
}

void MsiSummaryInfo::SetFileTime(UINT pid, const FILETIME& time)
{
    // The API takes a pointer to non-const, so it gets a copy and the caller's value stays const.
    FILETIME copy = time;
    CheckMsiResult(msidll::MsiSummaryInfoSetPropertyW(m_handle, pid, VT_FILETIME, 0, &copy, nullptr));
}

// The result is always 0, because a failure leaves through CheckMsiResult.
UINT MsiSummaryInfo::Persist()
{
    CheckMsiResult(msidll::MsiSummaryInfoPersist(m_handle));
    return 0;
}

SHORT MsiSummaryInfo::GetCodepage() const
{
    // Code pages above 32767 come out negative: 65001 reads as -535 until it is cast to WORD.
    return static_cast<SHORT>(Integer(kCodepage));
}

void MsiSummaryInfo::SetCodepage(SHORT codepage)
{
    SetShort(kCodepage, codepage);
}

void MsiSummaryInfo::GetLastSaveTime(FILETIME& time) const
{
    GetFileTime(kLastSaved, time);
    // GetFileTime gives zero for an absent property, so a summary that was never marked as saved
    // answers with its creation time.
    if (time.dwLowDateTime == 0 && time.dwHighDateTime == 0)
    {
        GetFileTime(kCreated, time);
    }
}

INT MsiSummaryInfo::GetPageCount() const
{
    return Integer(kPageCount);
}

void MsiSummaryInfo::SetPageCount(INT count)
{
    SetInteger(kPageCount, count);
}

INT MsiSummaryInfo::GetWordCount() const
{
    return Integer(kWordCount);
}

void MsiSummaryInfo::SetWordCount(INT count)
{
    SetInteger(kWordCount, count);
}

// Reads the property, changes the named bits and writes it back, keeping all the others. From a
// word count of 2, setting 1 gives 3, and clearing 2 then gives 1. Clearing comes last, so a bit
// named in both arguments ends up cleared.
void MsiSummaryInfo::ChangeBits(UINT pid, INT set, INT clear)
{
    SetInteger(pid, (Integer(pid) | set) & ~clear);
}

bool MsiSummaryInfo::UsesShortNames() const
{
    return (Integer(kWordCount) & kShortNames) != 0;
}

void MsiSummaryInfo::SetShortNames()
{
    ChangeBits(kWordCount, kShortNames, 0);
}

void MsiSummaryInfo::SetLongNames()
{
    ChangeBits(kWordCount, 0, kShortNames);
}

bool MsiSummaryInfo::IsCompressed() const
{
    return (Integer(kWordCount) & kCompressed) != 0;
}

void MsiSummaryInfo::SetCompressed()
{
    ChangeBits(kWordCount, kCompressed, 0);
}

void MsiSummaryInfo::SetUncompressed()
{
    ChangeBits(kWordCount, 0, kCompressed);
}

WORD MsiSummaryInfo::GetValidationFlags() const
{
    // The character count property holds two sets of flags: validation in the upper 16 bits and
    // error suppression in the lower. 0x00120034 gives 0x0012 here and 0x0034 from
    // GetErrorSuppressionFlags. The cast to UINT keeps the shift from copying the sign bit.
    return static_cast<WORD>(static_cast<UINT>(Integer(kCharCount)) >> 16);
}

bool MsiSummaryInfo::HasValidationFlags(WORD mask) const
{
    // True as soon as one bit of `mask` is set; it does not ask for all of them.
    return (GetValidationFlags() & mask) != 0;
}

void MsiSummaryInfo::SetValidationFlags(WORD mask)
{
    // Adds to the flags already there and does not replace them. The mask is widened to unsigned
    // before the shift, as 0x8000 moved up by 16 does not fit a signed int.
    ChangeBits(kCharCount, static_cast<INT>(static_cast<UINT>(mask) << 16), 0);
}

void MsiSummaryInfo::ClearValidationFlags(WORD mask)
{
    ChangeBits(kCharCount, 0, static_cast<INT>(static_cast<UINT>(mask) << 16));
}

WORD MsiSummaryInfo::GetErrorSuppressionFlags() const
{
    return static_cast<WORD>(Integer(kCharCount) & 0xFFFF);
}

bool MsiSummaryInfo::HasErrorSuppressionFlags(WORD mask) const
{
    return (GetErrorSuppressionFlags() & mask) != 0;
}

void MsiSummaryInfo::SetErrorSuppressionFlags(WORD mask)
{
    // A WORD widens with zeros, so the validation flags in the upper half are not touched.
    ChangeBits(kCharCount, mask, 0);
}

void MsiSummaryInfo::ClearErrorSuppressionFlags(WORD mask)
{
    ChangeBits(kCharCount, 0, mask);
}

INT MsiSummaryInfo::GetSecurity() const
{
    return Integer(kSecurity);
}

void MsiSummaryInfo::SetSecurity(INT security)
{
    SetInteger(kSecurity, security);
}

namespace
{
// The other file's summary, read-only, closed at the end of the copy.
class ReadOnlySummary : public MsiSummaryInfo
{
public:
    explicit ReadOnlySummary(const WCHAR* path) { OpenPath(path, 0); }
};
}  // namespace

// Copies properties 1 to 19 except 17, each with the setter for its type. That makes 18 writes, so
// this summary must have been opened with an update count that allows them. Nothing is persisted
// here.
void MsiSummaryInfo::CopyFrom(const WCHAR* path)
{
    // The source is opened before the first write, so a file that cannot be opened leaves this
    // summary unchanged.
    MsiSmartPtr<MsiSummaryInfo> source(new ReadOnlySummary(path));
    for (UINT pid = 1; pid <= 19; ++pid)
    {
        // The code page comes first in the loop, ahead of the texts that depend on it, and needs
        // the 16-bit setter.
        if (pid == kCodepage)
        {
            SetShort(pid, source->GetCodepage());
        }
        else if ((pid >= 2 && pid <= 9) || pid == 18)
        {
            MsiOmegaString text;
            SetString(pid, source->GetString(pid, text).c_str());
        }
        else if (pid >= 10 && pid <= 13)
        {
            FILETIME time{};
            source->GetFileTime(pid, time);
            SetFileTime(pid, time);
        }
        else if (pid != 17)
        {
            // Reached for 14, 15, 16 and 19. A number that the source lacks is written as 0, not
            // skipped.
            INT value = 0;
            source->GetInteger(pid, value);
            SetInteger(pid, value);
        }
    }
}

// ---- MsiDatabaseSummaryInfo ----

MsiSmartPtr<MsiDatabaseSummaryInfo> MsiDatabaseSummaryInfo::Open(const WCHAR* path, UINT updateCount)
{
    MsiSmartPtr<MsiDatabaseSummaryInfo> summary(new MsiDatabaseSummaryInfo);
    // The stored path serves Describe only. A null path is kept as empty text there, while
    // OpenPath gets the caller's pointer unchanged.
    summary->m_path = path != nullptr ? path : u"";
    // The smart pointer already holds the object, so an open that raises frees it.
    summary->OpenPath(path, updateCount);
    return summary;
}

// Takes a summary handle obtained from an open database; the base destructor will close it.
// Keeping the smart pointer holds the database object for as long as the summary needs it for
// Describe. Call it on an object without a handle, since m_handle is simply overwritten.
void MsiDatabaseSummaryInfo::Attach(const MsiSmartPtr<MsiDatabase>& database, MSIHANDLE handle,
                                    UINT updateCount)
{
    m_database = database;
    m_handle = handle;
    m_updateCount = updateCount;
}

IOmegaStringW& MsiDatabaseSummaryInfo::Describe(IOmegaStringW& out) const
{
    AppendFormat(out, u"MSI Database Summary Information Handle %d opened from ", static_cast<int>(m_handle));
    if (m_database)
    {
        m_database->Describe(out);
    }
    else
    {
        AppendText(out, m_path.c_str());
    }
    return out;
}

int MsiDatabaseSummaryInfo::GetPlatforms() const
{
    return msiaccess::ParsePlatforms(Template());
}

// Replaces the part before the semicolon and writes the existing languages out again as plain
// numbers. With 1033 and 1031 present, the new text ends in ";1033,1031". Without languages it
// ends in the semicolon, a form that AddLanguage handles.
void MsiDatabaseSummaryInfo::SetPlatforms(int flags)
{
    std::u16string text = msiaccess::PlatformNames(flags) + u";";
    const std::vector<std::u16string> languages = msiaccess::LanguageItems(Template());
    for (size_t i = 0; i < languages.size(); ++i)
    {
        MsiOmegaString number;
        number.format(i > 0 ? u",%d" : u"%d", static_cast<int>(msiaccess::LanguageNumber(languages[i])));
        text += number.c_str();
    }
    SetString(kTemplate, text.c_str());
}

UINT MsiDatabaseSummaryInfo::GetLanguageCount() const
{
    return static_cast<UINT>(msiaccess::LanguageItems(Template()).size());
}

WORD MsiDatabaseSummaryInfo::GetLanguage(UINT index) const
{
    return msiaccess::LanguageAt(Template(), index);
}

bool MsiDatabaseSummaryInfo::HasLanguage(WORD language) const
{
    for (const std::u16string& item : msiaccess::LanguageItems(Template()))
    {
        if (msiaccess::LanguageNumber(item) == language)
        {
            return true;
        }
    }
    return false;
}

// Appends to the text as it stands and does not look for duplicates, so adding a language twice
// lists it twice.
UINT MsiDatabaseSummaryInfo::AddLanguage(WORD language)
{
    std::u16string text = Template();
    // There are three cases when adding 1031: "x;1033" gets a comma and becomes "x;1033,1031",
    // "x;" needs no separator and becomes "x;1031", and "x" or an empty text first gets its
    // semicolon.
    if (!msiaccess::LanguageItems(text).empty())
    {
        text += u',';
    }
    else if (text.empty() || text.back() != u';')
    {
        text += u';';
    }
    MsiOmegaString number;
    number.format(u"%d", static_cast<int>(language));
    text += number.c_str();
    SetString(kTemplate, text.c_str());
    return GetLanguageCount();
}

void MsiDatabaseSummaryInfo::ClearLanguages()
{
    SetString(kTemplate, msiaccess::PlatformPart(Template()).c_str());
}

// Rebuilds the list without `language`, dropping every entry that matches. The property is written
// even when nothing matched, which also uses up an update and rewrites the remaining entries as
// plain numbers.
bool MsiDatabaseSummaryInfo::RemoveLanguage(WORD language)
{
    const std::u16string old = Template();
    // Numbers are appended directly to this text, here and in SetLanguageOf, so the semicolon must
    // already be part of what PlatformPart returns.
    std::u16string text = msiaccess::PlatformPart(old);
    bool held = false;
    bool first = true;
    for (const std::u16string& item : msiaccess::LanguageItems(old))
    {
        const WORD number = msiaccess::LanguageNumber(item);
        if (number == language)
        {
            held = true;
            continue;
        }
        MsiOmegaString formatted;
        // The comma depends on the first entry kept, not on the first one read: removing 1033 from
        // "1033,1031" must leave "1031" without a leading comma.
        formatted.format(first ? u"%d" : u",%d", static_cast<int>(number));
        text += formatted.c_str();
        first = false;
    }
    SetString(kTemplate, text.c_str());
    return held;
}

// The package code of a database is kept in the revision property. The result is that of the
// parse.
bool MsiDatabaseSummaryInfo::GetPackageCode(GUID& code) const
{
    return msiaccess::ParseBracedGuid(Text(kRevision), code);
}

void MsiDatabaseSummaryInfo::SetPackageCode(const GUID& code)
{
    SetString(kRevision, msiaccess::BracedGuidText(code).c_str());
}

// Text of the wrong form is refused before anything is written. An accepted code goes through the
// GUID overload, so the stored spelling is that of BracedGuidText, not the caller's.
bool MsiDatabaseSummaryInfo::SetPackageCode(const WCHAR* code)
{
    if (code == nullptr || !msiaccess::IsBracedGuidText(code))
    {
        return false;
    }
    GUID parsed{};
    msiaccess::ParseBracedGuid(code, parsed);
    SetPackageCode(parsed);
    return true;
}

// Windows Installer identifies a package file by this code, so two different packages must not
// share one.
void MsiDatabaseSummaryInfo::NewPackageCode()
{
    GUID code{};
    UuidCreate(&code);
    SetPackageCode(code);
}

// ---- MsiTransformSummaryInfo ----

MsiSmartPtr<MsiTransformSummaryInfo> MsiTransformSummaryInfo::Open(const WCHAR* path, UINT updateCount)
{
    MsiSmartPtr<MsiTransformSummaryInfo> summary(new MsiTransformSummaryInfo);
    summary->m_path = path != nullptr ? path : u"";
    summary->OpenPath(path, updateCount);
    return summary;
}

IOmegaStringW& MsiTransformSummaryInfo::Describe(IOmegaStringW& out) const
{
    AppendFormat(out, u"MSI Transform Summary Information Handle %d opened from %s",
                 static_cast<int>(m_handle), m_path.c_str());
    return out;
}

int MsiTransformSummaryInfo::GetTargetPlatforms() const
{
    return msiaccess::ParsePlatforms(Text(kTemplate));
}

int MsiTransformSummaryInfo::GetUpgradePlatforms() const
{
    // In a transform, property 8 describes the database after the transform in the same
    // "platform;language" form that property 7 uses for the target.
    return msiaccess::ParsePlatforms(Text(kLastSavedBy));
}

// Replaces the platform side and carries over the single number after the semicolon, so "x;1033"
// keeps its 1033. SetLanguageOf is the counterpart: it keeps the platform side and replaces the
// number.
void MsiTransformSummaryInfo::SetPlatformsOf(UINT pid, int flags)
{
    MsiOmegaString text;
    text.format(u"%s;%d", msiaccess::PlatformNames(flags).c_str(),
                static_cast<int>(msiaccess::NumberAfterSemicolon(Text(pid))));
    SetString(pid, text.c_str());
}

void MsiTransformSummaryInfo::SetTargetPlatforms(int flags)
{
    SetPlatformsOf(kTemplate, flags);
}

void MsiTransformSummaryInfo::SetUpgradePlatforms(int flags)
{
    SetPlatformsOf(kLastSavedBy, flags);
}

WORD MsiTransformSummaryInfo::GetTargetLanguage() const
{
    return msiaccess::NumberAfterSemicolon(Text(kTemplate));
}

WORD MsiTransformSummaryInfo::GetUpgradeLanguage() const
{
    return msiaccess::NumberAfterSemicolon(Text(kLastSavedBy));
}

void MsiTransformSummaryInfo::SetLanguageOf(UINT pid, WORD language)
{
    MsiOmegaString number;
    number.format(u"%d", static_cast<int>(language));
    SetString(pid, (msiaccess::PlatformPart(Text(pid)) + number.c_str()).c_str());
}

void MsiTransformSummaryInfo::SetTargetLanguage(WORD language)
{
    SetLanguageOf(kTemplate, language);
}

void MsiTransformSummaryInfo::SetUpgradeLanguage(WORD language)
{
    SetLanguageOf(kLastSavedBy, language);
}

void MsiTransformSummaryInfo::GetProductCodes(IOmegaStringW& targetProductCode, IOmegaStringW& targetVersion,
                                              IOmegaStringW& newProductCode, IOmegaStringW& newVersion,
                                              IOmegaStringW& upgradeCode) const
{
    // One read serves all five outputs, so they belong to the same state of the property; the
    // single getters read and parse it again each time.
    const msiaccess::TransformCodes codes = msiaccess::ParseTransformCodes(Text(kRevision));
    SetText(targetProductCode, codes.targetProductCode);
    SetText(targetVersion, codes.targetVersion);
    SetText(newProductCode, codes.newProductCode);
    SetText(newVersion, codes.newVersion);
    SetText(upgradeCode, codes.upgradeCode);
}

// Common path of the five code and version setters. The whole revision text is split, `change`
// edits one part, and all parts are joined and written back, so the other four survive. `change`
// runs before this returns, which lets the setters capture their argument by reference. They turn
// a null argument into an empty part.
template <class Change>
void MsiTransformSummaryInfo::ChangeCodes(Change&& change)
{
    msiaccess::TransformCodes codes = msiaccess::ParseTransformCodes(Text(kRevision));
    change(codes);
    SetString(kRevision, msiaccess::JoinTransformCodes(codes).c_str());
}

IOmegaStringW& MsiTransformSummaryInfo::GetTargetProductCode(IOmegaStringW& out) const
{
    SetText(out, msiaccess::ParseTransformCodes(Text(kRevision)).targetProductCode);
    return out;
}

void MsiTransformSummaryInfo::SetTargetProductCode(const WCHAR* code)
{
    ChangeCodes([&](msiaccess::TransformCodes& codes)
                { codes.targetProductCode = code != nullptr ? code : u""; });
}

IOmegaStringW& MsiTransformSummaryInfo::GetNewProductCode(IOmegaStringW& out) const
{
    SetText(out, msiaccess::ParseTransformCodes(Text(kRevision)).newProductCode);
    return out;
}

void MsiTransformSummaryInfo::SetNewProductCode(const WCHAR* code)
{
    ChangeCodes([&](msiaccess::TransformCodes& codes)
                { codes.newProductCode = code != nullptr ? code : u""; });
}

IOmegaStringW& MsiTransformSummaryInfo::GetTargetVersion(IOmegaStringW& out) const
{
    SetText(out, msiaccess::ParseTransformCodes(Text(kRevision)).targetVersion);
    return out;
}

void MsiTransformSummaryInfo::SetTargetVersion(const WCHAR* version)
{
    ChangeCodes([&](msiaccess::TransformCodes& codes)
                { codes.targetVersion = version != nullptr ? version : u""; });
}

IOmegaStringW& MsiTransformSummaryInfo::GetNewVersion(IOmegaStringW& out) const
{
    SetText(out, msiaccess::ParseTransformCodes(Text(kRevision)).newVersion);
    return out;
}

void MsiTransformSummaryInfo::SetNewVersion(const WCHAR* version)
{
    ChangeCodes([&](msiaccess::TransformCodes& codes)
                { codes.newVersion = version != nullptr ? version : u""; });
}

IOmegaStringW& MsiTransformSummaryInfo::GetUpgradeCode(IOmegaStringW& out) const
{
    SetText(out, msiaccess::ParseTransformCodes(Text(kRevision)).upgradeCode);
    return out;
}

void MsiTransformSummaryInfo::SetUpgradeCode(const WCHAR* code)
{
    ChangeCodes([&](msiaccess::TransformCodes& codes) { codes.upgradeCode = code != nullptr ? code : u""; });
}

// ---- MsiPatchSummaryInfo ----

MsiSmartPtr<MsiPatchSummaryInfo> MsiPatchSummaryInfo::Open(const WCHAR* path, UINT updateCount)
{
    MsiSmartPtr<MsiPatchSummaryInfo> summary(new MsiPatchSummaryInfo);
    summary->m_path = path != nullptr ? path : u"";
    summary->OpenPath(path, updateCount);
    return summary;
}

IOmegaStringW& MsiPatchSummaryInfo::Describe(IOmegaStringW& out) const
{
    AppendFormat(out, u"MSI Patch Summary Information Handle %d opened from ", static_cast<int>(m_handle));
    AppendText(out, m_path.c_str());
    return out;
}

// In a patch, the template property is a semicolon-separated list of the product codes it applies
// to.
UINT MsiPatchSummaryInfo::GetProductCodeCount() const
{
    return static_cast<UINT>(msiaccess::SemicolonItems(Text(kTemplate)).size());
}

bool MsiPatchSummaryInfo::GetProductCode(UINT index, IOmegaStringW& code) const
{
    const std::vector<std::u16string> codes = msiaccess::SemicolonItems(Text(kTemplate));
    // `code` is also set for an index past the end, to empty text, so no earlier content is left
    // in it. With two codes, index 1 gives true and index 2 gives false.
    SetText(code, index < codes.size() ? codes[index] : std::u16string());
    return index < codes.size();
}

bool MsiPatchSummaryInfo::GetProductCode(UINT index, GUID& code) const
{
    MsiOmegaString text;
    // The parse runs only if the index exists; otherwise `code` keeps the caller's value.
    return GetProductCode(index, text) && msiaccess::ParseBracedGuid(text.c_str(), code);
}

UINT MsiPatchSummaryInfo::AddProductCode(const WCHAR* code)
{
    std::u16string text = Text(kTemplate);
    // A separator is added only where one is needed: "{A}" becomes "{A};{B}", while an empty text
    // or one that ends in a semicolon gets just the new code.
    if (!text.empty() && text.back() != u';')
    {
        text += u';';
    }
    text += code != nullptr ? code : u"";
    SetString(kTemplate, text.c_str());
    return GetProductCodeCount();
}

UINT MsiPatchSummaryInfo::AddProductCode(const GUID& code)
{
    return AddProductCode(msiaccess::BracedGuidText(code).c_str());
}

// The revision property of a patch holds braced codes one after another: "{P}{A}{B}" is the
// patch's own code P followed by the codes of the patches it makes obsolete, A and B. An empty
// list gives false and empty text.
bool MsiPatchSummaryInfo::GetPatchCode(IOmegaStringW& code) const
{
    const std::vector<std::u16string> codes = msiaccess::BracedCodes(Text(kRevision));
    SetText(code, codes.empty() ? std::u16string() : codes.front());
    return !codes.empty();
}

bool MsiPatchSummaryInfo::GetPatchCode(GUID& code) const
{
    MsiOmegaString text;
    return GetPatchCode(text) && msiaccess::ParseBracedGuid(text.c_str(), code);
}

// Replaces the text up to and including the first closing brace, so "{P}{A}{B}" with a new code N
// becomes "{N}{A}{B}". Without a closing brace the old text is dropped entirely.
void MsiPatchSummaryInfo::SetPatchCode(const GUID& code)
{
    const std::u16string old = Text(kRevision);
    const size_t close = old.find(u'}');
    const std::u16string rest = close == std::u16string::npos ? std::u16string() : old.substr(close + 1);
    SetString(kRevision, (msiaccess::BracedGuidText(code) + rest).c_str());
}

bool MsiPatchSummaryInfo::SetPatchCode(const WCHAR* code)
{
    GUID parsed{};
    // Both the form and the parse must succeed before the property is touched; a refused code
    // leaves the old one in place.
    if (code == nullptr || !msiaccess::IsBracedGuidText(code) || !msiaccess::ParseBracedGuid(code, parsed))
    {
        return false;
    }
    SetPatchCode(parsed);
    return true;
}

void MsiPatchSummaryInfo::NewPatchCode()
{
    GUID code{};
    UuidCreate(&code);
    // Only the first code changes, so the list of obsoleted patches carries over to the new code.
    SetPatchCode(code);
}

UINT MsiPatchSummaryInfo::GetObsoletedCount() const
{
    const size_t codes = msiaccess::BracedCodes(Text(kRevision)).size();
    // The first code is the patch's own and does not count: "{P}{A}{B}" gives 2. The test for 0
    // keeps the unsigned subtraction from wrapping to a huge number.
    return codes == 0 ? 0 : static_cast<UINT>(codes - 1);
}

bool MsiPatchSummaryInfo::GetObsoleted(UINT index, IOmegaStringW& code) const
{
    const std::vector<std::u16string> codes = msiaccess::BracedCodes(Text(kRevision));
    // Index 0 means the second code in the property. With three codes, 0 and 1 are present and 2
    // is not.
    const bool present = static_cast<size_t>(index) + 1 < codes.size();
    SetText(code, present ? codes[index + 1] : std::u16string());
    return present;
}

bool MsiPatchSummaryInfo::GetObsoleted(UINT index, GUID& code) const
{
    MsiOmegaString text;
    return GetObsoleted(index, text) && msiaccess::ParseBracedGuid(text.c_str(), code);
}

// No separator is added, because the braces delimit the codes. The patch code must be set first:
// on an empty property the appended code becomes the patch's own, and the returned count is 0.
UINT MsiPatchSummaryInfo::AddObsoleted(const WCHAR* code)
{
    SetString(kRevision, (Text(kRevision) + (code != nullptr ? code : u"")).c_str());
    return GetObsoletedCount();
}

UINT MsiPatchSummaryInfo::AddObsoleted(const GUID& code)
{
    return AddObsoleted(msiaccess::BracedGuidText(code).c_str());
}

// Keeps just the first code, so "{P}{A}{B}" becomes "{P}". If there is no code at all, the
// property is written as empty text.
void MsiPatchSummaryInfo::ClearObsoleted()
{
    MsiOmegaString code;
    GetPatchCode(code);
    SetString(kRevision, code.c_str());
}
