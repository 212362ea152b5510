/*
 * Checks InstallerSettings against real files in a test folder: what a setter writes, how values
 * from elsewhere are read, and that an empty folder name or a link leads to defaults and no write.
 * The fixture supplies the base folder, the path of the settings file and a helper that writes it
 * with given elements. Setters save at once, so the tests compare the file's bytes straight after
 * a call, or open a second object on the same folder to see what was stored.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "config/ConfigTestSupport.h"
#include "config/InstallerSettings.h"
#include "testsupport/FileBytes.h"
#include "toolbox/ToolboxTestSupport.h"

namespace fs = std::filesystem;

namespace
{

class ConfigPagesInstallerSettings : public toolboxtest::ChannelTest
{
protected:
    fs::path SettingsFile() const { return m_folder.Path() / "KLF" / "TavoInstaller" / "settings.xml"; }
    // The elements go inside the root as they are, so a case can supply several, or a value that
    // does not parse.
    void WriteSettings(const std::string& elements) const
    {
        m_folder.Write("KLF/TavoInstaller/settings.xml", "<?xml version=\"1.0\"?>\n<TavoInstallerSettings>" +
                                                             elements + "</TavoInstallerSettings>\n");
    }

    DistributionFolder m_folder{"pubappdata"};
};

}  // namespace

TEST_F(ConfigPagesInstallerSettings, NewFileHoldsOnlyTheElementSet)
{
    InstallerSettings settings(m_folder.Root().c_str());
    EXPECT_TRUE(settings.IsAvailable());
    EXPECT_EQ(settings.GetCacheProductsAtInstall(), 3u);
    EXPECT_FALSE(settings.GetCachingDefaultsEnabled());
    EXPECT_FALSE(fs::exists(SettingsFile()));

    // The golden file pins the exact bytes, encoding included, so a change in how the document is
    // saved shows up here.
    const std::string golden = testsupport::ReadFileBytes(fs::path(CONFIG_TESTDATA) / "settings_cache2.xml");
    settings.SetCacheProductsAtInstall(2);
    EXPECT_EQ(testsupport::ReadFileBytes(SettingsFile()), golden);
    settings.SetCacheProductsAtInstall(5);
    settings.SetCacheProductsAtInstall(2);  // one element, the last value
    EXPECT_EQ(testsupport::ReadFileBytes(SettingsFile()), golden);

    // A second object reads what the first one saved, and the element not set so far still gives
    // its default.
    InstallerSettings again(m_folder.Root().c_str());
    EXPECT_EQ(again.GetCacheProductsAtInstall(), 2u);
    EXPECT_FALSE(again.GetCachingDefaultsEnabled());
    again.SetCachingDefaultsEnabled(true);
    EXPECT_TRUE(InstallerSettings(m_folder.Root().c_str()).GetCachingDefaultsEnabled());
}

TEST_F(ConfigPagesInstallerSettings, ValuesAsWrittenByOthers)
{
    struct Case
    {
        const char* elements;
        DWORD cache;
        bool enabled;
        bool available;
    } cases[] = {
        {"<cacheProductsAtInstall>2</cacheProductsAtInstall>", 2, false, true},
        {"<cachingDefaultsEnabled>TRUE</cachingDefaultsEnabled>", 3, true, true},
        {"<cachingDefaultsEnabled>0</cachingDefaultsEnabled><cacheProductsAtInstall>1</"
         "cacheProductsAtInstall>",
         1, false, true},
        {"<cachingDefaultsEnabled>yes</cachingDefaultsEnabled>", 3, false, false},
    };
    for (const Case& c : cases)
    {
        WriteSettings(c.elements);
        InstallerSettings settings(m_folder.Root().c_str());
        // The getters have to run before IsAvailable is checked: a file holding yes loads, and the
        // object turns unavailable only when that text is read as a bool.
        EXPECT_EQ(settings.GetCachingDefaultsEnabled(), c.enabled) << c.elements;
        EXPECT_EQ(settings.GetCacheProductsAtInstall(), c.cache) << c.elements;
        EXPECT_EQ(settings.IsAvailable(), c.available) << c.elements;
        Reset();
    }

    // Unavailable after "yes": a setter writes nothing.
    const std::string before = testsupport::ReadFileBytes(SettingsFile());
    InstallerSettings settings(m_folder.Root().c_str());
    // This read triggers the failure; without it the object would still be available and the
    // setter would write.
    settings.GetCachingDefaultsEnabled();
    settings.SetCacheProductsAtInstall(2);
    EXPECT_EQ(testsupport::ReadFileBytes(SettingsFile()), before);

    m_folder.Write("KLF/TavoInstaller/settings.xml", "<TavoInstallerSettings>");  // does not load
    InstallerSettings broken(m_folder.Root().c_str());
    EXPECT_FALSE(broken.IsAvailable());
    EXPECT_EQ(broken.GetCacheProductsAtInstall(), 3u);
}

TEST_F(ConfigPagesInstallerSettings, EmptyFolderNameWritesNothing)
{
    // The cast gives both entries the type const WCHAR*; a bare nullptr has a type of its own, and
    // the list's type could not be deduced.
    for (const WCHAR* folder : {static_cast<const WCHAR*>(nullptr), u""})
    {
        InstallerSettings settings(folder);
        EXPECT_FALSE(settings.IsAvailable());
        settings.SetCacheProductsAtInstall(2);
        settings.SetCachingDefaultsEnabled(true);
        EXPECT_EQ(settings.GetCacheProductsAtInstall(), 3u);
        EXPECT_FALSE(settings.GetCachingDefaultsEnabled());
    }
    EXPECT_FALSE(fs::exists(m_folder.Path() / "KLF"));
}

// A user links a folder on the way, or the file, somewhere else: nothing outside changes.
TEST_F(ConfigPagesInstallerSettings, NothingIsWrittenThroughALink)
{
    // Both files start as precious, one on the path that the folder links lead to and one as the
    // target of the file link, so a write through any of the three links would change one of them.
    DistributionFolder outside("outside");
    outside.Write("TavoInstaller/settings.xml", "precious");
    outside.Write("target.xml", "precious");

    struct Case
    {
        const char* what;
        std::function<void()> link;
    } cases[] = {
        {"KLF", [&] { fs::create_directory_symlink(outside.Path(), m_folder.Path() / "KLF"); }},
        {"TavoInstaller",
         [&]
         {
             fs::create_directories(m_folder.Path() / "KLF");
             fs::create_directory_symlink(outside.Path() / "TavoInstaller",
                                          m_folder.Path() / "KLF" / "TavoInstaller");
         }},
        {"settings.xml",
         [&]
         {
             fs::create_directories(m_folder.Path() / "KLF" / "TavoInstaller");
             fs::create_symlink(outside.Path() / "target.xml", SettingsFile());
         }},
    };
    for (const Case& c : cases)
    {
        // remove_all deletes a link itself and not what it points to, so the files outside survive
        // from case to case.
        fs::remove_all(m_folder.Path() / "KLF");
        c.link();
        InstallerSettings settings(m_folder.Root().c_str());
        EXPECT_FALSE(settings.IsAvailable()) << c.what;
        settings.SetCacheProductsAtInstall(2);
        EXPECT_EQ(testsupport::ReadFileBytes(outside.Path() / "TavoInstaller" / "settings.xml"), "precious")
            << c.what;
        EXPECT_EQ(testsupport::ReadFileBytes(outside.Path() / "target.xml"), "precious") << c.what;
        EXPECT_EQ(fs::directory_iterator(outside.Path()) == fs::directory_iterator(), false);
        Reset();
    }

    // A link made after the file was opened is found before the write.
    fs::remove_all(m_folder.Path() / "KLF");
    // KLF does not exist at this point, so the object opens as available, and the link check made
    // while saving has to catch the new link.
    InstallerSettings settings(m_folder.Root().c_str());
    ASSERT_TRUE(settings.IsAvailable());
    fs::create_directory_symlink(outside.Path(), m_folder.Path() / "KLF");
    settings.SetCacheProductsAtInstall(2);
    EXPECT_FALSE(settings.IsAvailable());
    EXPECT_FALSE(fs::exists(outside.Path() / "TavoInstaller" / "settings.xml.new"));
    EXPECT_EQ(testsupport::ReadFileBytes(outside.Path() / "TavoInstaller" / "settings.xml"), "precious");
}
