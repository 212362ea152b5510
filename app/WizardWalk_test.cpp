// The demo's wizard run: zt-wizardwalk plays setup's wizard on a copy of the sample, offscreen, as
// `make demo` does, and the install it leaves is read from the machine's registry.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/SampleTestSupport.h"
#include "testsupport/TempDir.h"

namespace
{

bool HasUninstallEntry(const WCHAR* product)
{
    const std::u16string key =
        std::u16string(u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\") + product;
    HKEY entry = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ | KEY_WOW64_32KEY, &entry) !=
        ERROR_SUCCESS)
    {
        return false;
    }
    RegCloseKey(entry);
    return true;
}

}  // namespace

TEST(DemoWizardWalkSample, WalksSetupsWizardOffscreenAndInstallsBothParts)
{
    testsupport::TempDir dist("dist");
    testsupport::TempDir pictures("pictures");
    apptest::CopySample(SAMPLE_DIR, dist.Path());
    const std::string command = "QT_QPA_PLATFORM=offscreen " + std::string(ZT_WIZARDWALK) + " --pictures " +
                                pictures.Path().string() + " --timeout 60 " +
                                (dist.Path() / "setup").string() + " /acceptlicenses yes >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // A picture of every page, numbered from the welcome page on.
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(pictures.Path()))
    {
        files.push_back(entry.path().filename().string());
        EXPECT_GT(entry.file_size(), 1000u) << entry.path();
    }
    std::sort(files.begin(), files.end());
    ASSERT_GE(files.size(), 4u);
    EXPECT_EQ(files.front().rfind("01-", 0), 0u);
    EXPECT_EQ(files[1], "02-Full-Name.png");
    // Both parts went in through the wizard's install page.
    EXPECT_TRUE(HasUninstallEntry(u"{5A3D0001-7E1B-4C2A-9F00-0000000000A1}"));
    EXPECT_TRUE(HasUninstallEntry(u"{5A3D0001-7E1B-4C2A-9F00-0000000000A2}"));
}
