// The configuration's error classes as it raises them.
#include <gtest/gtest.h>

#include "msi/InvalidResourceModule.h"
#include "toolbox/MissingFileError.h"
#include "toolbox/NoAdminPriv.h"
#include "toolbox/NoIniFile.h"
#include "toolbox/ResourceNotFound.h"

namespace
{

// Keeps only the low byte of each UTF-16 unit, which is enough for the ASCII texts compared here.
std::string Narrow(const std::u16string& text)
{
    std::string out;
    for (char16_t c : text)
    {
        out.push_back(static_cast<char>(c));
    }
    return out;
}

}  // namespace

TEST(ConfigErrors, MessagesAndArguments)
{
    // A small integer cast to a pointer is a resource number, not a string; the message must print
    // it as 205 instead of following it.
    const ResourceNotFound resource("ConfigInfo", 1, nullptr, u"RT_STRING",
                                    reinterpret_cast<const WCHAR*>(static_cast<ULONG_PTR>(205)), 1814);
    EXPECT_EQ(Narrow(resource.GetUserMessage()), "Fatal Error. Unable to load RT_STRING resource 205.");

    const MissingFileError missing("ConfigInfo", 1, u"C:\\d\\a.msi\nC:\\d\\b.mst");
    EXPECT_EQ(Narrow(missing.GetUserMessage()),
              "Error: Missing installation files:\n\nC:\\d\\a.msi\nC:\\d\\b.mst");

    // The same error carries two texts: the user message leaves the path out, the debug message
    // puts it in place of %1.
    const NoIniFile noIni("ConfigInfo", 3342, u"C:\\d\\setup.ini", u"File %1 not found.");
    EXPECT_EQ(Narrow(noIni.GetUserMessage()), "Fatal Error. Unable to find initialization file.");
    EXPECT_EQ(Narrow(noIni.GetDebugMessage()), "File C:\\d\\setup.ini not found.");

    ZTInstallerError::MessageStream stream;
    const InvalidResourceModule module("ConfigInfo", 2484, u"C:\\d\\de.dll",
                                       WindowsError(126, u"while loading"));
    // A refused argument number returns false but still writes a placeholder into the stream.
    EXPECT_FALSE(module.WriteMessageArgument(3, stream));
    EXPECT_EQ(Narrow(stream.str()), "<Invalid argument number!>");
    const NoAdminPriv admin("ConfigInfo", 3040);
    ZTInstallerError::MessageStream adminStream;
    // This message takes no arguments, so even number 1 is refused.
    EXPECT_FALSE(admin.WriteMessageArgument(1, adminStream));
    EXPECT_EQ(Narrow(admin.GetUserMessage()),
              "You must have administrative privileges to run this installation.");
}
