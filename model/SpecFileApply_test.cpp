// A spec file applied to a loaded distribution, and the spec file a generation run writes.
#include <gtest/gtest.h>

#include <fstream>

#include "config/CSpecFileProcessor.h"
#include "config/ConfigTestPages.h"
#include "config/SpecFileTarget.h"
#include "model/FeaturesFixture.h"

namespace
{

using namespace featurestest;

// The distribution as the application shows it to the spec file.
class DistributionTarget : public SpecFileTarget
{
public:
    explicit DistributionTarget(CDistribution& distribution) : m_distribution(&distribution) {}
    bool HasFeature(const WCHAR* feature) override
    {
        // FindFeature reports an unknown name by throwing ObjectNotFound, which becomes the plain
        // answer false here. Other exceptions pass through.
        try
        {
            m_distribution->FindFeature(feature);
            return true;
        }
        catch (const ObjectNotFound&)
        {
            return false;
        }
    }
    bool SetFeatureDirectory(const WCHAR* feature, const WCHAR* path) override
    {
        // Unlike HasFeature this lets ObjectNotFound out, so the name should be known to exist. A
        // feature without a directory of its own gives false and changes nothing.
        CFeature* found = m_distribution->FindFeature(feature);
        if (found->GetDirectory().empty())
        {
            return false;
        }
        found->SetTargetDirectory(path);
        return true;
    }
    bool SetCheckedTargetPath(const WCHAR* property, const WCHAR* path) override
    {
        // The reason for a refusal is dropped; the caller learns just whether the path was
        // accepted.
        std::u16string error;
        return m_distribution->ValidateDirectoryRestrictions(property, path, error, true);
    }
    void SetDetailedLogDirectoryDirItem(const WCHAR* property, const WCHAR* path) override
    {
        // Records the call as "property=path" so that a test can check which directories were
        // reported and in what order.
        directories.push_back(std::u16string(property) + u"=" + path);
    }

    std::vector<std::u16string> directories;

private:
    // Not owned; the distribution must outlive the target. The fixture below ensures this by
    // declaring env before target.
    CDistribution* m_distribution;
};

// Builds a costed distribution whose SHAREDDIR may not lie under C:\Forbidden, plus a page
// configuration that ties Dir1 to INSTALLDIR and Dir2 to SHAREDDIR. The tests then feed answer
// files through Apply. Member order matters: target is constructed from the distribution inside
// env.
class SolverSpecFileApply : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { SeedInstalledProducts(); }

    // The distribution's features, a single-directory page of two directories, and the spec file.
    SolverSpecFileApply()
        : env(true, {"CREATE TABLE `ZTDirectoryRestriction` (`Directory_` CHAR(72) NOT NULL, `Attributes` "
                     "SHORT NOT "
                     "NULL, `Parameter` CHAR(255), `Condition` CHAR(255), `Text` CHAR(255) PRIMARY KEY "
                     "`Directory_`, "
                     "`Attributes`)",
                     Insert("ZTDirectoryRestriction",
                            "`Directory_`, `Attributes`, `Parameter`, `Condition`, `Text`",
                            "'SHAREDDIR', 1, 'C:\\Forbidden', '', 'not there'")}),
          target(env.env.distribution)
    {
        env.Populate();
        env.env.host.pages = {
            {5,
             {u"SingleDirectory", MakePageConfigFactory<CConfigInfo::SingleDirectoryDialogInfoFactory>()}}};
        env.env.folder.Write("pages.ini",
                             "[SingleDirectoryDialog]\r\nDir1=INSTALLDIR\r\nDir1EditLabel=Install\r\n"
                             "Dir2=SHAREDDIR\r\nDir2EditLabel=Shared\r\n[PhoneHome]\r\nLibPath=notify\r\n");
        // Two bytes per file are enough for these tests, which need a notification library to be
        // found in the LibPath folder and not to run.
        for (const char* library : {"tidings.dll", "heraldpost.dll", "KLFToolcase.dll"})
        {
            env.env.folder.Write(std::string("notify/") + library, "MZ");
        }
        pages = std::make_unique<CConfigInfo>(env.env.host);
        pages->SetIniFile(env.env.folder.Root().c_str(), u"pages.ini");
        pages->PopulateDialogInfo();
        // Windows Installer resolves directories by these costing actions, in this order. Target
        // paths can be set and read back through the session once CostFinalize has run.
        for (const WCHAR* action : {u"CostInitialize", u"FileCost", u"CostFinalize"})
        {
            env.env.distribution.GetSession()->DoAction(action);
        }
    }

    // Writes, loads and applies the answers, and gives the user message of a SpecFileErrors, or an
    // empty string on success. The caller passes the processor in so that it can inspect its
    // fields afterwards. Other exceptions are not caught and fail the test.
    std::u16string Apply(const std::string& text, CSpecFileProcessor& spec)
    {
        env.env.folder.Write("answers.ini", text);
        spec.SetConfig(pages.get());
        spec.LoadSpecFileInfo((env.env.folder.Root() + u"answers.ini").c_str());
        try
        {
            spec.ApplySpecFile(target);
        }
        catch (const SpecFileErrors& error)
        {
            return error.GetUserMessage();
        }
        return u"";
    }

    FeaturesEnvironment env;
    DistributionTarget target;
    std::unique_ptr<CConfigInfo> pages;
};

