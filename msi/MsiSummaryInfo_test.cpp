/*
 * Checks the text parsing on plain strings first, then the summary classes on real files through
 * Windows Installer. The fixture gives its tests a fresh writable copy of a package, so their
 * changes do not reach the shared original. Many checks read the raw property back after a setter,
 * which pins down the exact stored text and not just what the matching getter makes of it. Patch
 * and transform setters are run on a package's summary, since the texts sit in the same PIDs; the
 * last test uses a generated transform and patch.
 */
#include "msi/MsiSummaryInfo.h"

#include "msi/MsiBinding.h"
#include "msi/SummaryText.h"
#include "msi/WrapperTestSupport.h"

#include <msidefs.h>

namespace
{

using wrappertest::CatchMsiError;
using wrappertest::Describe;
using wrappertest::Narrow;
using wrappertest::Text;

// Three distinct codes, so a mix-up of positions shows. The letters are upper case because
// BracedGuidText produces upper case and the comparisons are exact.
const char16_t kCodeA[] = u"{11111111-2222-3333-4444-555555555555}";
const char16_t kCodeB[] = u"{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}";
const char16_t kCodeC[] = u"{01234567-89AB-CDEF-0123-456789ABCDEF}";

TEST(MsiAccessSummaryText, PackageTemplates)
{
    // One template text with its expected platform bits, its number of languages, and the results
    // of LanguageAt for index 0 and 1.
    struct Case
    {
        const char16_t* text;
        int platforms;
        size_t count;
        WORD first;
        // With a single language, index 1 gives that language again; 0xFFFF is expected only where
        // the list is empty.
        WORD second;
    };
    // "Alpha,Intel64,Other" gives 2 + 8 = 10, as an unknown name adds no bit. Letter case is
    // ignored, AMD64 shares bit 4 with x64, and a trailing comma adds no language.
    const Case cases[] = {
        {u"Intel,x64;1033,1031", 5, 2, 1033, 1031},
        {u"intel;0", 1, 1, 0, 0},
        {u"AMD64", 4, 0, 0xFFFF, 0xFFFF},
        {u"Intel;1033,", 1, 1, 1033, 1033},
        {u"Intel;", 1, 0, 0xFFFF, 0xFFFF},
        {u"Alpha,Intel64,Other;7", 10, 1, 7, 7},
        {u"", 0, 0, 0xFFFF, 0xFFFF},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(msiaccess::ParsePlatforms(c.text), c.platforms) << Narrow(c.text);
        EXPECT_EQ(msiaccess::LanguageItems(c.text).size(), c.count) << Narrow(c.text);
        EXPECT_EQ(msiaccess::LanguageAt(c.text, 0), c.first) << Narrow(c.text);
        EXPECT_EQ(msiaccess::LanguageAt(c.text, 1), c.second) << Narrow(c.text);
    }
    EXPECT_EQ(msiaccess::PlatformNames(15), u"Intel,Alpha,x64,Intel64");
    EXPECT_EQ(msiaccess::PlatformPart(u"Intel;1033,1031"), u"Intel;");
    // The semicolon is supplied when the text lacks one, so a language can be appended directly to
    // the result.
    EXPECT_EQ(msiaccess::PlatformPart(u"Intel"), u"Intel;");
    EXPECT_EQ(msiaccess::NumberAfterSemicolon(u"Intel;1031"), 1031);
    // The marker for "no number" cannot be 0, because 0 is a language that a template may hold, as
    // in "intel;0" above.
    EXPECT_EQ(msiaccess::NumberAfterSemicolon(u"Intel"), 0xFFFF);
}

TEST(MsiAccessSummaryText, TransformCodesWithAndWithoutBlanks)
{
    // The version follows the closing brace directly here and after one or three blanks below.
    // Both must parse alike.
    const std::u16string tight = std::u16string(kCodeA) + u"1.0.0;" + kCodeB + u"1.1.0;" + kCodeC;
    const std::u16string spaced = std::u16string(kCodeA) + u" 1.0.0;" + kCodeB + u"   1.1.0;" + kCodeC;
    for (const std::u16string& text : {tight, spaced})
    {
        const msiaccess::TransformCodes codes = msiaccess::ParseTransformCodes(text);
        EXPECT_EQ(codes.targetProductCode, kCodeA);
        EXPECT_EQ(codes.targetVersion, u"1.0.0");
        EXPECT_EQ(codes.newProductCode, kCodeB);
        EXPECT_EQ(codes.newVersion, u"1.1.0");
        EXPECT_EQ(codes.upgradeCode, kCodeC);
        // Joining writes exactly one blank before a version whatever the input had, so the tight
        // and the spaced text end up identical.
        EXPECT_EQ(msiaccess::JoinTransformCodes(codes),
                  std::u16string(kCodeA) + u" 1.0.0;" + kCodeB + u" 1.1.0;" + kCodeC);
    }
    // A text that stops early leaves the remaining fields empty; it is not an error.
    const msiaccess::TransformCodes partial =
        msiaccess::ParseTransformCodes(std::u16string(kCodeA) + u" 2.0");
    EXPECT_EQ(partial.targetVersion, u"2.0");
    EXPECT_EQ(partial.newProductCode, u"");
    EXPECT_EQ(partial.upgradeCode, u"");
}

TEST(MsiAccessSummaryText, ListsAndGuids)
{
    // An empty text means no items, not one empty item. Likewise the final semicolon in the next
    // check opens no third item.
    EXPECT_TRUE(msiaccess::SemicolonItems(u"").empty());
    EXPECT_EQ(msiaccess::SemicolonItems(u"a;b;").size(), 2u);
    // Braced codes need no separator, as the braces mark where one ends and the next begins.
    EXPECT_EQ(msiaccess::BracedCodes(std::u16string(kCodeA) + kCodeB + kCodeC).size(), 3u);
    GUID guid{};
    // Lower-case digits are accepted, but the text made from the GUID is upper case, so a round
    // trip can change the spelling.
    ASSERT_TRUE(msiaccess::ParseBracedGuid(u"{01234567-89ab-cdef-0123-456789abcdef}", guid));
    EXPECT_EQ(msiaccess::BracedGuidText(guid), kCodeC);
    EXPECT_FALSE(msiaccess::ParseBracedGuid(u"{not a guid}", guid));
    EXPECT_FALSE(msiaccess::IsBracedGuidText(u"01234567-89AB-CDEF-0123-456789ABCDEF"));
}

class MsiAccessSummary : public wrappertest::PackageTest
{
protected:
    void SetUp() override
    {
        m_copy = CopyWith({});
        // The count of 20 makes the handle writable, with room for the changes a single test
        // makes.
        m_summary = MsiDatabaseSummaryInfo::Open(m_copy.windowsPath.c_str(), 20);
    }

