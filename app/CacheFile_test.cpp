// The cache file of the "cache" switch: its exact bytes, and when it is written at all.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/CArdoInstallerApp.h"
#include "app/CacheFile.h"
#include "testsupport/FileBytes.h"
#include "testsupport/TempDir.h"
#include "testsupport/packages/PackageBuilder.h"

namespace
{

// Builds the expected bytes: FF FE is the little-endian byte-order mark, and the zero after each
// character widens it to a UTF-16 unit, so "<" becomes 3C 00. This holds for ASCII text only.
std::string Utf16le(const std::string& ascii)
{
    std::string bytes = "\xFF\xFE";
    for (char c : ascii)
    {
        bytes.push_back(c);
        bytes.push_back('\0');
    }
    return bytes;
}

}  // namespace

TEST(AppCacheFile, GroupsByNameEscapesValuesAndKeepsInsertionOrder)
{
    testsupport::TempDir dir("cache");
    const std::u16string path = testsupport::ZPath(dir.Path() / "cache.xml");
    CacheFileStore store;
    // Attributes sit in a std::map, so they are written in key order: isFatal is expected before
    // source although source is given first.
    store.Add(u"featureInfo", {{u"source", u"LaunchCondition"}, {u"isFatal", u"true"}}, u"A & B");
    store.Add(u"customExecute", {{u"name", u"Say \"hi\" 'now'"}}, nullptr);
    // Added last but expected next to the first featureInfo: the multimap groups by name, which
    // puts customExecute in front, and keeps equal names in the order they were added.
    store.Add(u"featureInfo", {{u"source", u"ExtraFeatureInfo"}}, u"<x>");
    ASSERT_TRUE(store.Write(path.c_str()));
    EXPECT_EQ(
        testsupport::ReadFileBytes(dir.Path() / "cache.xml"),
        Utf16le("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n<tavoInstallerCacheFile>\r\n"
                "\r\n   <!-- customExecute -->\r\n"
                "   <customExecute name=\"Say &quot;hi&quot; &apos;now&apos;\"></customExecute>\r\n"
                "\r\n   <!-- featureInfo -->\r\n"
                "   <featureInfo isFatal=\"true\" source=\"LaunchCondition\">A &amp; B</featureInfo>\r\n"
                "   <featureInfo source=\"ExtraFeatureInfo\">&lt;x&gt;</featureInfo>\r\n"
                "\r\n</tavoInstallerCacheFile>\r\n"));

    store.Remove(u"featureInfo", u"source", u"LaunchCondition");
    EXPECT_EQ(store.Text().find(u"LaunchCondition"), std::u16string::npos);
    EXPECT_NE(store.Text().find(u"ExtraFeatureInfo"), std::u16string::npos);
    // An empty attribute name switches the filter off, so the value "x" plays no part and the
    // remaining featureInfo element goes as well.
    store.Remove(u"featureInfo", u"", u"x");
    EXPECT_EQ(store.Text().find(u"featureInfo"), std::u16string::npos);
    EXPECT_NE(store.Text().find(u"<!-- customExecute -->"), std::u16string::npos);
    EXPECT_THROW(store.Remove(nullptr, u"", u""), std::invalid_argument);
}

// Only a cache switch that skips something writes the file.
TEST(AppCacheFile, WrittenOnlyWhenTheSwitchSkipsSomething)
{
    testsupport::TempDir dir("cache");
    CArdoInstallerApp app;
    app.GetCmdLine().m_strCacheFile = testsupport::ZPath(dir.Path() / "cache.xml");
    // The element is recorded and the file's path is set, yet the first WriteCacheFile leaves no
    // file. Once a skip flag is on, the same stored element is written.
    app.AddCacheFileElement(u"customExecute", {{u"name", u"Readme"}}, nullptr);
    app.WriteCacheFile();
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "cache.xml"));
    app.GetCmdLine().m_bCacheSkipCustomExecutes = true;
    app.WriteCacheFile();
    // The explicit length of 11 keeps the embedded zeros; without it the string would end after
    // "R". The last "e" comes without its zero byte.
    EXPECT_NE(testsupport::ReadFileBytes(dir.Path() / "cache.xml").find(std::string("R\0e\0a\0d\0m\0e", 11)),
              std::string::npos);
}
