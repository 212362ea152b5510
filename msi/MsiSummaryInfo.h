/*
 * Maps typed getters and setters onto numbered properties (PIDs) reached through one installer
 * handle held by the base class. The named text accessors are thin calls of GetString and
 * SetString with a fixed PID, while the derived classes read structure into shared texts: PID 7
 * and 9 mean one thing in a package, another in a transform and a third in a patch. Objects come
 * from the static Open functions, or for a package also from MsiDatabase, because the constructors
 * are not public. A caller opens with an update count, sets values and then calls Persist.
 */
#pragma once
// The summary-information property set of Windows Installer files: typed access to any property,
// and the meaning the properties carry in a package, a transform and a patch. Changes need a handle
// obtained with a non-zero update count and reach the file through Persist.
#include <string>

#include "msi/MsiDatabase.h"
#include "msi/MsiObject.h"

#include <guiddef.h>

class MsiSummaryInfo : public IMsiObject
{
public:
    ~MsiSummaryInfo() override;
    MSIHANDLE GetHandle() const override { return m_handle; }
    IOmegaStringW& Describe(IOmegaStringW& out) const override;
    UINT GetUpdateCount() const { return m_updateCount; }

    void GetInteger(UINT pid, INT& value) const;
    void GetFileTime(UINT pid, FILETIME& time) const;
    IOmegaStringW& GetString(UINT pid, IOmegaStringW& out) const;
    void SetString(UINT pid, const WCHAR* text);
    void SetShort(UINT pid, SHORT value);
    void SetInteger(UINT pid, INT value);
    void SetFileTime(UINT pid, const FILETIME& time);
    UINT Persist();

    // PID 1 is a signed 16-bit property, so a code page above 32767 reads as negative: 65001 comes
    // back as 65001 - 65536 = -535.
    SHORT GetCodepage() const;
    void SetCodepage(SHORT codepage);
    IOmegaStringW& GetTitle(IOmegaStringW& out) const { return GetString(2, out); }
    void SetTitle(const WCHAR* text) { SetString(2, text); }
    IOmegaStringW& GetSubject(IOmegaStringW& out) const { return GetString(3, out); }
    void SetSubject(const WCHAR* text) { SetString(3, text); }
    IOmegaStringW& GetAuthor(IOmegaStringW& out) const { return GetString(4, out); }
    void SetAuthor(const WCHAR* text) { SetString(4, text); }
    IOmegaStringW& GetKeywords(IOmegaStringW& out) const { return GetString(5, out); }
    void SetKeywords(const WCHAR* text) { SetString(5, text); }
    IOmegaStringW& GetComments(IOmegaStringW& out) const { return GetString(6, out); }
    void SetComments(const WCHAR* text) { SetString(6, text); }
    IOmegaStringW& GetAppName(IOmegaStringW& out) const { return GetString(18, out); }
    void SetAppName(const WCHAR* text) { SetString(18, text); }
    // The raw text of PID 9. There is no general setter beside it because the layout depends on
    // the file kind; the derived classes edit it through their code setters.
    IOmegaStringW& GetRevisionNumber(IOmegaStringW& out) const { return GetString(9, out); }
    // Writes an empty text, so platforms and languages go together. ClearLanguages of the package
    // class keeps the platform half.
    void ClearTemplate() { SetString(7, u""); }
    // The last save time, or the creation time when the file has none.
    void GetLastSaveTime(FILETIME& time) const;
    INT GetPageCount() const;
    void SetPageCount(INT count);
    INT GetWordCount() const;
    void SetWordCount(INT count);
    // UsesLongNames is the plain negation, so exactly one of the two holds for a given word count.
    // The same goes for IsCompressed and IsUncompressed.
    bool UsesShortNames() const;
    bool UsesLongNames() const { return !UsesShortNames(); }
    void SetShortNames();
    void SetLongNames();
    bool IsCompressed() const;
    bool IsUncompressed() const { return !IsCompressed(); }
    void SetCompressed();
    void SetUncompressed();
    // The high 16 bits of PID 16; masks are given unshifted.
    WORD GetValidationFlags() const;
    // Unshifted means that a mask of 0x0A00 stands for 0x0A000000 in the whole property value.
    bool HasValidationFlags(WORD mask) const;
    // Shares one 32-bit integer with the error suppression flags, so a change here must leave the
    // low half as it was.
    void SetValidationFlags(WORD mask);
    void ClearValidationFlags(WORD mask);
    // The low 16 bits of PID 16.
    WORD GetErrorSuppressionFlags() const;
    bool HasErrorSuppressionFlags(WORD mask) const;
    void SetErrorSuppressionFlags(WORD mask);
    void ClearErrorSuppressionFlags(WORD mask);
    INT GetSecurity() const;
    void SetSecurity(INT security);
    // Copies every property but the thumbnail from another file's summary.
    void CopyFrom(const WCHAR* path);

protected:
    MsiSummaryInfo() = default;
    // MsiGetSummaryInformationW by path; raises on failure.
    void OpenPath(const WCHAR* path, UINT updateCount);
    // Returns an owned string, so parsers can cut it up without depending on the life of an output
    // buffer.
    std::u16string Text(UINT pid) const;
    INT Integer(UINT pid) const;
    void ChangeBits(UINT pid, INT set, INT clear);