    std::string Template()
    {
        MsiOmegaString text;
        return Text(m_summary->GetString(PID_TEMPLATE, text));
    }

    // Declared before m_summary because members are destroyed in reverse order: the summary goes
    // before the package copy it was opened on.
    testsupport::Package m_copy;
    MsiSmartPtr<MsiDatabaseSummaryInfo> m_summary;
};

TEST_F(MsiAccessSummary, TemplateLanguagesAndPlatforms)
{
    EXPECT_EQ(m_summary->GetLanguage(0), 1033);
    m_summary->SetString(PID_TEMPLATE, u"Intel;1033,1031");
    EXPECT_TRUE(m_summary->HasLanguage(1031));
    EXPECT_FALSE(m_summary->HasLanguage(1036));
    // 9 is 1 + 8, Intel and Intel64. Only the part before the semicolon is replaced; the languages
    // stay.
    m_summary->SetPlatforms(9);
    EXPECT_EQ(Template(), "Intel,Intel64;1033,1031");
    m_summary->ClearLanguages();
    // The semicolon remains after the languages are gone, which keeps the platform half
    // recognisable.
    EXPECT_EQ(Template(), "Intel,Intel64;");
    EXPECT_EQ(m_summary->AddLanguage(1033), 1u);
    EXPECT_EQ(Template(), "Intel,Intel64;1033");
    // Starts without a semicolon, so AddLanguage has to insert it as well as the number.
    m_summary->SetString(PID_TEMPLATE, u"Intel");
    EXPECT_EQ(m_summary->AddLanguage(1033), 1u);
    EXPECT_EQ(Template(), "Intel;1033");
    EXPECT_EQ(m_summary->AddLanguage(1031), 2u);
    EXPECT_TRUE(m_summary->RemoveLanguage(1033));
    EXPECT_EQ(Template(), "Intel;1031");
    // Removing a language that is not listed reports false and does not raise.
    EXPECT_FALSE(m_summary->RemoveLanguage(1036));
}

TEST_F(MsiAccessSummary, PackageCodesAndPersist)
{
    GUID code{};
    ASSERT_TRUE(m_summary->GetPackageCode(code));
    EXPECT_FALSE(m_summary->SetPackageCode(u"not braced"));
    EXPECT_TRUE(m_summary->SetPackageCode(kCodeC));
    m_summary->SetTitle(u"Changed title");
    // From word count 0, SetCompressed sets bit 1 (2), SetShortNames adds bit 0 (3), and
    // SetLongNames clears bit 0 again, which leaves the 2 expected after the reread.
    m_summary->SetWordCount(0);
    m_summary->SetCompressed();
    m_summary->SetShortNames();
    m_summary->SetLongNames();
    // PID 16 holds both groups: 0x0A00 goes to the high half and 0x0003 to the low half. Clearing
    // 0x0001 then leaves 0x0A00 and 0x0002, so neither group may disturb the other.
    m_summary->SetValidationFlags(0x0A00);
    m_summary->SetErrorSuppressionFlags(0x0003);
    m_summary->ClearErrorSuppressionFlags(0x0001);
    m_summary->SetCodepage(1252);
    EXPECT_EQ(m_summary->Persist(), 0u);
    // Drops the writable summary before the file is opened again, so the checks below see what
    // Persist stored, not values pending in the old handle.
    m_summary = MsiSmartPtr<MsiDatabaseSummaryInfo>();

    MsiSmartPtr<MsiDatabase> database = MsiDatabase::Open(m_copy.windowsPath.c_str());
    MsiSmartPtr<MsiDatabaseSummaryInfo> reread = database->GetSummaryInformation();
    MsiOmegaString text;
    EXPECT_EQ(Text(reread->GetRevisionNumber(text)), Narrow(kCodeC));
    EXPECT_EQ(Text(reread->GetTitle(text)), "Changed title");
    EXPECT_TRUE(reread->IsCompressed());
    EXPECT_TRUE(reread->UsesLongNames());
    EXPECT_EQ(reread->GetWordCount(), 2);
    EXPECT_EQ(reread->GetValidationFlags(), 0x0A00);
    EXPECT_TRUE(reread->HasValidationFlags(0x0800));
    EXPECT_EQ(reread->GetErrorSuppressionFlags(), 0x0002);
    EXPECT_EQ(reread->GetCodepage(), 1252);
    // A summary obtained from a database is described by that database's own description, not by a
    // bare path.
    EXPECT_EQ(Describe(*reread), "MSI Database Summary Information Handle " +
                                     std::to_string(reread->GetHandle()) + " opened from " +
                                     Describe(*database));
    // Read only: a change is refused.
    EXPECT_NE(CatchMsiError([&] { reread->SetTitle(u"x"); }).GetErrorCode(), 0);
}

TEST_F(MsiAccessSummary, TimesAndCopies)
{
    const FILETIME created{0x11111111, 0x01D00000};
    m_summary->SetFileTime(PID_CREATE_DTM, created);
    // A last save time of zero counts as absent, so the creation time must come back.
    m_summary->SetFileTime(PID_LASTSAVE_DTM, FILETIME{0, 0});
    FILETIME time{};
    m_summary->GetLastSaveTime(time);
    EXPECT_EQ(time.dwLowDateTime, created.dwLowDateTime);
    EXPECT_EQ(time.dwHighDateTime, created.dwHighDateTime);
    const FILETIME saved{0x22222222, 0x01D10000};
    m_summary->SetFileTime(PID_LASTSAVE_DTM, saved);
    m_summary->GetLastSaveTime(time);
    EXPECT_EQ(time.dwLowDateTime, saved.dwLowDateTime);

    m_summary->SetTitle(u"Other");
    m_summary->SetSecurity(4);
    // Copies from the untouched original, so the title and security value set just before must be
    // overwritten.
    m_summary->CopyFrom(PackagePath().c_str());
    MsiOmegaString text;
    EXPECT_EQ(Text(m_summary->GetTitle(text)), "Installation Database");
    EXPECT_EQ(Text(m_summary->GetComments(text)), "Wrapper tests");
    // Compared with a fresh read of the source, which keeps the test independent of the value the
    // package was built with.
    EXPECT_EQ(m_summary->GetSecurity(), MsiDatabaseSummaryInfo::Open(PackagePath().c_str())->GetSecurity());
    // The length 40 covers the fixed words and the blank after "Handle"; the handle number that
    // follows varies between runs.
    EXPECT_EQ(Describe(*MsiDatabaseSummaryInfo::Open(PackagePath().c_str())).substr(0, 40),
              "MSI Database Summary Information Handle ");
    const std::string byPath = Describe(*m_summary);
    EXPECT_EQ(byPath.substr(byPath.size() - m_copy.windowsPath.size()), Narrow(m_copy.windowsPath));

    const std::u16string missing = testsupport::ZPath(Builder().Folder() / "missing.msi");
    EXPECT_NE(CatchMsiError([&] { MsiDatabaseSummaryInfo::Open(missing.c_str()); }).GetErrorCode(), 0);
}

// A file with a creation time and no last-save time: the caller's stale time never shows through.
TEST_F(MsiAccessSummary, LastSaveTimeAbsentGivesCreationTime)
{
    const std::u16string path = testsupport::ZPath(Builder().Folder() / "no-last-save.msi");
    FILETIME created{0x33333333, 0x01D20000};
    {
        // Uses the installer functions directly so that the creation time is the only property
        // this test writes.
        MSIHANDLE db = 0;
        ASSERT_EQ(msidll::MsiOpenDatabaseW(path.c_str(), MSIDBOPEN_CREATE, &db), 0u);
        MSIHANDLE summary = 0;
        // The path is null because the open database is given instead. The count of 2 leaves room
        // for the single property set below.
        ASSERT_EQ(msidll::MsiGetSummaryInformationW(db, nullptr, 2, &summary), 0u);
        ASSERT_EQ(
            msidll::MsiSummaryInfoSetPropertyW(summary, PID_CREATE_DTM, VT_FILETIME, 0, &created, nullptr),
            0u);
        // The order matters: Persist puts the properties into the database's summary stream, and
        // only the commit then saves the database to disk.
        ASSERT_EQ(msidll::MsiSummaryInfoPersist(summary), 0u);
        msidll::MsiCloseHandle(summary);
        ASSERT_EQ(msidll::MsiDatabaseCommit(db), 0u);
        msidll::MsiCloseHandle(db);
    }
    const MsiSmartPtr<MsiDatabaseSummaryInfo> summary = MsiDatabaseSummaryInfo::Open(path.c_str());
    // Filled with a recognisable pattern, so a getter that leaves its output untouched fails the
    // comparison.
    FILETIME time{0xDEADBEEF, 0xDEADBEEF};
    summary->GetLastSaveTime(time);
    EXPECT_EQ(time.dwLowDateTime, created.dwLowDateTime);
    EXPECT_EQ(time.dwHighDateTime, created.dwHighDateTime);
}

// Patch lists are texts of PID 7 and 9; a package's summary carries them as well as a patch's.
TEST_F(MsiAccessSummary, PatchCodeLists)
{
    MsiSmartPtr<MsiPatchSummaryInfo> patch = MsiPatchSummaryInfo::Open(m_copy.windowsPath.c_str(), 20);
    // The copy's template holds platforms and languages, not codes, so the list is emptied before
    // counting.
    patch->SetString(PID_TEMPLATE, u"");
    EXPECT_EQ(patch->GetProductCodeCount(), 0u);
    EXPECT_EQ(patch->AddProductCode(kCodeA), 1u);
    MsiOmegaString text;
    // The first code is stored with no separator before it.
    EXPECT_EQ(Text(patch->GetString(PID_TEMPLATE, text)), Narrow(kCodeA));
    GUID guid{};
    ASSERT_TRUE(msiaccess::ParseBracedGuid(kCodeB, guid));
    EXPECT_EQ(patch->AddProductCode(guid), 2u);
    EXPECT_TRUE(patch->GetProductCode(1, text));
    EXPECT_EQ(Text(text), Narrow(kCodeB));
    // The buffer still holds the second code from the call above, so the next check proves that a
    // failed lookup empties it.
    EXPECT_FALSE(patch->GetProductCode(2, text));
    EXPECT_TRUE(text.empty());

    patch->SetString(PID_REVNUMBER, (std::u16string(kCodeA) + kCodeB + kCodeC).c_str());
    // Three codes are stored, but the first is the patch code, which leaves two obsoleted ones.
    EXPECT_EQ(patch->GetObsoletedCount(), 2u);
    EXPECT_TRUE(patch->GetObsoleted(1, text));
    EXPECT_EQ(Text(text), Narrow(kCodeC));
    EXPECT_TRUE(patch->GetObsoleted(0, guid));
    EXPECT_EQ(msiaccess::BracedGuidText(guid), kCodeB);
    EXPECT_FALSE(patch->GetObsoleted(2, text));
    EXPECT_FALSE(patch->SetPatchCode(u"{bad}"));
    // Replaces only the leading code: A, B, C becomes C, B, C, and the obsoleted codes keep their
    // places.
    EXPECT_TRUE(patch->SetPatchCode(kCodeC));
    EXPECT_EQ(Text(patch->GetRevisionNumber(text)), Narrow(std::u16string(kCodeC) + kCodeB + kCodeC));
    patch->ClearObsoleted();
    EXPECT_EQ(Text(patch->GetRevisionNumber(text)), Narrow(kCodeC));
    EXPECT_EQ(patch->AddObsoleted(kCodeA), 1u);
    EXPECT_TRUE(patch->GetPatchCode(text));
    EXPECT_EQ(Text(text), Narrow(kCodeC));
}

// The transform texts live in PIDs 7, 8 and 9; a package's summary carries them as well.
TEST_F(MsiAccessSummary, TransformTextSetters)
{
    MsiSmartPtr<MsiTransformSummaryInfo> summary =
        MsiTransformSummaryInfo::Open(m_copy.windowsPath.c_str(), 20);
    MsiOmegaString text;
    summary->SetString(PID_TEMPLATE, u"Intel");
    // Without a semicolon there is no language, which reads as 0xFFFF; the setter below supplies
    // the semicolon too.
    EXPECT_EQ(summary->GetTargetLanguage(), 0xFFFF);
    summary->SetTargetLanguage(1031);
    EXPECT_EQ(Text(summary->GetString(PID_TEMPLATE, text)), "Intel;1031");
    summary->SetTargetPlatforms(msiaccess::PlatformX64);
    EXPECT_EQ(Text(summary->GetString(PID_TEMPLATE, text)), "x64;1031");
    EXPECT_EQ(summary->GetTargetPlatforms(), msiaccess::PlatformX64);
    summary->SetString(PID_LASTAUTHOR, u"Alpha;7");
    // The new platforms replace the old ones and are not merged with them: Alpha disappears while
    // language 7 stays.
    summary->SetUpgradePlatforms(msiaccess::PlatformIntel | msiaccess::PlatformIntel64);
    EXPECT_EQ(Text(summary->GetString(PID_LASTAUTHOR, text)), "Intel,Intel64;7");
    summary->SetUpgradeLanguage(1033);
    EXPECT_EQ(summary->GetUpgradeLanguage(), 1033);

    // Written without blanks on purpose: changing a field rewrites the whole text, so "1.0", which
    // no setter touched, also gains its blank.
    summary->SetString(PID_REVNUMBER, (std::u16string(kCodeA) + u"1.0;" + kCodeB + u"2.0;" + kCodeC).c_str());
    summary->SetNewVersion(u"2.1");
    summary->SetTargetProductCode(kCodeC);
    EXPECT_EQ(Text(summary->GetString(PID_REVNUMBER, text)),
              Narrow(std::u16string(kCodeC) + u" 1.0;" + kCodeB + u" 2.1;" + kCodeC));
    EXPECT_EQ(Text(summary->GetNewProductCode(text)), Narrow(kCodeB));
    EXPECT_EQ(Text(summary->GetTargetVersion(text)), "1.0");
    summary->SetUpgradeCode(kCodeA);
    EXPECT_EQ(Text(summary->GetUpgradeCode(text)), Narrow(kCodeA));
}

TEST_F(MsiAccessSummary, TransformsAndPatchesByPath)
{
    // Only the product version differs from the shared package, so the transform should lead from
    // 2.4.6 to 2.5.0.
    const testsupport::Package changed =
        CopyWith({"UPDATE `Property` SET `Value`='2.5.0' WHERE `Property`='ProductVersion'"});
    const testsupport::Package transform = Builder().Transform(*s_package, changed);
    MsiSmartPtr<MsiTransformSummaryInfo> summary =
        MsiTransformSummaryInfo::Open(transform.windowsPath.c_str());
    const std::string text = Describe(*summary);
    // A summary opened by path ends its description with that path.
    EXPECT_EQ(text.substr(text.size() - transform.windowsPath.size()), Narrow(transform.windowsPath));
    EXPECT_EQ(summary->GetTargetLanguage(), 1033);
    MsiOmegaString target, targetVersion, product, newVersion, upgrade;
    summary->GetProductCodes(target, targetVersion, product, newVersion, upgrade);
    EXPECT_EQ(Text(target), "{3C7A1E20-5B44-4D0A-8E21-7A0C5D1B0001}");
    EXPECT_EQ(Text(targetVersion), "2.4.6");
    EXPECT_EQ(Text(newVersion), "2.5.0");
    EXPECT_EQ(Text(upgrade), "{3C7A1E20-5B44-4D0A-8E21-7A0C5D1B0002}");

    // The code passed to the builder must come back as the patch code, the first one in PID 9.
    const testsupport::Package patch = Builder().Patch(*s_package, changed, kCodeB);
    MsiSmartPtr<MsiPatchSummaryInfo> patchSummary = MsiPatchSummaryInfo::Open(patch.windowsPath.c_str());
    MsiOmegaString code;
    ASSERT_TRUE(patchSummary->GetPatchCode(code));
    EXPECT_EQ(Text(code), Narrow(kCodeB));
    EXPECT_EQ(patchSummary->GetProductCodeCount(), 1u);
    ASSERT_TRUE(patchSummary->GetProductCode(0, code));
    // The patch lists the product code of the package it applies to.
    EXPECT_EQ(Text(code), "{3C7A1E20-5B44-4D0A-8E21-7A0C5D1B0001}");
    // With nothing after the patch code the obsoleted count is 0, so the patch code itself is not
    // counted.
    EXPECT_EQ(patchSummary->GetObsoletedCount(), 0u);
}

}  // namespace
