/*
 * Checks the toolbox errors that wrap a lower-level failure: how the cause's code and description
 * end up in the debug text while the user text stays short. The causes come from a real failed
 * package open and from hand-made Win32 errors. Expected texts are assembled from the cause's own
 * Describe output, so they do not depend on how Windows Installer words its record.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "kernel/Utf.h"
#include "msi.h"
#include "msi/InstallSessionOpenError.h"
#include "msi/InvalidResourceModule.h"
#include "msi/MsiDatabase.h"

namespace
{

std::string Narrow(const WCHAR* text)
{
    return winplatform::ToUtf8(text);
}

// Fits both WindowsError and MsiInstallerError, since their Describe appends to a string that
// starts out empty here.
template <class Describable>
std::string Describe(const Describable& error)
{
    MsiOmegaString text;
    error.Describe(text);
    return Narrow(text.c_str());
}

// A real failure of the wrappers: opening a package that is not there.
MsiInstallerError FailedOpen()
{
    // A direct call brings the layer's msi.dll into this program, as the installer's own link does.
    EXPECT_EQ(::MsiCloseHandle(0), static_cast<UINT>(ERROR_SUCCESS));
    // The caught error is returned by value, so the copy and its shared record outlive the
    // handler.
    try
    {
        MsiDatabase::Open(u"C:\\nowhere\\missing.msi");
    }
    catch (const MsiInstallerError& error)
    {
        return error;
    }
    ADD_FAILURE() << "the missing package opened";
    // ADD_FAILURE does not leave the function, so a value still has to be returned. Its code 0
    // also fails the caller's check for a nonzero code.
    return MsiInstallerError(0);
}

TEST(ToolboxInstallerErrorWrapped, InstallSessionOpenErrorWritesTheInstallerError)
{
    const MsiInstallerError cause = FailedOpen();
    const std::string record = Describe(cause);
    std::unique_ptr<InstallSessionOpenError> copy;
    try
    {
        throw InstallSessionOpenError("Config.cpp", 42, cause, u"C:\\Dist\\part.msi", u"%1 | %2 | %3");
    }
    catch (const ArdoInstallerError& error)
    {
        EXPECT_EQ(error.GetErrorCode(), 11002);
        // The copy is made inside the handler and read after the thrown object is destroyed, which
        // shows that the cause and the package path are held by value. The cast goes through the
        // base reference it was caught by.
        copy = std::make_unique<InstallSessionOpenError>(dynamic_cast<const InstallSessionOpenError&>(error));
    }
    // The user message names only the package; the debug text reaches the installer error.
    const std::string user = "Fatal Error.  Failed to open handle for C:\\Dist\\part.msi.";
    // The debug template "%1 | %2 | %3" names one argument too many, hence the marker at the end.
    const std::string debug = "Msi Error: " + std::to_string(static_cast<DWORD>(cause.GetErrorCode())) +
                              "\r\nError Record: " + record +
                              " | C:\\Dist\\part.msi | <Invalid argument number!>";
    EXPECT_EQ(Narrow(copy->GetUserMessage()), user);
    EXPECT_EQ(Narrow(copy->GetDebugMessage()), debug);
    EXPECT_EQ(Narrow(copy->GetFullMessage()),
              "Config.cpp(42): InstallerError 11002\n" + user + "\n" + debug + "\n");
    EXPECT_NE(cause.GetErrorCode(), 0);

    // A Win32 failure carried as an installer error, and a negative result, in unsigned decimal.
    const InstallSessionOpenError win32("f", 1, MsiInstallerError(ERROR_ACCESS_DENIED, u"copying"), u"x",
                                        u"%1");
    EXPECT_EQ(Narrow(win32.GetDebugMessage()),
              "Msi Error: 5\r\nError Record: Access is denied.\r\n\noccured while copying");
    // The code -2 reads 4294967294 as an unsigned 32-bit number. Just the beginning is compared,
    // as the description that follows is not pinned down here.
    const InstallSessionOpenError negative("f", 1, MsiInstallerError(static_cast<DWORD>(-2), u"z"), u"x",
                                           u"%1");
    EXPECT_EQ(Narrow(negative.GetDebugMessage()).rfind("Msi Error: 4294967294\r\nError Record: ", 0), 0u);
}

TEST(ToolboxInstallerErrorWrapped, InvalidResourceModuleWritesTheWindowsError)
{
    const WindowsError cause(ERROR_MOD_NOT_FOUND, u"LoadLibraryEx");
    // %0 ends the message as in system message texts: the output stops after the blank behind %2,
    // and the second %1 is not written.
    const InvalidResourceModule error("Config.cpp", 7, u"C:\\Dist\\lang\\res_deu.dll", cause,
                                      u"%1: %2 %0 %1");
    const std::string user = "Fatal Error. Unable to load a resource DLL.";
    const std::string debug = "C:\\Dist\\lang\\res_deu.dll: Windows Error 126: " + Describe(cause) + " ";
    EXPECT_EQ(Narrow(error.GetUserMessage()), user);
    EXPECT_EQ(Narrow(error.GetDebugMessage()), debug);
    EXPECT_EQ(Narrow(error.GetFullMessage()),
              "Config.cpp(7): InstallerError 10007\n" + user + "\n" + debug + "\n");
    EXPECT_EQ(Describe(cause), "The specified module could not be found.\r\n LoadLibraryEx");
}

}  // namespace
