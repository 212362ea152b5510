// winmachine media: other media in a removable drive, with the notice every window of the machine
// gets (WM_DEVICECHANGE: the old media removed, the new one arrived).
#include <cctype>
#include <iterator>
#include <ostream>

#include "Commands.h"
#include "kernel/Utf.h"
#include "machine/Machine.h"
#include "user/DeviceChange.h"
#include "windows.h"

namespace winmachine
{

namespace
{

constexpr const char* kUsage =
    "usage: winmachine media DRIVE: [--folder PATH] [--label TEXT]\n"
    "  PATH is relative to the machine or absolute; at least one of them is given.\n";

// Gives the system's text for an error code as UTF-8, or an empty string when there is none, as
// size is then 0.
std::string SystemText(DWORD error)
{
    WCHAR text[512];
    // Without IGNORE_INSERTS, placeholders such as %1 in a message would be looked up in an
    // argument list, and none is passed.
    const DWORD size = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                      error, 0, text, std::size(text), nullptr);
    std::u16string message(text, size);
    // System messages end in a line break, which would split the caller's one-line report.
    while (!message.empty() && (message.back() == u'\n' || message.back() == u'\r'))
    {
        message.pop_back();
    }
    return winplatform::ToUtf8(message);
}

}  // namespace

int MediaCommand(std::span<const std::string> args, const Io& io)
{
    // The drive must be one letter and a colon, such as "E:"; the size test comes first so that
    // both characters exist when they are read.
    if (args.empty() || args[0].size() != 2 || args[0][1] != ':' ||
        !std::isalpha(static_cast<unsigned char>(args[0][0])))
    {
        io.err << kUsage;
        return 2;
    }
    winplatform::MediaChange change;
    // Switches and their values are taken in pairs. A last switch without its value is bad usage,
    // and a repeated switch replaces the earlier value.
    for (size_t i = 1; i < args.size(); i += 2)
    {
        if (i + 1 >= args.size() || (args[i] != "--folder" && args[i] != "--label"))
        {
            io.err << kUsage;
            return 2;
        }
        if (args[i] == "--folder")
        {
            change.folder = args[i + 1];
        }
        else
        {
            change.label = winplatform::FromUtf8(args[i + 1]);
        }
    }
    if (!change.folder && !change.label)
    {
        io.err << kUsage;
        return 2;
    }
    // The machine of $WINMACHINE, read now.
    winplatform::Machine::Reset();
    const char16_t drive = static_cast<char16_t>(std::toupper(static_cast<unsigned char>(args[0][0])));
    if (const DWORD error = winplatform::ChangeRemovableMedia(drive, change))
    {
        io.err << "winmachine: " << args[0] << ": " << SystemText(error)
               << (error == ERROR_NOT_SUPPORTED ? " (only removable and CD-ROM drives take media)" : "")
               << '\n';
        return 1;
    }
    // Printed from the machine and not from the arguments, because the folder or the label may not
    // have been given.
    const auto now = winplatform::Machine::Current().Drive(drive);
    io.out << static_cast<char>(drive) << ": " << now->hostRoot.string() << " \""
           << winplatform::ToUtf8(now->label) << "\"\n";
    return 0;
}

}  // namespace winmachine
