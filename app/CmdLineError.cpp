/*
 * Turns a bad command line or a request for help into a message box and an exit code. The error
 * carries one flag that tells the two cases apart: it decides the box's icon and opening text, and
 * it is also the value handed to the error's message as an argument. Either way the box ends with
 * the usage text, which is put together from the program's name and a fixed table of lines.
 */
#include "app/CmdLineError.h"

CmdLineError::CmdLineError(const char* file, int line, bool showHelp)
    : UserInstallerError(file, line, MessageId, GetInstallerResourceModule, MessageId, nullptr),
      m_showHelp(showHelp)
{
}

bool CmdLineError::WriteMessageArgument(int n, ZTInstallerError::MessageStream& stream) const
{
    // The message has a single argument, number 1; any other number is answered by the base
    // class's text for an invalid argument.
    if (n != 1)
    {
        return ZTInstallerError::WriteInvalidArgument(stream);
    }
    stream << (m_showHelp ? 1 : 0);
    return true;
}

std::u16string BuildUsageText(const WCHAR* programName)
{
    // One entry is one line of output. Neighbouring literals without a comma between them join
    // into one line, so an added or lost comma moves the line breaks. The first entry starts with
    // a blank because it follows the program's name directly.
    static constexpr const WCHAR* kLines[] = {
        u" [Specfile] [/q[b|f]] [/acceptlicenses yes/no] [/r[:n|:f]] [/k:n] [/cache[:[f][x]] <cacheFile>] "
        u"[/cacheProductInstallers yes/no] [/log <logfile>] [/generatespecfile <specfile>] [/h] [/?]",
        u"",
        u"/?, /h - Display this help",
        u"/q - Run silently.  For a basic installation mode, use /qb. For a basic full mode, which shows "
        u"full UIs "
        u"after the installation is complete, use /qf. When /q option is used, /AcceptLicenses must also be "
        u"supplied. ",
        u"/AcceptLicenses - \"yes\" if you agree with the license agreements, \"no\" if you reject them. "
        u"License "
        u"files can be found on the installation media. This command line argument is valid only when /q "
        u"option is "
        u"used, otherwise it is ignored. ",
        u"/log - Generate log file.  Equivalent to using MSI /l*v and /costlog",
        u"/r, /r:n - Suppress final reboot when running in silent mode (/q)",
        u"/r:f - Force final reboot to occur",
        u"/k:n    Disable distribution linking",
        u"/cache:fx    Skip extra feature info (:f) and/or custom executes (:x) and cache to a file instead.",
        u"/cacheProductInstallers - Change the default installer caching behavior:",
        u"    yes - Cache all products installed during this install session",
        u"    no - Do not cache any products installed during this install session",
        u"/disableNotificationCheck  - Disable check for updated product notifications.",
        u"/confirmCriticalWarnings  - Allow the installer to continue even if Critical Warnings are found in "
        u"the "
        u"check for updated notifications. This option does not allow installation to continue if fatal "
        u"conditions "
        u"are found. This command line argument is valid when used with the /q option.",
        u"/generatespecfile - Generates an output spec file based on the user input to the installer "
        u"dialogs. When "
        u"the installer runs in this mode, no actual installation will be performed. Even if the /q flag is "
        u"present, "
        u"the installer runs in full UI mode. An input spec file cannot be used in this mode.",
        u"",
        u"For automated installations, see \"Automating an Installation\" in the installation guide on the "
        u"installation media.",
    };
    std::u16string text = u"Command-line usage:\n";
    // Appending a null pointer to the string would be undefined, so a missing name counts as empty
    // and the syntax line then begins with its blank.
    text += programName != nullptr ? programName : u"";
    for (const WCHAR* line : kLines)
    {
        text += line;
        text += u"\n";
    }
    return text;
}

int ShowCmdLineError(const CmdLineError& error, const WCHAR* programName)
{
    std::u16string text;
    UINT icon = MB_ICONQUESTION;
    // Help shows the usage alone. For a bad command line the error's own message goes first, and
    // the icon changes from question to warning.
    if (!error.IsHelp())
    {
        text = error.GetUserMessage();
        text += u"\r\n";
        icon = MB_ICONWARNING;
    }
    text += BuildUsageText(programName);
    MessageBoxW(nullptr, text.c_str(), u"Software Installer", MB_OK | icon | MB_SETFOREGROUND);
    // Help and errors share this code, so a caller cannot tell them apart by it.
    return CmdLineError::ExitCode;
}
