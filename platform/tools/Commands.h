#pragma once
// The subcommands of the winmachine tool. Each lives in a file of its own concern
// (MachineCommands.cpp, RegCommands.cpp, ...) and is listed in the table of Commands.cpp; a new
// subcommand (records, product-store seeding ...) adds one row there.
#include <iosfwd>
#include <span>
#include <string>
#include <vector>

namespace winmachine
{

struct Io
{
    std::ostream& out;
    std::ostream& err;
    std::istream* in = nullptr;  // answers to Yes/No questions; none means No
};

// Exit codes: 0 done, 1 the operation failed, 2 the command line was wrong.
using CommandFunction = int (*)(std::span<const std::string> args, const Io& io);

struct Command
{
    const char* name;
    const char* usage;    // arguments, for the help text
    const char* summary;  // one line
    CommandFunction run;
};

int CreateCommand(std::span<const std::string> args, const Io& io);
int ShowCommand(std::span<const std::string> args, const Io& io);
int SetCommand(std::span<const std::string> args, const Io& io);
int RegCommand(std::span<const std::string> args, const Io& io);
int RecordsCommand(std::span<const std::string> args, const Io& io);
int MediaCommand(std::span<const std::string> args, const Io& io);

// Runs one command line (without the program name).
int Run(std::span<const std::string> args, const Io& io);

}  // namespace winmachine
