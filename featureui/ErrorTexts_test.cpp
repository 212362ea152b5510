// Where an installer error finds its text: the program's own string table until the run's
// localized standard module is loaded, that module while it is, and the program's again once the
// configuration lets it go. A distribution without such a module keeps the program's texts.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/CArdoInstallerApp.h"
#include "app/CmdLineError.h"
#include "config/ConfigTestSupport.h"
#include "config/DistributionInfo.h"

namespace
{

std::u16string ErrorText()
{
    return CmdLineError("test", 1, false).GetUserMessage();
}

class FeaturePagesErrorTexts : public ::testing::Test
{
protected:
    // A distribution whose one module serves as its texts and, when named so, as the run's
    // localized standard module.
    void Write(const std::string& localization)
    {
        std::filesystem::copy_file(ERROR_TEXTS_DEU, m_dist.Path() / "ErrorTextsDeu.dll");
        m_dist.Write("upgrade.exe", "x");
        m_dist.Write("setup.ini",
                     "[Distribution]\r\nTitle=700\r\nGUID={1}\r\nVersion=1.0\r\n"
                     "[Utilities]\r\nUpgradeManagerPostProcessor=upgrade.exe\r\n"
                     "[Localization]\r\n" +
                         localization);
    }
    void Load(CArdoInstallerApp& app)
    {
        CConfigInfo& config = app.GetConfig();
        config.SetIniFile(m_dist.Root().c_str(), u"setup.ini");
        try
        {
            config.PrePopulateInfo();
            config.LoadLanguageResource();
        }
        catch (const ZTInstallerError::IInstallerError& error)
        {
            FAIL() << testing::PrintToString(std::u16string(error.GetFullMessage()));
        }
    }

    DistributionFolder m_dist;
};

TEST_F(FeaturePagesErrorTexts, TheLocalizedStandardModuleSpeaksWhileItIsLoaded)
{
    const std::u16string own = ErrorText();
    ASSERT_EQ(own, u"Invalid command line parameters.");
    Write("Languages=1031\r\nCustomRes1031=ErrorTextsDeu.dll\r\nStandardRes1031=ErrorTextsDeu.dll\r\n");
    {
        CArdoInstallerApp app;
        EXPECT_EQ(ErrorText(), own) << "before the configuration has loaded anything";
        Load(app);
        ASSERT_NE(app.GetConfig().GetDistributionInfo()->GetStandardResourceModule(), nullptr);
        EXPECT_EQ(ErrorText(), u"Ungültige Befehlszeilenparameter.");
        app.GetConfig().UnloadResourceModules();
        EXPECT_EQ(ErrorText(), own);
    }
    EXPECT_EQ(ErrorText(), own);
}

TEST_F(FeaturePagesErrorTexts, WithoutALocalizedStandardModuleTheProgramsTextsStay)
{
    Write("Languages=1033\r\nCustomRes1033=ErrorTextsDeu.dll\r\n");
    CArdoInstallerApp app;
    Load(app);
    EXPECT_EQ(app.GetConfig().GetDistributionInfo()->GetStandardResourceModule(), GetModuleHandleW(nullptr));
    EXPECT_EQ(ErrorText(), u"Invalid command line parameters.");
}

}  // namespace
