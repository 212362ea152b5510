// zt-wizardwalk [--pictures DIR] [--timeout SECONDS] [--pause MS] PROGRAM [ARGUMENT...]: starts a program on
// the machine and plays the person in front of its wizard until the program ends (WizardWalker.h).
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "WizardWalker.h"
#include "kernel/Utf.h"
#include "process/CommandLine.h"

namespace
{

// The walk's own failures; otherwise the program's exit code is the walk's.
constexpr int kUsage = 2;
// A program may itself exit with 2, 124 or 125, so the code alone does not prove that the walk
// failed; the message on stderr helps to tell them apart.
constexpr int kTimedOut = 124;
constexpr int kFailed = 125;

// Returns the code so that a caller can print and leave in one statement. --help ignores it and
// exits with 0.
int Usage()
{
    std::cerr
        << "usage: zt-wizardwalk [--pictures DIR] [--timeout SECONDS] [--pause MS] PROGRAM [ARGUMENT...]\n"
           "  Starts PROGRAM (a host path or a Windows path) on the machine WINMACHINE names,\n"
           "  saves a picture of each page of its wizard in DIR (01-Title.png ...) and presses\n"
           "  Next, or Finish on the end page, whenever offered. It answers nothing else.\n"
           "  Exit: the program's code when it ends after showing its wizard; 124 when no\n"
           "  wizard showed or nothing could be pressed for SECONDS (default 60; the program\n"
           "  is ended); 125 when the program did not start or ended without a wizard, or a\n"
           "  picture could not be written; 2 a wrong command line. --pause keeps each page\n"
           "  shown that many milliseconds before passing it, for people watching.\n";
    return kUsage;
}

// Host paths reach the layer through the Z: drive; Windows paths and bare names pass as they are.
std::u16string ProgramPath(const std::string& program)
{
    // Any slash marks a host path. A program in the current folder therefore needs ./ in front, or
    // its bare name is passed on unchanged.
    if (program.find('/') == std::string::npos)
    {
        return winplatform::FromUtf8(program);
    }
    // From /home/me, ./app/setup.exe becomes /home/me/app/setup.exe and finally
    // Z:\home\me\app\setup.exe.
    std::string host = std::filesystem::absolute(program).lexically_normal().string();
    for (char& c : host)
    {
        c = c == '/' ? '\\' : c;
    }
    return u"Z:" + winplatform::FromUtf8(host);
}

}  // namespace

int main(int argc, char** argv)
{
    wizardwalk::WalkOptions options;
    int at = 1;
    // Stops at the first argument without a leading --, which is the program; options after it
    // belong to the program and are not read here.
    for (; at < argc && std::string(argv[at]).rfind("--", 0) == 0; ++at)
    {
        const std::string option = argv[at];
        if (option == "--help")
        {
            Usage();
            return 0;
        }
        // Every option except --help takes a value, so one at the end of the line is an error.
        if (at + 1 >= argc)
        {
            return Usage();
        }
        const std::string value = argv[++at];
        if (option == "--pictures")
        {
            options.pictures = value;
        }
        else if ((option == "--timeout" || option == "--pause") && !value.empty() && value.size() <= 6 &&
                 value.find_first_not_of("0123456789") == std::string::npos)
        {
            // The six-digit limit keeps stoul from overflowing, and the largest timeout, 999999
            // seconds, is 999999000 ms, which still fits a DWORD.
            const DWORD number = static_cast<DWORD>(std::stoul(value));
            if (option == "--pause")
            {
                // Zero is accepted here, meaning no pause, but refused as a timeout.
                options.pauseMs = number;
            }
            else if (number > 0)
            {
                options.timeoutMs = number * 1000;
            }
            else
            {
                return Usage();
            }
        }
        else
        {
            return Usage();
        }
    }
    if (at >= argc)
    {
        return Usage();
    }
    // Each argument is quoted separately, so one containing spaces reaches the program whole.
    std::u16string line = winplatform::QuoteArgument(ProgramPath(argv[at]));
    for (int i = at + 1; i < argc; ++i)
    {
        line += u" " + winplatform::QuoteArgument(winplatform::FromUtf8(argv[i]));
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    // With no application name given, the program is taken from the start of the line.
    // CreateProcessW may write to that buffer, hence data() on a non-const string.
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &started))
    {
        std::cerr << "zt-wizardwalk: cannot start " << argv[at] << " (error " << GetLastError() << ")\n";
        return winplatform::ExitFromMain(kFailed);
    }
    // The process handle has to stay open until Walk returns, so both handles are closed only
    // afterwards.
    const wizardwalk::WalkResult result =
        wizardwalk::Walk(started.hProcess, started.dwProcessId, options, std::cout);
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    switch (result.end)
    {
        case wizardwalk::WalkEnd::Ended:
            return winplatform::ExitFromMain(result.exitCode);
        case wizardwalk::WalkEnd::TimedOut:
            std::cerr << "zt-wizardwalk: " << result.problem << '\n';
            return winplatform::ExitFromMain(kTimedOut);
        case wizardwalk::WalkEnd::NoWizard:
        case wizardwalk::WalkEnd::NoPictures:
            break;
    }
    std::cerr << "zt-wizardwalk: " << result.problem << '\n';
    return winplatform::ExitFromMain(kFailed);
}
