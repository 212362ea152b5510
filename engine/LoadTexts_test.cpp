// The user's words where the load stops for a broken distribution: an identity file missing what
// it must hold, and a folder property that the packages require but never received a value.
#include <gtest/gtest.h>

#include "config/IniFileErrors.h"
#include "engine/CIdFile.h"
#include "engine/LoadFixture.h"
#include "toolbox/OperationAborted.h"

using namespace loadtest;

TEST(EngineLoadTexts, AnIdentityFileMissingKeysNamesThemAllInTheIniFileMessage)
{
    DistributionFolder folder;
    folder.Write("ztdist.id", "[Volume Id]\r\nExePath=setup.exe\r\nDistributionVersion=1.0\r\n");
    CIdFile file(true);
    try
    {
        file.Read((folder.Root() + u"ztdist.id").c_str());
        FAIL() << "read";
    }
    catch (const IniFileErrors& error)
    {
        EXPECT_EQ(error.GetErrorCode(), 11006);
        EXPECT_EQ(Narrow(error.GetUserMessage()),
                  "Developer Error. The following errors were found in your ini file:\n"
                  "1. Missing Key: [Volume Id] DistributionGUID\r\n"
                  "2. Missing Key: [Volume Id] Volume\r\n"
                  "\nCorrect the ini file and try again.");
        // The report says which file was being read.
        EXPECT_NE(Narrow(error.GetFullMessage()).find("Found while attemping to read the volume id file."),
                  std::string::npos)
            << Narrow(error.GetFullMessage());
    }
}

// String 155 in the box the load shows (caption string 5002, OK only), kept to its last line end.
TEST(EngineLoadTexts, ARequiredFolderPropertyWithoutAValueIsNamedInTheBox)
{
    ClearMessageBoxes();
    LoadFixture fixture({.parts = 1,
                         .queries = {"DELETE FROM `InstallExecuteSequence` WHERE `Action`='ZTPaths."
                                     "91D5760B_F9E8_4332_BFB1_38A4CB799A3E'"}});
    fixture.CommandLine({u"/acceptlicenses", u"yes"});
    EXPECT_THROW(fixture.Load(), OperationAborted);
    const std::vector<std::string> boxes = MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("\tError\tFatal Error!! Required ZTPathsDir property ZTPUBAPPDATADIR is "
                            "undefined.\\r\\n\tOK\tnone\t"),
              std::string::npos)
        << boxes[0];
}
