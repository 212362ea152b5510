#include "Commands.h"

#include <ostream>

namespace winmachine
{

namespace
{

const Command kCommands[] = {
    {"create", "", "create the machine (with default settings) unless it exists", CreateCommand},
    {"show", "", "show the machine's settings and drives", ShowCommand},
    {"set", "SECTION.KEY VALUE", "change one setting of machine.ini, e.g. set Windows.BuildNumber 22631",
     SetCommand},
    {"reg", "OPERATION ...", "read and change the registry as Windows' reg does (reg /? for more)",
     RegCommand},
    {"records", "[clear] [KIND]", "list (or clear) what programs asked of the machine: message boxes, reboots ...",
     RecordsCommand},
    // product-store seeding joins here.
};

void PrintHelp(std::ostream& out)
{
    out << "usage: winmachine COMMAND [ARGUMENTS]\n"
           "\n"
           "The machine is the folder $WINMACHINE (default ${XDG_DATA_HOME:-~/.local/share}/winmachine).\n"
           "\n"
           "commands:\n";
    for (const Command& command : kCommands)
    {
        std::string head = std::string(command.name) + (*command.usage ? " " : "") + command.usage;
        out << "  " << head << std::string(head.size() < 28 ? 28 - head.size() : 1, ' ') << command.summary
            << '\n';
    }
}

}  // namespace

int Run(std::span<const std::string> args, const Io& io)
{
    if (args.empty() || args[0] == "help" || args[0] == "--help" || args[0] == "-h" || args[0] == "/?")
    {
        PrintHelp(args.empty() ? io.err : io.out);
        return args.empty() ? 2 : 0;
    }
    for (const Command& command : kCommands)
    {
        if (args[0] == command.name)
        {
            return command.run(args.subspan(1), io);
        }
    }
    io.err << "winmachine: unknown command '" << args[0] << "'\n\n";
    PrintHelp(io.err);
    return 2;
}

}  // namespace winmachine
