// Reading a spec file: feature answers, hidden pages and the problems it reports at once.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "config/CConfigInfo.h"
#include "config/CSpecFileProcessor.h"
#include "config/ConfigTestSupport.h"

namespace
{

// Member order matters: config is built from host, so host must come before it. Destruction runs
// in reverse, so host and its log are gone before folder, which holds the log file.
class FeaturesSpecFile : public ::testing::Test
{
protected:
    FeaturesSpecFile() : config(host) { host.log.Open((folder.Root() + u"setup.log").c_str(), false); }

    // The returned path is a temporary in the callers. Its c_str() stays valid only until the end
    // of the full expression that makes the load call.
    std::u16string Write(const std::string& text)
    {
        folder.Write("answers.ini", text);
        return folder.Root() + u"answers.ini";
    }

    // Closes the log before reading it, so that buffered lines reach the file. Call it after the
    // last step whose messages matter, since later ones are not in the returned text.
    std::string LogText()
    {
        host.log.Close();
        return LogFileText(folder.Path() / "setup.log");
    }

    DistributionFolder folder;
    ConfigTestHost host;
    CConfigInfo config;
};

TEST_F(FeaturesSpecFile, HiddenPagesAndFeatureAnswers)
{
    CSpecFileProcessor spec(&config);
    // The log rejects userinfo, so License2 alone accounts for both disabled pages, 11 and 12.
    spec.LoadSpecFileInfo(Write("[DisableDialogs]\r\nLicense2\r\nuserinfo\r\n;End\r\n"
                                "[Features]\r\nTools=local\r\nApps=NoChange\r\nEmpty=\r\nKept=Absent\r\n"
                                "[FeatureDisallowAbsent]\r\nKept\r\nLocked=whatever\r\n")
                              .c_str());
    EXPECT_TRUE(spec.IsPageDisabled(11));
    EXPECT_TRUE(spec.IsPageDisabled(12));
    EXPECT_FALSE(spec.IsPageDisabled(2));
    EXPECT_FALSE(spec.IsPageDisabled(18));
    const std::string log = LogText();
    EXPECT_NE(
        log.find("Unrecognized spec file entry - Unable to disable the following unrecognized dialog name "
                 "found in the [Disable Dialogs] section of the spec file: userinfo"),
        std::string::npos);
    EXPECT_NE(log.find("***Progress Info*** Entering CSpecFileProcessor::LoadSpecFileInfo. "),
              std::string::npos);

    // Kept=Absent answers 3 (local) instead of 2 because [FeatureDisallowAbsent] names the
    // feature. Locked answers 3 without any [Features] line, whatever its own value says. An empty
    // value answers -1, just like Other, which the file does not mention.
    const struct
    {
        const char16_t* feature;
        int state;
        bool disallowAbsent;
    } answers[] = {{u"Tools", 3, false},  {u"Apps", -7, false}, {u"Empty", -1, false},
                   {u"Other", -1, false}, {u"Locked", 3, true}, {u"Kept", 3, true}};
    for (const auto& a : answers)
    {
        // Both start values expose a call that writes nothing: 0 is no row's state, and true
        // differs from the four rows that expect false.
        int state = 0;
        bool disallow = true;
        spec.GetFeatureState(a.feature, state, disallow);
        // The message narrows exactly four characters of the name, so a new row needs a feature
        // name at least that long.
        EXPECT_EQ(state, a.state) << std::string(a.feature, a.feature + 4);
        EXPECT_EQ(disallow, a.disallowAbsent);
    }
    // An unrecognized dialog name is only logged; it does not count as an error of the spec file.
    EXPECT_NO_THROW(spec.ThrowIfErrors());
}

TEST_F(FeaturesSpecFile, EveryProblemInOneError)
{
    CSpecFileProcessor spec(&config);
    // Bar=Absent stands after Baz in the file, yet its duplicate is reported first.
    // WelcomeAutoAdvance=abc and HideDialog=yes are accepted without a report, while
    // DefaultRadioButton=Nope is reported as a bad key, not a bad value.
    spec.LoadSpecFileInfo(Write("[Features]\r\nBar=Local\r\nBaz=Sometimes\r\nBar=Absent\r\n"
                                "[Settings]\r\nWelcomeAutoAdvance=abc\r\nFoo=1\r\n"
                                "[InstallationType]\r\nDefaultRadioButton=Nope\r\nHideDialog=yes\r\n")
                              .c_str());
    int state = 0;
    bool disallow = false;
    spec.GetFeatureState(u"Bar", state, disallow);
    EXPECT_EQ(state, 3);  // the first value stays
    try
    {
        spec.ThrowIfErrors();
        FAIL() << "no error";
    }
    catch (const SpecFileErrors& error)
    {
        EXPECT_EQ(std::u16string(error.GetUserMessage()),
                  u"Errors in the specfile:\n"
                  u"1. Duplicate Key: [Features] Bar\r\n"
                  u"2. Bad Value: [Features] Baz = Sometimes\r\n"
                  u"3. Bad Key: [Settings] Foo\r\n"
                  u"4. Bad Key: [InstallationType] DefaultRadioButton\r\n"
                  u"\nPlease correct it and try again.");
    }
}

TEST_F(FeaturesSpecFile, StateNamesIgnoreCaseAndAnEmptyPathReadsNothing)
{
    // Unknown and empty names both give -2, distinct from the -1 of "default". An empty value in a
    // file still answers -1, as the first test shows.
    const struct
    {
        const char16_t* name;
        int state;
    } names[] = {{u"absent", 2},   {u"LOCAL", 3},     {u"Source", 4},     {u"Advertised", 1},
                 {u"default", -1}, {u"nochange", -7}, {u"Sometimes", -2}, {u"", -2}};
    for (const auto& n : names)
    {
        EXPECT_EQ(CSpecFileProcessor::ParseFeatureStateName(n.name), n.state);
    }
    CSpecFileProcessor spec(&config);
    spec.LoadSpecFileInfo(u"");
    EXPECT_TRUE(spec.GetSpecFile().empty());
    EXPECT_FALSE(spec.IsPageDisabled(11));
}

}  // namespace

