/*
 * Turns a command line into one call of a subcommand and an exit code. Version and help requests
 * are answered first; otherwise the first argument is looked up in a table that also supplies the
 * help text. Before a command runs, the machine's settings file must be there, except for create
 * and for help. Exceptions from a command end as a message and exit code 1.
 */
#include "Commands.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <ostream>

#include "machine/Machine.h"

namespace winmachine
{

namespace
{

// The order here is the order of the help listing. Usage may be empty but not null, as its first
// character is read to decide on a space.
const Command kCommands[] = {
    {"create", "", "create the machine (with default settings) unless it exists", CreateCommand},
    {"show", "", "show the machine's settings and drives", ShowCommand},
    {"set", "SECTION.KEY VALUE", "change one setting of machine.ini, e.g. set Windows.BuildNumber 22631",
     SetCommand},
    {"reg", "OPERATION ...", "read and change the registry as Windows' reg does (reg /? for more)",
     RegCommand},
    {"records", "[clear] [KIND]",
     "list (or clear) what programs asked of the machine: message boxes, reboots ...", RecordsCommand},
    {"media", "DRIVE: [--folder PATH] [--label TEXT]",
     "other media in a removable drive; every window of the machine hears of it", MediaCommand},
    // product-store seeding joins here.
};

bool AsksForHelp(const std::string& arg)
{
    return arg == "/?" || arg == "-?" || arg == "-h" || arg == "--help";
}

void PrintHelp(std::ostream& out)
{
    out << "usage: winmachine COMMAND [ARGUMENTS]\n"
           "\n"
           "The machine is the folder $WINMACHINE (default ${XDG_DATA_HOME:-~/.local/share}/winmachine);\n"
           "only create makes one. --version prints the version.\n"
           "\n"
           "commands:\n";
    for (const Command& command : kCommands)
    {
        // Pads the head to 28 columns: "create" has 6 characters and gets 22 spaces. The media
        // line is longer than that and gets a single space before its summary.
        std::string head = std::string(command.name) + (*command.usage ? " " : "") + command.usage;
        out << "  " << head << std::string(head.size() < 28 ? 28 - head.size() : 1, ' ') << command.summary
            << '\n';
    }
}

}  // namespace

int Run(std::span<const std::string> args, const Io& io)
{
    if (!args.empty() && args[0] == "--version")
    {
        io.out << "winmachine " << ZT_VERSION << '\n';
        return 0;
    }
    if (args.empty() || AsksForHelp(args[0]) || args[0] == "help")
    {
        // Help that was asked for is normal output with code 0; an empty command line is a
        // mistake, so the same text goes to the error stream with code 2.
        PrintHelp(args.empty() ? io.err : io.out);
        return args.empty() ? 2 : 0;
    }
    for (const Command& command : kCommands)
    {
        if (args[0] != command.name)
        {
            continue;
        }
        // Help counts anywhere after the command's name, so it wins over other arguments and
        // nothing is changed.
        const bool help = std::any_of(args.begin() + 1, args.end(), AsksForHelp);
        // reg answers its own /? (reg query /? and the like).
        if (help && command.run != RegCommand)
        {
            io.out << "usage: winmachine " << command.name << (*command.usage ? " " : "") << command.usage
                   << "\n  " << command.summary << '\n';
            return 0;
        }
        // Only create makes a machine: a mistyped $WINMACHINE must not quietly give a new one.
        const std::filesystem::path root = winplatform::Machine::RootFromEnvironment();
        // Only reg can still have `help` set here, and its help needs no machine.
        if (!help && command.run != CreateCommand && !std::filesystem::exists(root / "machine.ini"))
        {
            io.err << "winmachine: there is no machine in " << root.string()
                   << "; run `winmachine create` (WINMACHINE chooses the folder)\n";
            return 1;
        }
        // Taking an error code makes a failed check return false instead of throwing, so it ends
        // in the message below.
        std::error_code error;
        if (!help && command.run != CreateCommand &&
            !std::filesystem::is_regular_file(root / "machine.ini", error))
        {
            io.err << "winmachine: " << (root / "machine.ini").string()
                   << " is not a file; the machine's settings cannot be read\n";
            return 1;
        }
        try
        {
            // The command sees only its own arguments, without its name.
            return command.run(args.subspan(1), io);
        }
        catch (const std::exception& error)
        {
            io.err << "winmachine: " << error.what() << '\n';
            return 1;
        }
    }
    io.err << "winmachine: unknown command '" << args[0] << "'\n\n";
    PrintHelp(io.err);
    return 2;
}

}  // namespace winmachine
