#pragma once
// What the configuration's tests share: a host that serves the configuration as the application
// does (without a wizard or a distribution beyond a root folder), a distribution folder with a
// configuration file written as ANSI text, and a guard that puts the current folder back.
#include <filesystem>
#include <fstream>
#include <string>

#include "app/ArdoLogStream.h"
#include "app/TemporaryFiles.h"
#include "config/CArdoCmdLine.h"
#include "config/ConfigHost.h"
#include "config/DialogInfo.h"
#include "testsupport/TempDir.h"
#include "testsupport/packages/PackageBuilder.h"
#include "toolbox/ResourceModule.h"
#include "toolbox/SystemUtilities.h"

class ConfigTestHost : public CConfigHost
{
public:
    ArdoLogOStream& Log(int level, unsigned wrap) override
    {
        log.SetLevel(level);
        log.SetWrapWidth(wrap);
        return log;
    }
    CArdoCmdLine& GetCmdLine() override { return cmdLine; }
    void SetThreadLanguage(LANGID language) override { threadLanguage = language; }
    void CreateDialogFont(LANGID language) override { fontLanguage = language; }
    HMODULE GetCurrentResourceModule() override { return ::GetCurrentResourceModule(); }
    void SetCurrentResourceModule(HMODULE module) override { ::SetCurrentResourceModule(module); }
    HMODULE GetProgramModule() override { return GetModuleHandleW(nullptr); }
    bool CopyIfOnRemovableMedia(const std::u16string& path, std::u16string& out) override
    {
        return temporaryFiles.CopyIfOnRemovableMedia(path, out);
    }
    void CopyToTempDirectory(const std::u16string& path, std::u16string& copy) override
    {
        temporaryFiles.CopyToTempDirectory(path, copy);
    }
    std::u16string CreateTempDirectory() override { return temporaryFiles.CreateTempDirectory(); }
    void AddTempFile(const std::u16string& path) override { temporaryFiles.AddTempFile(path); }
    bool IsUserAdministrator() override { return administrator; }
    // The pages the test registers: id, base name and configuration factory.
    int NextPage(int page) override
    {
        const auto next = pages.upper_bound(page);
        return next != pages.end() ? next->first : 0;
    }
    CConfigInfo::DialogInfo* CreatePageConfig(int page, CConfigInfo& config) override
    {
        const auto& [baseName, factory] = pages.at(page);
        return factory->Create(config, baseName.c_str());
    }
    std::u16string GetCurrentRootPath() override { return rootPath; }
    void SetDistributionProperty(const WCHAR* name, const WCHAR* value) override { properties[name] = value; }
    bool GetGraphicsFolder(std::u16string& folder) override
    {
        folder = graphicsFolder;
        return !graphicsFolder.empty();
    }
    void SetGraphicsFolder(const std::u16string& folder) override { graphicsFolder = folder; }
    void SetNoLicenseTypes() override { noLicenseTypes = true; }
    int GetZTPathsDefinitionAttributes(const WCHAR* property) override
    {
        const auto found = pathAttributes.find(property);
        return found != pathAttributes.end() ? found->second : 0;
    }

    ArdoLogFileStream log;
    CArdoCmdLine cmdLine;
    TemporaryFiles temporaryFiles;
    LANGID threadLanguage = 0;
    LANGID fontLanguage = 0;
    bool administrator = true;
    std::u16string rootPath;
    std::map<std::u16string, std::u16string> properties;
    std::u16string graphicsFolder;
    std::map<int, std::pair<std::u16string, std::shared_ptr<CConfigInfo::IDialogConfigFactory>>> pages;
    bool noLicenseTypes = false;
    std::map<std::u16string, int> pathAttributes;
};

// A log file as narrow text: the log writes UTF-16, and the tests' logs are ASCII.
inline std::string LogFileText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::string text;
    for (char c; in.get(c);)
    {
        if (c != 0)
        {
            text.push_back(c);
        }
    }
    return text;
}

// Puts the process's current folder back (SetIniFile moves it to the distribution root).
class CurrentFolderGuard
{
public:
    CurrentFolderGuard() { GetCurrentDirectoryW(MAX_PATH, m_saved); }
    ~CurrentFolderGuard()
    {
        SetCurrentDirectoryW(m_saved);
        ::SetCurrentResourceModule(nullptr);
    }

private:
    WCHAR m_saved[MAX_PATH] = {};
};

// A distribution folder: files written as bytes, its Windows path, the root with a backslash.
class DistributionFolder
{
public:
    explicit DistributionFolder(const std::string& prefix = "dist") : m_dir(prefix) {}

    const std::filesystem::path& Path() const { return m_dir.Path(); }
    std::u16string Root() const { return testsupport::ZPath(m_dir.Path()) + u"\\"; }
    void Write(const std::string& name, const std::string& bytes) const
    {
        const std::filesystem::path path = m_dir.Path() / name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }

private:
    testsupport::TempDir m_dir;
};
