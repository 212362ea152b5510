#pragma once
// Help was asked for, or the command line was bad: the usage box titled "Software Installer" and
// exit code 1639.
#include <string>

#include "toolbox/ArdoInstallerError.h"

class CmdLineError : public UserInstallerError
{
public:
    static constexpr UINT MessageId = 12001;
    static constexpr int ExitCode = 1639;

    CmdLineError(const char* file, int line, bool showHelp);
    bool WriteMessageArgument(int n, ZTInstallerError::MessageStream& stream) const override;
    bool IsHelp() const { return m_showHelp; }

private:
    bool m_showHelp;
};

// "Command-line usage:\n", the program's name and the options, each line ended by a line feed.
std::u16string BuildUsageText(const WCHAR* programName);
// The box: help alone with a question icon, an error's message, "\r\n" and the usage with a
// warning icon; brought to the foreground. Answers the run's exit code, 1639.
int ShowCmdLineError(const CmdLineError& error, const WCHAR* programName);
