#pragma once
// Shared by the wrapper tests: the test package, built once per program, and texts of objects.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "kernel/Utf.h"
#include "msi/InstallerError.h"
#include "msi/MsiObject.h"
#include "testsupport/packages/PackageBuilder.h"

namespace wrappertest
{

inline const std::filesystem::path kTestData = MSIACCESS_TESTDATA;

inline std::string Narrow(const std::u16string& text)
{
    return winplatform::ToUtf8(text);
}

// The description of an object or an error, as UTF-8.
template <class Describable>
std::string Describe(const Describable& object)
{
    MsiOmegaString text;
    object.Describe(text);
    return Narrow(text.c_str());
}

inline std::string Text(const IOmegaStringW& text)
{
    return Narrow(text.c_str());
}

// The package of wrappers.wxs, built once for the program.
class PackageTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (!s_builder)
        {
            s_builder = std::make_unique<testsupport::PackageBuilder>();
            s_package =
                std::make_unique<testsupport::Package>(s_builder->FromWxs(kTestData / "wrappers.wxs"));
        }
    }
    static const std::u16string& PackagePath() { return s_package->windowsPath; }
    // A writable copy of the package after the statements.
    static testsupport::Package CopyWith(const std::vector<std::string>& queries)
    {
        return s_builder->WithQueries(*s_package, queries);
    }
    static testsupport::PackageBuilder& Builder() { return *s_builder; }

    static inline std::unique_ptr<testsupport::PackageBuilder> s_builder;
    static inline std::unique_ptr<testsupport::Package> s_package;
};

// Runs `body`, which must raise MsiInstallerError; returns the error.
template <class Body>
MsiInstallerError CatchMsiError(Body&& body)
{
    try
    {
        body();
    }
    catch (const MsiInstallerError& error)
    {
        return error;
    }
    ADD_FAILURE() << "no MsiInstallerError raised";
    return MsiInstallerError(0);
}

}  // namespace wrappertest
