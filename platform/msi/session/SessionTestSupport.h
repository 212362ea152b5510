/*
 * Gives session tests a fixture with a ready package and helpers that turn API results into
 * strings easy to compare. The suite's setup creates the builder and then the sample from it;
 * tests open sessions on that sample and own the handles they get.
 */
#pragma once
// What the session tests share: the sample package (built once per test program) and property
// reads through the two-step buffer protocol.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "kernel/Utf.h"
#include "msi/MsiTestSupport.h"
#include "msiquery.h"
#include "testsupport/packages/PackageBuilder.h"

namespace sessiontest
{

// An unset property reads as "", because its first call still lacks room for the terminator;
// "<error>" means that a call failed.
inline std::u16string Property(MSIHANDLE session, const std::u16string& name)
{
    WCHAR empty[1] = {};
    DWORD length = 0;
    if (MsiGetPropertyW(session, name.c_str(), empty, &length) != ERROR_MORE_DATA)
    {
        return u"<error>";
    }
    std::u16string value(length + 1, u'\0');
    ++length;
    if (MsiGetPropertyW(session, name.c_str(), value.data(), &length) != ERROR_SUCCESS)
    {
        return u"<error>";
    }
    value.resize(length);
    return value;
}

inline std::u16string Decimal(unsigned long long value)
{
    return winplatform::FromUtf8(std::to_string(value));
}

// UTF-8 strings appear as readable text in googletest's failure messages.
inline std::string Narrow(const std::u16string& text)
{
    return winplatform::ToUtf8(text);
}

class MsiSession : public ::testing::Test
{
protected:
    // googletest runs this once before the first test of a suite, so the tests of a suite share
    // one package.
    static void SetUpTestSuite()
    {
        s_builder = std::make_unique<testsupport::PackageBuilder>();
        s_sample = std::make_unique<testsupport::Package>(
            s_builder->FromWxs(std::filesystem::path(ZT_SESSION_TESTDATA) / "session.wxs"));
    }
    static void TearDownTestSuite()
    {
        // Released in the reverse order of creation, the package before the builder that made it.
        s_sample.reset();
        s_builder.reset();
    }

    static testsupport::PackageBuilder& Builder() { return *s_builder; }
    static const testsupport::Package& Sample() { return *s_sample; }

    // A session on a package; 0 (and a test failure) when it does not open.
    static MSIHANDLE Open(const testsupport::Package& package)
    {
        MSIHANDLE session = 0;
        // EXPECT and not ASSERT, since a fatal assertion cannot be used in a function that returns
        // a value.
        EXPECT_EQ(MsiOpenPackageW(package.windowsPath.c_str(), &session), ERROR_SUCCESS);
        return session;
    }
    static MSIHANDLE OpenSample() { return Open(Sample()); }

private:
    static inline std::unique_ptr<testsupport::PackageBuilder> s_builder;
    static inline std::unique_ptr<testsupport::Package> s_sample;
};

}  // namespace sessiontest
