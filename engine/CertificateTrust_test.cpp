// The maker's (or another publisher's) certificate at install time: a package that includes one
// asks for it to be installed, and the machine then remembers to trust the publisher, unless the
// user said no or the machine already holds an answer.
#include <gtest/gtest.h>

#include "engine/InstallFixture.h"
#include "testsupport/RegistryValues.h"

namespace
{

using installtest::Insert;
using installtest::InstallEnvironment;

constexpr const WCHAR* kInstallerKey = u"SOFTWARE\\Velmora\\Common\\Installer";

// Cuts each UTF-16 unit to one char, so only plain ASCII text comes through unchanged.
std::string Narrow(const std::u16string& text)
{
    return std::string(text.begin(), text.end());
}

// Gives "(none)" for any failed read: key or value missing, a type other than REG_SZ, or text too
// long for the buffer.
std::string TrustValue(const WCHAR* name)
{
    WCHAR value[64] = {};
    DWORD size = sizeof(value);
    if (RegGetValueW(HKEY_LOCAL_MACHINE, kInstallerKey, name, RRF_RT_REG_SZ, nullptr, value, &size) !=
        ERROR_SUCCESS)
    {
        return "(none)";
    }
    return Narrow(value);
}

// The name and value go between single quotes as they are, so neither may contain a quote.
std::string Property(const std::string& name, const std::string& value)
{
    return Insert("Property", "`Property`, `Value`", "'" + name + "', '" + value + "'");
}

}  // namespace

// Each case runs a whole install and checks two results: the trust value in the registry and the
// property that says whether the certificate is installed. With ZTINSTALLCERTIFICATE preset to 0,
// for example, the property keeps its 0 and no AlwaysTrustZT appears.
TEST(EngineInstallCertificates, TheInstallWritesTheTrustValueOnlyWhereNoAnswerStandsAgainstIt)
{
    const struct
    {
        const char* name;
        std::vector<std::string> properties;
        const char16_t* storedBefore;  // AlwaysTrustZT before the install, null: none
        const char16_t* trustName;
        std::string trust;
        const char16_t* installProperty;
        std::string installValue;
    } cases[] = {
        {"the maker's certificate",
         {Property("ZTCERTIFICATEINCLUDED", "1")},
         nullptr,
         u"AlwaysTrustZT",
         "1",
         u"ZTINSTALLCERTIFICATE",
         "1"},
        {"another publisher's",
         {Property("OEMCERTIFICATEINCLUDED", "Acme"), Property("OEMCOMPANYNAME", "Acme Tools")},
         nullptr,
         u"AlwaysTrustAcme",
         "1",
         u"OEMINSTALLCERTIFICATE",
         "1"},
        {"the user declined on the page",
         {Property("ZTCERTIFICATEINCLUDED", "1"), Property("ZTINSTALLCERTIFICATE", "0")},
         nullptr,
         u"AlwaysTrustZT",
         "(none)",
         u"ZTINSTALLCERTIFICATE",
         "0"},
        {"an answer already stored",
         {Property("ZTCERTIFICATEINCLUDED", "1")},
         u"0",
         u"AlwaysTrustZT",
         "0",
         u"ZTINSTALLCERTIFICATE",
         "1"},
        {"no certificate", {}, nullptr, u"AlwaysTrustZT", "(none)", u"ZTINSTALLCERTIFICATE", ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        HKEY key = nullptr;
        // The registry outlives a case, so both values are deleted first. Otherwise the "1"
        // written by the first case would still stand where a later case expects "(none)". If the
        // key cannot be opened, the deletion is skipped.
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kInstallerKey, 0, KEY_WRITE, &key) == ERROR_SUCCESS)
        {
            RegDeleteValueW(key, u"AlwaysTrustZT");
            RegDeleteValueW(key, u"AlwaysTrustAcme");
            RegCloseKey(key);
        }
        // Written after the cleanup and before the install, which must find it. The stored "0" is
        // expected to survive while the install property still becomes "1": the old answer
        // protects the registry value, not the choice to install the certificate.
        if (c.storedBefore != nullptr)
        {
            testsupport::WriteRegistryValues(kInstallerKey, {{u"AlwaysTrustZT", c.storedBefore}});
        }
        InstallEnvironment env("", c.properties, false);
        // Nothing of the parts is chosen: only what the install does before them counts here.
        for (const WCHAR* feature : {u"FA", u"FB", u"FC"})
        {
            env.distribution.FindFeature(feature)->SetActionState(INSTALLSTATE_ABSENT);
        }
        EXPECT_EQ(env.Install(), 0);
        EXPECT_EQ(TrustValue(c.trustName), c.trust);
        std::u16string value;
        // Without a certificate nothing is expected to set the property, so the string stays empty
        // and matches the "" of that case.
        env.distribution.GetProperty(c.installProperty, value);
        EXPECT_EQ(Narrow(value), c.installValue);
    }
}

TEST(EngineInstallCertificates, NoticeTextsNameThePublisherAndAnEmptyAnswerRemovesTheValue)
{
    {
        // Only the prefix is given here, so it serves both as company name in the texts and as the
        // end of the value name AlwaysTrustAcme.
        InstallEnvironment env("", {Property("OEMCERTIFICATEINCLUDED", "Acme")}, false);
        std::u16string text;
        ASSERT_TRUE(env.distribution.GetCertificateInfo(3, text));
        // Without a company name the prefix names the publisher.
        EXPECT_EQ(Narrow(text), "Always trust software from Acme.");
        ASSERT_TRUE(env.distribution.GetCertificateInfo(4, text));
        EXPECT_NE(Narrow(text).find("signed by Acme."), std::string::npos) << Narrow(text);
        EXPECT_EQ(env.distribution.GetCertificateTextId(), 5014);
        // The texts have indexes 0 to 4, so 5 is the first one out of range.
        EXPECT_FALSE(env.distribution.GetCertificateInfo(5, text));

        std::u16string answer = u"1";
        env.distribution.AccessTrustSetting(false, answer);
        EXPECT_EQ(TrustValue(u"AlwaysTrustAcme"), "1");
        // The answer already holds "1", but a read clears its argument first, so the "1" checked
        // next has to come from the registry.
        env.distribution.AccessTrustSetting(true, answer);
        EXPECT_EQ(Narrow(answer), "1");
        answer.clear();
        env.distribution.AccessTrustSetting(false, answer);
        EXPECT_EQ(TrustValue(u"AlwaysTrustAcme"), "(none)");
    }
    {
        // A fresh environment is needed because a distribution evaluates its certificate
        // properties once and keeps the outcome.
        InstallEnvironment env("", {Property("ZTCERTIFICATEINCLUDED", "1")}, false);
        EXPECT_EQ(env.distribution.GetCertificateTextId(), 198);
    }
    InstallEnvironment env("", {}, false);
    for (int index = 0; index <= 4; ++index)
    {
        // The starting text tells a string that was left alone from one that was cleared.
        std::u16string text = u"untouched";
        EXPECT_FALSE(env.distribution.GetCertificateInfo(index, text));
        EXPECT_EQ(Narrow(text), "untouched");
    }
}