    // Zero is the installer's null handle: the object refers to no summary until one is opened or
    // attached.
    MSIHANDLE m_handle = 0;
    // The upper limit on changed properties that the installer was asked to allow; 0 means
    // read-only.
    UINT m_updateCount = 0;
};

class MsiDatabaseSummaryInfo : public MsiSummaryInfo
{
public:
    // The default count opens read-only, and setters then raise. Pass at least the number of
    // properties to be changed.
    static MsiSmartPtr<MsiDatabaseSummaryInfo> Open(const WCHAR* path, UINT updateCount = 0);

    IOmegaStringW& Describe(IOmegaStringW& out) const override;
    // Called by MsiDatabase::GetSummaryInformation with the handle it obtained.
    void Attach(const MsiSmartPtr<MsiDatabase>& database, MSIHANDLE handle, UINT updateCount);

    // Flags add up: Intel 1, Alpha 2, x64 4, Intel64 8. "Intel,x64" therefore reads as 5.
    int GetPlatforms() const;
    void SetPlatforms(int flags);
    UINT GetLanguageCount() const;
    WORD GetLanguage(UINT index) const;
    bool HasLanguage(WORD language) const;
    // Returns the length of the list after the addition, so adding to "Intel;1033" gives 2.
    UINT AddLanguage(WORD language);
    void ClearLanguages();
    // Drops a language from the list; true when the list held it.
    bool RemoveLanguage(WORD language);
    bool GetPackageCode(GUID& code) const;
    void SetPackageCode(const GUID& code);
    // False for a text that is no braced GUID; nothing is written then.
    bool SetPackageCode(const WCHAR* code);
    void NewPackageCode();

private:
    // Lets MsiDatabase use the private constructor before it calls Attach.
    friend class MsiDatabase;
    MsiDatabaseSummaryInfo() = default;
    std::u16string Template() const { return Text(7); }

    // Names the source in Describe for a summary obtained from a database; one opened by path is
    // described by m_path.
    MsiSmartPtr<MsiDatabase> m_database;
    MsiOmegaString m_path;
};

class MsiTransformSummaryInfo : public MsiSummaryInfo
{
public:
    static MsiSmartPtr<MsiTransformSummaryInfo> Open(const WCHAR* path, UINT updateCount = 0);

    IOmegaStringW& Describe(IOmegaStringW& out) const override;

    // The target side is kept in PID 7 and the upgrade side in PID 8, both in the form
    // "platforms;language".
    int GetTargetPlatforms() const;
    void SetTargetPlatforms(int flags);
    int GetUpgradePlatforms() const;
    void SetUpgradePlatforms(int flags);
    WORD GetTargetLanguage() const;
    void SetTargetLanguage(WORD language);
    WORD GetUpgradeLanguage() const;
    void SetUpgradeLanguage(WORD language);
    void GetProductCodes(IOmegaStringW& targetProductCode, IOmegaStringW& targetVersion,
                         IOmegaStringW& newProductCode, IOmegaStringW& newVersion,
                         IOmegaStringW& upgradeCode) const;
    // The single-code accessors work on fields of one PID 9 text, so a setter has to rewrite the
    // text while keeping the other four fields.
    IOmegaStringW& GetTargetProductCode(IOmegaStringW& out) const;
    void SetTargetProductCode(const WCHAR* code);
    IOmegaStringW& GetNewProductCode(IOmegaStringW& out) const;
    void SetNewProductCode(const WCHAR* code);
    IOmegaStringW& GetTargetVersion(IOmegaStringW& out) const;
    void SetTargetVersion(const WCHAR* version);
    IOmegaStringW& GetNewVersion(IOmegaStringW& out) const;
    void SetNewVersion(const WCHAR* version);
    IOmegaStringW& GetUpgradeCode(IOmegaStringW& out) const;
    void SetUpgradeCode(const WCHAR* code);

private:
    MsiTransformSummaryInfo() = default;
    void SetPlatformsOf(UINT pid, int flags);
    void SetLanguageOf(UINT pid, WORD language);
    template <class Change>
    void ChangeCodes(Change&& change);

    MsiOmegaString m_path;
};

class MsiPatchSummaryInfo : public MsiSummaryInfo
{
public:
    static MsiSmartPtr<MsiPatchSummaryInfo> Open(const WCHAR* path, UINT updateCount = 0);

    IOmegaStringW& Describe(IOmegaStringW& out) const override;

    UINT GetProductCodeCount() const;
    // False past the end of the list, with an empty text.
    bool GetProductCode(UINT index, IOmegaStringW& code) const;
    bool GetProductCode(UINT index, GUID& code) const;
    UINT AddProductCode(const WCHAR* code);
    UINT AddProductCode(const GUID& code);
    // The patch code is the first braced code in PID 9. The obsoleted codes follow it, so
    // obsoleted index 0 is the second code of the text.
    bool GetPatchCode(IOmegaStringW& code) const;
    bool GetPatchCode(GUID& code) const;
    void SetPatchCode(const GUID& code);
    bool SetPatchCode(const WCHAR* code);
    void NewPatchCode();
    UINT GetObsoletedCount() const;
    bool GetObsoleted(UINT index, IOmegaStringW& code) const;
    bool GetObsoleted(UINT index, GUID& code) const;
    UINT AddObsoleted(const WCHAR* code);
    UINT AddObsoleted(const GUID& code);
    // Must keep the patch code, which stands in the same text.
    void ClearObsoleted();

private:
    MsiPatchSummaryInfo() = default;

    MsiOmegaString m_path;
};