namespace
{

// Binary mode keeps the byte-order mark and the line ends as they are on disk. A file that cannot
// be opened gives an empty string, not an error.
std::string ReadBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(FeaturesSpecFile, GenerationWritesTheTemplateAndThePagesAnswers)
{
    CSpecFileProcessor spec(&config);
    // The test makes neither new nor deeper, so CreateOutputFile has to create the missing folders
    // itself.
    const std::u16string path = folder.Root() + u"new\\deeper\\answers.ini";
    spec.CreateOutputFile(path.c_str());
    spec.ClearSection(u"UserInfo");
    spec.WriteValue(u"UserInfo", u"Name", u"Ada");
    spec.WriteValue(u"UserInfo", u"Company", u"Engines Ltd");
    spec.WriteValue(u"Features", u"Tools", u"Local");
    EXPECT_NO_THROW(spec.ThrowIfErrors());
    const std::string bytes = ReadBytes(folder.Path() / "new" / "deeper" / "answers.ini");
    // With SPEC_GOLDEN_WRITE set, the current output replaces the expected file and the comparison
    // below then matches it. Set it only to accept an intended change of the output. The temporary
    // stream closes at the end of its statement, before the file is read back.
    if (std::getenv("SPEC_GOLDEN_WRITE") != nullptr)
    {
        std::ofstream(SPEC_GOLDEN, std::ios::binary) << bytes;
    }
    EXPECT_EQ(bytes, ReadBytes(SPEC_GOLDEN));
    // Two unreadable files would compare equal as empty strings, so the size is checked as well.
    ASSERT_GE(bytes.size(), 2u);
    // FF FE is the byte-order mark of little-endian UTF-16.
    EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
}

TEST_F(FeaturesSpecFile, AnOutputThatCannotBeMadeIsReportedAtTheEnd)
{
    CSpecFileProcessor spec(&config);
    // Relies on the machine having no usable Q: drive. The call itself must not throw: the failure
    // waits for ThrowIfErrors and appears with an empty section name.
    spec.CreateOutputFile(u"Q:\\nowhere\\answers.ini");
    try
    {
        spec.ThrowIfErrors();
        FAIL() << "no error";
    }
    catch (const SpecFileErrors& error)
    {
        EXPECT_EQ(std::u16string(error.GetUserMessage()),
                  u"Errors in the specfile:\n1. Specified file not found: [] Q:\\nowhere\\answers.ini\r\n"
                  u"\nPlease correct it and try again.");
    }
}

}  // namespace
