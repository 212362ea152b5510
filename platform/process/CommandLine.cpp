/*
 * Splits Windows command lines into arguments and quotes arguments so that splitting gives them
 * back, then uses both to work out the command line of the process itself. GetCommandLineW
 * computes that line once: the text passed in the environment is taken if its arguments match the
 * host's, otherwise a line is rebuilt from the host arguments. CommandLineToArgvW packs split
 * arguments into one block for its caller and turns to GetCommandLineW when it is given empty
 * text.
 */
#include "process/CommandLine.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>

#include "files/PathMapping.h"
#include "kernel/Utf.h"
#include "windows.h"

namespace winplatform
{

namespace
{

// Only these two characters separate arguments; a line break is ordinary text to the splitter.
bool IsBlank(char16_t c)
{
    return c == u' ' || c == u'\t';
}

}  // namespace

// The result is a view into the caller's text and lives only as long as that does. The quotes are
// left out: "C:\a b" x has its closing quote at 7, so 6 characters from position 1 are returned. A
// line that starts with a blank gives an empty token.
std::u16string_view ProgramToken(std::u16string_view commandLine)
{
    if (!commandLine.empty() && commandLine.front() == u'"')
    {
        const size_t close = commandLine.find(u'"', 1);
        return commandLine.substr(1,
                                  close == std::u16string_view::npos ? std::u16string_view::npos : close - 1);
    }
    size_t end = 0;
    while (end < commandLine.size() && !IsBlank(commandLine[end]))
    {
        ++end;
    }
    return commandLine.substr(0, end);
}

std::vector<std::u16string> SplitCommandLine(std::u16string_view commandLine)
{
    std::vector<std::u16string> arguments;
    size_t i = 0;
    // The program name: no escapes.
    if (!commandLine.empty() && commandLine.front() == u'"')
    {
        const size_t close = commandLine.find(u'"', 1);
        arguments.emplace_back(ProgramToken(commandLine));
        // Reading goes on after the closing quote. Without one, the whole line was the program
        // name and nothing is left.
        i = close == std::u16string_view::npos ? commandLine.size() : close + 1;
    }
    else
    {
        arguments.emplace_back(ProgramToken(commandLine));
        i = arguments.back().size();
    }
    for (;;)
    {
        while (i < commandLine.size() && IsBlank(commandLine[i]))
        {
            ++i;
        }
        if (i >= commandLine.size())
        {
            break;
        }
        std::u16string argument;
        bool quoted = false;
        // A blank ends the argument only outside quotes; a quote that is never closed runs to the
        // end of the line.
        while (i < commandLine.size() && (quoted || !IsBlank(commandLine[i])))
        {
            const char16_t c = commandLine[i];
            if (c == u'\\')
            {
                size_t backslashes = 0;
                while (i < commandLine.size() && commandLine[i] == u'\\')
                {
                    ++backslashes;
                    ++i;
                }
                if (i < commandLine.size() && commandLine[i] == u'"')
                {
                    // Three backslashes and a quote give one backslash and a literal quote. After
                    // an even number the quote is left unread, and the next round handles it as an
                    // ordinary quote.
                    argument.append(backslashes / 2, u'\\');
                    if (backslashes % 2 == 1)
                    {
                        argument += u'"';
                        ++i;
                    }
                }
                else
                {
                    argument.append(backslashes, u'\\');
                }
            }
            else if (c == u'"')
            {
                // In "say ""hi""" the last three quotes are read as a pair, which gives a literal
                // quote, and then a single one, which closes.
                if (quoted && i + 1 < commandLine.size() && commandLine[i + 1] == u'"')
                {
                    argument += u'"';
                    i += 2;
                }
                else
                {
                    quoted = !quoted;
                    ++i;
                }
            }
            else
            {
                argument += c;
                ++i;
            }
        }
        // The argument is added even when it is empty, which is how "" keeps its place in the
        // list.
        arguments.push_back(std::move(argument));
    }
    return arguments;
}

std::u16string QuoteArgument(std::u16string_view argument)
{
    // An empty argument has to be quoted, or it would vanish between the blanks.
    if (!argument.empty() && argument.find_first_of(u" \t\n\v\"") == std::u16string_view::npos)
    {
        return std::u16string(argument);
    }
    std::u16string quoted = u"\"";
    size_t backslashes = 0;
    for (const char16_t c : argument)
    {
        if (c == u'\\')
        {
            ++backslashes;
            continue;
        }
        if (c == u'"')
        {
            // The backslashes are doubled so that they stay literal, and one more escapes the
            // quote: a\"b, with one backslash, gets three.
            quoted.append(backslashes * 2 + 1, u'\\');
        }
        else
        {
            quoted.append(backslashes, u'\\');
        }
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, u'\\');
    quoted += u'"';
    return quoted;
}

namespace
{

// Each argument in the file ends with a zero byte, so two in a row stand for an empty argument,
// which is kept.
std::vector<std::string> HostArguments()
{
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<std::string> arguments;
    size_t start = 0;
    while (start < all.size())
    {
        const size_t end = all.find('\0', start);
        arguments.push_back(all.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
        {
            break;
        }
        start = end + 1;
    }
    return arguments;
}

// The command line our parent passed, when it belongs to this process: a variable inherited
// through a host program that started us is told apart by comparing it with our arguments.
std::u16string ComputeCommandLine()
{
    const std::vector<std::string> host = HostArguments();
    if (const char* passed = std::getenv("WINPLATFORM_COMMAND_LINE"))
    {
        std::u16string commandLine = FromUtf8(passed);
        const std::vector<std::u16string> split = SplitCommandLine(commandLine);
        // Splitting returns at least the program name, so an empty host list is counted as one.
        // The loop starts at 1 because the program may be spelled differently on the two sides.
        bool same = split.size() == std::max<size_t>(host.size(), 1);
        for (size_t i = 1; same && i < split.size(); ++i)
        {
            same = split[i] == FromUtf8(host[i]);
        }
        if (same)
        {
            return commandLine;
        }
    }
    // Started by a host program: the Windows path of the program, then the arguments quoted.
    std::filesystem::path program = host.empty() ? std::filesystem::path() : std::filesystem::path(host[0]);
    // A name without a slash was found through the search path and says nothing about the folder,
    // so the link to the running program is read instead.
    if (program.empty() || program.string().find('/') == std::string::npos)
    {
        std::error_code error;
        program = std::filesystem::read_symlink("/proc/self/exe", error);
    }
    std::u16string commandLine = QuoteArgument(WindowsPathFor(std::filesystem::absolute(program)));
    for (size_t i = 1; i < host.size(); ++i)
    {
        commandLine += u' ';
        commandLine += QuoteArgument(FromUtf8(host[i]));
    }
    return commandLine;
}

}  // namespace

}  // namespace winplatform

LPWSTR WINAPI GetCommandLineW()
{
    // The string is never freed, so the returned pointer stays valid until the process ends, and
    // each call returns the same buffer.
    static std::u16string* commandLine = new std::u16string(winplatform::ComputeCommandLine());
    return commandLine->data();
}

LPWSTR* WINAPI CommandLineToArgvW(LPCWSTR lpCmdLine, int* pNumArgs)
{
    if (!pNumArgs || !lpCmdLine)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::vector<std::u16string> arguments;
    if (!*lpCmdLine)
    {
        // An empty command line stands for the program alone.
        arguments = {winplatform::SplitCommandLine(GetCommandLineW()).front()};
    }
    else
    {
        arguments = winplatform::SplitCommandLine(lpCmdLine);
    }
    // One block, pointers first and the strings after them, as the caller frees it at once.
    size_t bytes = (arguments.size() + 1) * sizeof(LPWSTR);
    // For setup.exe /q "x y" with 8-byte pointers, 4 * 8 = 32 bytes of pointers and (10 + 3 + 4) *
    // 2 = 34 bytes of text make 66.
    for (const auto& argument : arguments)
    {
        bytes += (argument.size() + 1) * sizeof(WCHAR);
    }
    auto* block = static_cast<LPWSTR*>(LocalAlloc(LMEM_FIXED, bytes));  // the caller's LocalFree releases it
    if (!block)
    {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // The text starts behind the extra pointer slot, which holds the closing null.
    auto* text = reinterpret_cast<WCHAR*>(block + arguments.size() + 1);
    for (size_t i = 0; i < arguments.size(); ++i)
    {
        block[i] = text;
        std::memcpy(text, arguments[i].c_str(), (arguments[i].size() + 1) * sizeof(WCHAR));
        text += arguments[i].size() + 1;
    }
    block[arguments.size()] = nullptr;
    *pNumArgs = static_cast<int>(arguments.size());
    return block;
}