// The problems are gathered into a single error, not reported one at a time. Their numbering does
// not follow the answer file: Bar is listed before CoreMain, whose Absent contradicts its own
// entry under [FeatureDisallowAbsent].
TEST_F(SolverSpecFileApply, ProblemsOfTheAnswersInOneError)
{
    CSpecFileProcessor spec;
    EXPECT_EQ(
        Apply("[Features]\r\nFoo=Local\r\nCoreMain=Absent\r\n[FeatureDisallowAbsent]\r\nCoreMain\r\nBar\r\n"
              "[Directories]\r\n<RootDirectory1x>=D:\\App\r\nApps=D:\\Apps\r\nGhost=D:\\Ghost\r\n"
              "[UserInfo]\r\nname=Ada\r\nCOMPANY=Engines Ltd\r\nPhone=1\r\n",
              spec),
        u"Errors in the specfile:\n"
        u"1. Bad Key: [Features] Foo\r\n"
        u"2. Bad Key: [FeatureDisallowAbsent] Bar\r\n"
        u"3. Bad Key: [Features] CoreMain\r\n"
        u"4. Bad Key: [Directories] <RootDirectory1x>\r\n"
        u"5. Bad Key: [Directories] Apps\r\n"
        u"6. Bad Key: [Directories] Ghost\r\n"
        u"7. Bad Key: [UserInfo] Phone\r\n"
        u"\nPlease correct it and try again.");
    // The good [UserInfo] answers are kept although the run as a whole failed, and their keys
    // match in either case: "name" and "COMPANY" are accepted.
    EXPECT_EQ(spec.m_strUserName, u"Ada");
    EXPECT_EQ(spec.m_strCompanyName, u"Engines Ltd");
}

// <RootDirectory> stands for Dir1 of the page and <RootDirectory2> for Dir2. The page has no third
// directory, yet <RootDirectory3> raises no error. CoreMain is a feature whose directory is
// INSTALLDIR too, so it competes with the first key.
TEST_F(SolverSpecFileApply, FoldersOfTheAnswers)
{
    CSpecFileProcessor spec;
    EXPECT_EQ(
        Apply("[Directories]\r\n<RootDirectory>=D:\\Product\\\r\n<RootDirectory2>=C:\\Forbidden\\Sub\r\n"
              "<RootDirectory3>=D:\\Third\r\nCoreMain=D:\\Main\\\r\n",
              spec),
        u"");
    // The feature's folder comes after the root directories (keys in order) and has the last word.
    EXPECT_EQ(env.env.distribution.GetTargetPath(u"INSTALLDIR"), u"D:\\Main\\");
    // One entry although two root directories were tried: the refused C:\Forbidden\Sub is not
    // reported as set.
    EXPECT_EQ(target.directories, (std::vector<std::u16string>{u"INSTALLDIR=D:\\Product\\"}));
    // A path that breaks a restriction is logged and skipped, so it does not make Apply return an
    // error.
    EXPECT_NE(env.env.LogText().find("Error in spec file [Directories] section. Ignoring the bad value. "
                                     "C:\\Forbidden\\Sub"),
              std::string::npos);
    EXPECT_NE(env.env.distribution.GetTargetPath(u"SHAREDDIR"), u"C:\\Forbidden\\Sub\\");
    // The folder given by feature is reported through the host as feature, directory and path,
    // separately from the target's own list.
    EXPECT_EQ(env.host.detailedLog, (std::vector<std::u16string>{u"CoreMain|INSTALLDIR|D:\\Main\\"}));
}

TEST_F(SolverSpecFileApply, NotificationAnswersWithANotificationLibrary)
{
    CSpecFileProcessor spec;
    // Of "Visible=1" and "visible=0" the first counts, as key names ignore case. The unknown key
    // Other causes no error, unlike an unknown key in [UserInfo].
    EXPECT_EQ(Apply("[PhoneHome]\r\nDefaultState=0\r\nVisible=1\r\nvisible=0\r\nOther=x\r\n", spec), u"");
    EXPECT_EQ(spec.GetPhoneHomeDefaultState(), u"0");
    EXPECT_EQ(spec.GetPhoneHomeVisible(), u"1");

    // Without a library the section is not read.
    env.env.folder.Write("bare.ini", "[Dialogs]\r\n");
    CConfigInfo bare(env.env.host);
    bare.SetIniFile(env.env.folder.Root().c_str(), u"bare.ini");
    bare.PopulateDialogInfo();
    // Loads the same answers.ini that Apply wrote above, so the missing library in bare.ini is
    // what leaves both values empty.
    CSpecFileProcessor without(&bare);
    without.LoadSpecFileInfo((env.env.folder.Root() + u"answers.ini").c_str());
    without.ApplySpecFile(target);
    EXPECT_TRUE(without.GetPhoneHomeDefaultState().empty());
    EXPECT_TRUE(without.GetPhoneHomeVisible().empty());
}

// No LoadSpecFileInfo call comes first; applying must then neither throw nor touch the target.
TEST_F(SolverSpecFileApply, NothingWithoutAnInputFile)
{
    CSpecFileProcessor spec(pages.get());
    EXPECT_NO_THROW(spec.ApplySpecFile(target));
    EXPECT_TRUE(target.directories.empty());
}

}  // namespace
