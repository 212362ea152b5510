#pragma once
// Helpers of the installed-product registry's tests: every list released, the seeded machine of
// testdata/machine.reg, and the one cached package that declares feature subsets.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "files/PathMapping.h"
#include "machine/Machine.h"
#include "msi/ProductStore.h"
#include "registry/RegistrySeed.h"
#include "registry/RegistryTesting.h"
#include "sysinfo/ZTCustomExecuteInfo.h"
#include "sysinfo/ZTDependencyInfo.h"
#include "sysinfo/ZTDistCacheInfo.h"
#include "sysinfo/ZTDistributionList.h"
#include "sysinfo/ZTPartInfo.h"
#include "sysinfo/ZTProductCacheInfo.h"
#include "sysinfo/ZTProductInfo.h"
#include "sysinfo/ZTSuiteInfo.h"
#include "sysinfo/ZTSystemInfo.h"
#include "testsupport/packages/PackageBuilder.h"
#include "toolbox/DebugLog.h"

namespace sysinfotest
{

inline std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline std::filesystem::path TestData(std::string_view name)
{
    return std::filesystem::path(SYSINFO_TESTDATA) / name;
}

inline std::string Utf8(const char16_t* text)
{
    std::string out;
    for (const char16_t* p = text; p != nullptr && *p; ++p)
    {
        out.push_back(*p < 0x80 ? static_cast<char>(*p) : '?');
    }
    return text == nullptr ? "<null>" : out;
}

inline std::string Utf8(const std::u16string& text)
{
    return Utf8(text.c_str());
}

// Each test on a machine of its own, so that what one test leaves (a standard user, links, keys)
// never reaches the next in the same program.
class ListsTest : public registrytest::FreshMachine
{
protected:
    void SetUp() override { ZTSystemInfo::ReleaseAllLists(); }
    void TearDown() override
    {
        ZTSystemInfo::ReleaseAllLists();
        std::filesystem::current_path(m_startFolder);  // the machine a test went into goes away
    }

private:
    const std::filesystem::path m_startFolder = std::filesystem::current_path();
};

// The toolbox's debug log, written to a file of the machine for the life of the object.
class DebugLogCapture
{
public:
    DebugLogCapture()
    {
        TavoToolbox::SetDebugLogFile(u"C:\\sysinfo-debug.log", false);
        TavoToolbox::SetDebugLogOpen(true);
    }
    ~DebugLogCapture() { TavoToolbox::SetDebugLogOpen(false); }
    // What was logged so far, as narrow text.
    std::string Text() const
    {
        TavoToolbox::FlushDebugLog();
        std::string text;
        const std::string bytes = ReadFile(*winplatform::HostPathFor(u"C:\\sysinfo-debug.log"));
        for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        {
            if (bytes[i + 1] == 0 && bytes[i] != 0)
            {
                text.push_back(bytes[i]);
            }
        }
        return text;
    }
};

// A package of one component whose ZTFeatureSubset keys differ from the SubsetName they join to.
inline testsupport::Package SubsetPackage(testsupport::PackageBuilder& builder, bool withProductTable)
{
    const testsupport::Package base = builder.FromWxsText(R"(<?xml version="1.0" encoding="utf-8"?>
<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">
  <Product Id="{00000000-0000-0000-0000-0000000000B7}" Name="Subsets" Language="1041" Version="1.5.0"
           Manufacturer="Velmora" UpgradeCode="{00000000-0000-0000-0000-0000000000F7}">
    <Package InstallerVersion="200" Compressed="yes" />
    <Directory Id="TARGETDIR" Name="SourceDir">
      <Component Id="Main" Guid="{00000000-0000-0000-0000-0000000000C7}">
        <RegistryValue Root="HKLM" Key="Software\Velmora\Subsets" Name="Installed" Type="integer" Value="1"
                       KeyPath="yes" />
      </Component>
    </Directory>
    <Feature Id="Main" Level="1"><ComponentRef Id="Main" /></Feature>
  </Product>
</Wix>)");
    std::vector<std::string> queries = {
        "CREATE TABLE `ZTFeatureSubset` (`FeatureSubset` CHAR(72) NOT NULL, `Title` CHAR(64) PRIMARY KEY "
        "`FeatureSubset`)",
        "INSERT INTO `ZTFeatureSubset` (`FeatureSubset`, `Title`) VALUES ('SubsetKey', 'Subset')",
    };
    if (withProductTable)
    {
        queries.push_back(
            "CREATE TABLE `ZTFeatureSubsetProduct` (`FeatureSubset` CHAR(72) NOT NULL, `SubsetName` "
            "CHAR(72) PRIMARY KEY `FeatureSubset`)");
        queries.push_back(
            "INSERT INTO `ZTFeatureSubsetProduct` (`FeatureSubset`, `SubsetName`) VALUES "
            "('SubsetKey', 'Joined name')");
    }
    return builder.WithQueries(base, queries);
}

}  // namespace sysinfotest
