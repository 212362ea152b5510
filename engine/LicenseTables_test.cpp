// The licence tables of a linked distribution: a licence the master distribution already had
// accepted is dropped from its part only when the checksum list says its text is the same.
#include <gtest/gtest.h>

#include "engine/LoadFixture.h"
#include "model/CPart.h"
#include "toolbox/Md5Digest.h"
#include "toolbox/TavoChecksum.h"

using namespace loadtest;

// Both licences belong to the one part and the master's list names both, so only the checksum
// tells them apart. Alpha's entry carries the digest of alpha.rtf as it lies in the folder, so
// Alpha goes; Beta's entry differs, so Beta stays.
TEST(EngineLoadLicenseTables, AcceptedByTheMasterWithTheSameTextIsDropped)
{
    const std::string part = PartCode(1);
    LoadFixture fixture(
        {.parts = 1,
         .extraIni = "[Files]\r\nLicenseTextFile1033=main.rtf\r\n"
                     "License2TextFile1033=Alpha tab;alpha.rtf\r\n"
                     "License3TextFile1033=Beta tab;beta.rtf\r\n"
                     "[LicenseTypes]\r\nLicenseType1=Main\r\nLicenseType2=Alpha\r\n"
                     "LicenseType3=Beta\r\n",
         .queries = {"CREATE TABLE `ZTEULAProduct` (`Eula` CHAR(72) NOT NULL, `ProductCode` "
                     "CHAR(38) NOT NULL PRIMARY KEY `Eula`, `ProductCode`)",
                     "INSERT INTO `ZTEULAProduct` (`Eula`, `ProductCode`) VALUES ('Alpha', '" + part + "')",
                     "INSERT INTO `ZTEULAProduct` (`Eula`, `ProductCode`) VALUES ('Beta', '" + part + "')"},
         .licensePages = true});
    // The licence texts must exist before the checksum list is generated from this folder. Each
    // text contains its own file name, so the three files have different digests.
    for (const char* name : {"main.rtf", "alpha.rtf", "beta.rtf"})
    {
        fixture.folder.Write(name, std::string("{\\rtf1\\ansi ") + name + "\\par}");
    }
    // The id file names sums.xml as the checksum list, so the name must match the one generated
    // below.
    fixture.folder.Write("ztdist.id", "[Volume Id]\r\nExePath=setup.exe\r\nDistributionGUID=" +
                                          std::string(kDistributionGuid) +
                                          "\r\nDistributionVersion=2.0.0.0\r\nVolume=1\r\n"
                                          "MD5ChecksumFile=sums.xml\r\n");
    std::filesystem::create_symlink(ZTFCIV_PATH, fixture.folder.Path() / "ztfciv.exe");
    const std::u16string root = fixture.folder.Root();
    TavoToolbox::TavoChecksum(TavoToolbox::StrictPath((root + u"ztfciv.exe").c_str(), 0))
        .GenerateChecksumFile(TavoToolbox::StrictPath(root.c_str(), TavoToolbox::StrictPath::Directory),
                              TavoToolbox::StrictPath((root + u"sums.xml").c_str(), 0));

    // The master accepted Alpha with this very text and Beta with another.
    const std::u16string alpha = TavoToolbox::Md5Base64Digest((root + u"alpha.rtf").c_str()).GetText();
    // With an empty digest Alpha's entry would carry no checksum, and the test would no longer
    // show that equal text is what drops it.
    ASSERT_FALSE(alpha.empty());
    // The pairs of type and checksum are joined by ";", the same form LinkedCommandLine::Build
    // writes for a slave.
    fixture.CommandLine({u"/disableEULAs", u"Alpha:" + alpha + u";Beta:c2FtZSBuYW1lLCBvdGhlciB0ZXh0"});
    fixture.Load();
    EXPECT_EQ(fixture.distribution.GetPart(0)->GetEulas(), std::vector<std::u16string>{u"Beta"});
}

// The first row for a page gives its hide condition; names match exactly, and a run without pages
// (basic user interface) reads none.
TEST(EngineLoadLicenseTables, TheFirstHideRowOfAPageWins)
{
    // UserInfo has two rows with different conditions, so the result shows which of them won. The
    // lower-case featuretree finds no page.
    const std::vector<std::string> rows = {
        "CREATE TABLE `ZTHideDialog` (`Dialog` CHAR(72) NOT NULL, `Condition` CHAR(255) NOT NULL PRIMARY KEY "
        "`Dialog`, `Condition`)",
        "INSERT INTO `ZTHideDialog` (`Dialog`, `Condition`) VALUES ('UserInfo', 'A=1')",
        "INSERT INTO `ZTHideDialog` (`Dialog`, `Condition`) VALUES ('UserInfo', 'B=1')",
        "INSERT INTO `ZTHideDialog` (`Dialog`, `Condition`) VALUES ('featuretree', 'C=1')",
        "INSERT INTO `ZTHideDialog` (`Dialog`, `Condition`) VALUES ('ConfirmStart', 'D=1')",
    };
    for (const bool quiet : {false, true})
    {
        // A new fixture for each pass keeps conditions read in the first run from showing up in
        // the quiet one.
        LoadFixture fixture({.parts = 1, .queries = rows});
        std::vector<std::u16string> args = {u"/acceptlicenses", u"yes"};
        if (quiet)
        {
            args.insert(args.begin(), u"/qb");
        }
        fixture.CommandLine(args);
        fixture.Load();
        const CDistribution& d = fixture.distribution;
        // Page 2 takes A=1 from the earlier of its two rows, not B=1. In the quiet run pages 2 and
        // 15 give an empty string although rows for them exist.
        EXPECT_EQ(Narrow(d.GetHideDialogCondition(2)), quiet ? "" : "A=1");
        EXPECT_EQ(Narrow(d.GetHideDialogCondition(7)), "");
        EXPECT_EQ(Narrow(d.GetHideDialogCondition(15)), quiet ? "" : "D=1");
    }
}
