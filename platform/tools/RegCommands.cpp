// winmachine reg query | add | delete | export | import, in the manner of Windows' reg tool.
// Without /reg:32 the tool works on the 64-bit view, as the native tool does; the programs of
// the machine (32-bit) see HKLM\Software as HKLM\SOFTWARE\WOW6432Node.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <istream>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>

#include "Commands.h"
#include "kernel/Utf.h"
#include "registry/KeyTreeWalk.h"
#include "registry/RegFile.h"
#include "registry/RegistryView.h"
#include "registry/UniqueHkey.h"
#include "windows.h"
#include "winreg.h"

using winplatform::FromUtf8;
using winplatform::ToUtf8;

namespace winmachine
{

namespace
{

constexpr const char* kNotFound =
    "ERROR: The system was unable to find the specified registry key or value.\n";
constexpr const char* kDone = "The operation completed successfully.\n";

// "ERROR: " and Windows' text for a registry failure; "unable to find" for a missing key or value.
std::string Failure(LSTATUS status)
{
    if (status == ERROR_FILE_NOT_FOUND)
    {
        return kNotFound;
    }
    WCHAR text[512];
    // IGNORE_INSERTS keeps placeholders such as %1 as plain text; there are no arguments to fill
    // them with.
    const DWORD size = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                      static_cast<DWORD>(status), 0, text, std::size(text), nullptr);
    std::u16string message(text, size);
    while (!message.empty() && (message.back() == u'\n' || message.back() == u'\r'))
    {
        message.pop_back();
    }
    // When the system has no text for the code, the number is shown instead. Query cuts the
    // leading "ERROR: " off by its length of seven characters, so the two must change together.
    return "ERROR: " + (message.empty() ? "error " + std::to_string(status) : ToUtf8(message)) + '\n';
}

using Key = winplatform::UniqueHkey;

// What ParseOptions found on the command line. The operations share it, and each reads the fields
// that concern it.
struct Options
{
    bool help = false;  // /? anywhere
    std::vector<std::string> positional;
    std::optional<std::string> valueName;  // /v NAME; /ve gives ""
    bool allValues = false;                // /va
    bool recursive = false;                // /s (query)
    bool force = false;                    // /f, /y
    std::string type = "REG_SZ";
    std::string data;
    // This is a backslash followed by the digit 0, two characters as typed on a command line, and
    // not a zero byte.
    std::string separator = "\\0";
    REGSAM view = KEY_WOW64_64KEY;
};

void PrintRegHelp(std::ostream& out)
{
    out << "usage: winmachine reg OPERATION ...   (the 64-bit view unless /reg:32)\n"
           "  reg query KEY [/v NAME | /ve] [/s] [/reg:32|/reg:64]\n"
           "  reg add KEY [/v NAME | /ve] [/t TYPE] [/s SEPARATOR] [/d DATA] [/f] [/reg:32|/reg:64]\n"
           "  reg delete KEY [/v NAME | /ve | /va] [/f] [/reg:32|/reg:64]\n"
           "  reg export KEY FILE [/y] [/reg:32|/reg:64]\n"
           "  reg import FILE [/reg:32|/reg:64]\n"
           "KEY starts with HKLM, HKCU, HKCR, HKU or HKCC (or their long names). TYPE is REG_SZ,\n"
           "REG_EXPAND_SZ, REG_MULTI_SZ, REG_DWORD, REG_QWORD, REG_BINARY or REG_NONE.\n";
}

// Raises ASCII letters and leaves other bytes alone, so UTF-8 sequences pass through unharmed and
// the result does not depend on the locale.
std::string Upper(std::string text)
{
    for (char& c : text)
    {
        if (c >= 'a' && c <= 'z')
        {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return text;
}

// Parses the switches of reg; the first `positionals` arguments are taken as they are (a host
// file name may start with a slash).
// In add, /s takes the separator of REG_MULTI_SZ items; in query it searches below the key.
std::optional<Options> ParseOptions(std::span<const std::string> args, size_t positionals, const Io& io,
                                    bool slashSTakesSeparator = false)
{
    Options options;
    int valueSwitches = 0;  // /v, /ve, /va: one at most
    int viewSwitches = 0;   // /reg:32, /reg:64: one at most
    for (size_t i = 0; i < args.size(); ++i)
    {
        // Tested before the positional arguments, so "reg query /?" gives help instead of looking
        // for a key of that name. Returning at once also skips the checks below, and callers must
        // look at help before they use positional.
        if (args[i] == "/?" || args[i] == "-?" || args[i] == "--help")
        {
            options.help = true;
            return options;
        }
        if (i < positionals)
        {
            options.positional.push_back(args[i]);
            continue;
        }
        const std::string option = Upper(args[i]);
        // Moves on to the switch's value and returns it, or null at the end of the line. It
        // changes i, so each condition calls it only after the switch's name has matched.
        auto next = [&]() -> const std::string* { return i + 1 < args.size() ? &args[++i] : nullptr; };
        const std::string* value = nullptr;
        if (option == "/V" && (value = next()))
        {
            options.valueName = *value;
            ++valueSwitches;
        }
        else if (option == "/VE")
        {
            // An empty name that is present means the default value; an absent name means that no
            // value was asked for.
            options.valueName = "";
            ++valueSwitches;
        }
        else if (option == "/VA")
        {
            options.allValues = true;
            ++valueSwitches;
        }
        else if (option == "/T" && (value = next()))
        {
            // Raised here because TypeFromName compares exactly; "reg_dword" works through this.
            options.type = Upper(*value);
        }
        else if (option == "/D" && (value = next()))
        {
            options.data = *value;
        }
        else if (option == "/S" && slashSTakesSeparator && (value = next()))
        {
            options.separator = *value;
        }
        else if (option == "/S")
        {
            options.recursive = true;
        }
        else if (option == "/F" || option == "/Y")
        {
            options.force = true;
        }
        else if (option == "/REG:32")
        {
            options.view = KEY_WOW64_32KEY;
            ++viewSwitches;
        }
        else if (option == "/REG:64")
        {
            options.view = KEY_WOW64_64KEY;
            ++viewSwitches;
        }
        else
        {
            // A switch such as /v, /t or /d that ends the line without its value also lands here,
            // since its condition fails on the null pointer.
            io.err << "ERROR: Invalid syntax: '" << args[i] << "'.\n";
            return std::nullopt;
        }
    }
    // Catches a line with too few arguments; surplus ones were already refused above as unknown
    // switches.
    if (options.positional.size() != positionals)
    {
        io.err << "ERROR: Invalid syntax.\n";
        return std::nullopt;
    }
    if (valueSwitches > 1 || viewSwitches > 1)
    {
        io.err << "ERROR: Invalid syntax: " << (valueSwitches > 1 ? "/v, /ve and /va" : "/reg:32 and /reg:64")
               << " exclude each other.\n";
        return std::nullopt;
    }
    if (slashSTakesSeparator && options.separator.size() != 1 && options.separator != "\\0")
    {
        // An empty separator would split forever; reg takes one character.
        io.err << "ERROR: Invalid syntax: /s takes one character as the separator.\n";
        return std::nullopt;
    }
    return options;
}

// Asks on the output stream and takes Y or YES in either case as consent. Every other answer is a
// no.
bool Confirm(const Io& io, const std::string& question)
{
    io.out << question << " (Yes/No)? " << std::flush;
    std::string answer;
    // Without an input stream, or at its end, the answer is no, so an unattended run changes
    // nothing unless it passes /f or /y.
    if (!io.in || !std::getline(*io.in, answer))
    {
        io.out << '\n';
        return false;
    }
    answer = Upper(answer);
    return answer == "Y" || answer == "YES";
}

// A key's full name split into its predefined root and the path below it; rest is empty when the
// root itself is meant.
struct KeyName
{
    HKEY root = nullptr;
    std::u16string rootName;
    std::u16string rest;
    std::string Display() const { return ToUtf8(rest.empty() ? rootName : rootName + u"\\" + rest); }
};

std::optional<KeyName> ParseKeyName(const std::string& text, const Io& io)
{
    KeyName name;
    std::u16string path = FromUtf8(text);
    // Trailing backslashes are dropped, so "HKLM\Software\" names the same key as "HKLM\Software".
    while (!path.empty() && path.back() == u'\\')
    {
        path.pop_back();
    }
    if (!winplatform::SplitRootName(path, name.root, name.rootName, name.rest))
    {
        io.err << "ERROR: Invalid key name.\n";
        return std::nullopt;
    }
    return name;
}

const char* TypeName(DWORD type)
{
    switch (type)
    {
        case REG_NONE:
            return "REG_NONE";
        case REG_SZ:
            return "REG_SZ";
        case REG_EXPAND_SZ:
            return "REG_EXPAND_SZ";
        case REG_BINARY:
            return "REG_BINARY";
        case REG_DWORD:
            return "REG_DWORD";
        case REG_DWORD_BIG_ENDIAN:
            return "REG_DWORD_BIG_ENDIAN";
        case REG_MULTI_SZ:
            return "REG_MULTI_SZ";
        case REG_QWORD:
            return "REG_QWORD";
        default:
            return "REG_UNKNOWN";
    }
}

// Turns raw value bytes into UTF-16 units. Registry data may have any length, so an odd last byte
// is dropped: 5 bytes give 2 units. Copying avoids reading through a pointer that may not be
// aligned.
std::u16string Utf16(const std::string& data)
{
    std::u16string text(data.size() / 2, u'\0');
    std::memcpy(text.data(), data.data(), text.size() * 2);
    return text;
}

// Gives a value's data as text according to its type. Numbers whose size does not fit their type,
// and types without a case of their own, fall through to the hex dump at the end.
std::string FormatData(DWORD type, const std::string& data)
{
    char number[32];
    switch (type)
    {
        case REG_SZ:
        case REG_EXPAND_SZ:
        {
            const std::u16string text = Utf16(data);
            // Going through c_str() ends the text at the first null character, so the stored
            // terminator and whatever follows it are not printed.
            return ToUtf8(std::u16string_view(text.c_str()));
        }
        case REG_MULTI_SZ:
        {
            std::u16string text = Utf16(data);
            // The terminators at the end are removed first, so that only nulls between items are
            // shown as \0.
            while (!text.empty() && text.back() == 0)
            {
                text.pop_back();
            }
            std::string out;
            for (const char16_t c : text)
            {
                out += c == 0 ? "\\0" : ToUtf8(std::u16string(1, c));
            }
            return out;
        }
        case REG_DWORD:
            if (data.size() == 4)
            {
                uint32_t value = 0;
                std::memcpy(&value, data.data(), 4);
                // Printed as hex without leading zeros, so 16 appears as 0x10.
                std::snprintf(number, sizeof number, "0x%x", value);
                return number;
            }
            break;
        case REG_QWORD:
            if (data.size() == 8)
            {
                uint64_t value = 0;
                std::memcpy(&value, data.data(), 8);
                std::snprintf(number, sizeof number, "0x%" PRIx64, value);
                return number;
            }
            break;
        default:
            break;
    }
    std::string out;
    for (const char c : data)
    {
        // The step through unsigned char matters: where char is signed, byte FF would otherwise
        // widen to FFFFFFFF and print eight digits.
        std::snprintf(number, sizeof number, "%02X", static_cast<unsigned>(static_cast<unsigned char>(c)));
        out += number;
    }
    return out;
}

// Prints one key and its values; returns the number of values printed.
int PrintKey(HKEY key, const std::string& display, const std::optional<std::string>& only, const Io& io)
{
    // The longest name and the largest data of this key are asked for once, so one pair of buffers
    // serves the whole loop. The name length leaves out the terminator, hence the + 1 below.
    DWORD maxName = 0;
    DWORD maxData = 0;
    RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &maxName, &maxData,
                     nullptr, nullptr);
    std::u16string name(maxName + 1, u'\0');
    std::string data(maxData, '\0');
    int printed = 0;
    bool headerDone = false;
    // Writes the key's name just before its first line of output. In a search for one value, keys
    // without it therefore leave no trace.
    auto header = [&]
    {
        if (!headerDone)
        {
            io.out << '\n' << display << '\n';
            headerDone = true;
        }
    };
    // The default value is listed even when it is not set, but not when one value was asked for;
    // this line is not counted in the result, so a search does not take it for a match.
    if (!only && RegQueryValueExW(key, u"", nullptr, nullptr, nullptr, nullptr) == ERROR_FILE_NOT_FOUND)
    {
        header();
        io.out << "    (Default)    REG_SZ    (value not set)\n";
    }
    for (DWORD index = 0;; ++index)
    {
        // Both sizes are set again in each round, because the call replaces them with the lengths
        // of the value it returned.
        DWORD nameSize = maxName + 1;
        DWORD dataSize = maxData;
        DWORD type = 0;
        if (RegEnumValueW(key, index, name.data(), &nameSize, nullptr, &type,
                          reinterpret_cast<BYTE*>(data.data()), &dataSize) != 0)
        {
            break;
        }
        const std::u16string_view valueName(name.data(), nameSize);
        // Value names are compared without regard to ASCII case. An empty name in only matches the
        // default value, whose own name is empty.
        if (only && Upper(ToUtf8(valueName)) != Upper(*only))
        {
            continue;
        }
        header();
        // The buffer is as large as the largest value, so the data is cut to this value's size;
        // otherwise bytes of an earlier one would be printed.
        io.out << "    " << (valueName.empty() ? "(Default)" : ToUtf8(valueName)) << "    " << TypeName(type)
               << "    " << FormatData(type, data.substr(0, dataSize)) << '\n';
        ++printed;
    }
    return printed;
}

// Collects the names of the direct subkeys. As in PrintKey, the size is set anew for each call and
// the loop ends at the first status that is not 0.
std::vector<std::u16string> SubKeyNames(HKEY key)
{
    std::vector<std::u16string> names;
    DWORD maxSubKey = 0;
    RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, &maxSubKey, nullptr, nullptr, nullptr, nullptr,
                     nullptr, nullptr);
    std::u16string name(maxSubKey + 1, u'\0');
    for (DWORD index = 0;; ++index)
    {
        DWORD size = maxSubKey + 1;
        if (RegEnumKeyExW(key, index, name.data(), &size, nullptr, nullptr, nullptr, nullptr) != 0)
        {
            break;
        }
        names.emplace_back(name.data(), size);
    }
    return names;
}

// Prints a key, one value of it, or with /s the whole tree below it. Wrong switches give 2; a bad
// name, a missing key or a failed read gives 1.
int Query(std::span<const std::string> args, const Io& io)
{
    const auto options = ParseOptions(args, 1, io);
    if (!options)
    {
        return 2;
    }
    if (options->help)
    {
        PrintRegHelp(io.out);
        return 0;
    }
    const auto name = ParseKeyName(options->positional[0], io);
    if (!name)
    {
        return 1;
    }
    Key key;
    if (const LSTATUS status =
            RegOpenKeyExW(name->root, name->rest.c_str(), 0, KEY_READ | options->view, key.Out()))
    {
        io.err << Failure(status);
        return 1;
    }
    if (options->recursive)
    {
        // Counts values over the whole tree. A search that finds nothing still succeeds and
        // reports 0 matches, unlike a direct query for a missing value.
        int matches = 0;
        winplatform::KeyWalkFailure failure;
        const bool whole = winplatform::WalkKeyTree(
            key.Get(), FromUtf8(name->Display()),
            [&](HKEY each, const std::u16string& display)
            {
                matches += PrintKey(each, ToUtf8(display), options->valueName, io);
                return true;
            },
            failure);
        if (!whole)
        {
            // Failure starts with its own "ERROR: ", whose seven characters are cut off because
            // this line already has one.
            io.err << "ERROR: cannot " << failure.doing << ' ' << ToUtf8(failure.display) << ": "
                   << Failure(failure.status).substr(7);
            return 1;
        }
        io.out << "\nEnd of search: " << matches << " match(es) found.\n";
        return 0;
    }
    const int printed = PrintKey(key.Get(), name->Display(), options->valueName, io);
    // When one value was asked for, the subkeys are not listed, and finding nothing is an error.
    if (options->valueName)
    {
        if (printed == 0)
        {
            io.err << kNotFound;
            return 1;
        }
        io.out << '\n';
        return 0;
    }
    io.out << '\n';
    for (const std::u16string& child : SubKeyNames(key.Get()))
    {
        io.out << name->Display() << '\\' << ToUtf8(child) << '\n';
    }
    return 0;
}

// The reverse of TypeName for types that can be given to /t. The comparison is exact and relies on
// ParseOptions having raised the name to capitals.
std::optional<DWORD> TypeFromName(const std::string& name)
{
    static constexpr struct
    {
        const char* name;
        DWORD type;
    } kTypes[] = {{"REG_SZ", REG_SZ},
                  {"REG_EXPAND_SZ", REG_EXPAND_SZ},
                  {"REG_MULTI_SZ", REG_MULTI_SZ},
                  {"REG_DWORD", REG_DWORD},
                  {"REG_QWORD", REG_QWORD},
                  {"REG_BINARY", REG_BINARY},
                  {"REG_NONE", REG_NONE},
                  {"REG_DWORD_BIG_ENDIAN", REG_DWORD_BIG_ENDIAN}};
    for (const auto& entry : kTypes)
    {
        if (name == entry.name)
        {
            return entry.type;
        }
    }
    return std::nullopt;
}

// The UTF-16 bytes of a string with its null terminator, as the registry stores text: "ab" becomes
// 6 bytes.
std::string TextBytes(std::u16string_view text)
{
    std::string bytes(reinterpret_cast<const char*>(text.data()), text.size() * 2);
    bytes.append(2, '\0');
    return bytes;
}

// The bytes of /d for the type; nullopt (with a message) when /d does not fit the type.
std::optional<std::string> DataBytes(DWORD type, const Options& options, const Io& io)
{
    const std::string& data = options.data;
    if (type == REG_DWORD || type == REG_QWORD || type == REG_DWORD_BIG_ENDIAN)
    {
        // The base is chosen here and not left to strtoull, which would read a leading zero as
        // octal: "010" means ten. A bare "0x" is parsed as decimal, stops at the x and is refused
        // below.
        const bool hex = data.size() > 2 && data[0] == '0' && (data[1] == 'x' || data[1] == 'X');
        char* end = nullptr;
        // strtoull reports overflow only through errno and does not reset it, so an old ERANGE
        // would look like a failure of this call.
        errno = 0;
        const unsigned long long value = std::strtoull(data.c_str(), &end, hex ? 16 : 10);
        const bool fits = type == REG_QWORD || value <= 0xFFFFFFFFull;
        // A minus sign needs its own test, because strtoull accepts it and wraps the number
        // around. The end pointer must have reached the terminator, so "12abc" is refused.
        if (data.empty() || data[0] == '-' || *end != '\0' || errno == ERANGE || !fits)
        {
            io.err << "ERROR: Invalid syntax. Specify valid numeric value for '/d'.\n";
            return std::nullopt;
        }
        std::string bytes(type == REG_QWORD ? 8 : 4, '\0');
        for (size_t i = 0; i < bytes.size(); ++i)
        {
            // For 0x12345678 the usual order gives 78 56 34 12, while the big-endian type starts
            // with shift 24 and gives 12 34 56 78.
            const size_t shift = type == REG_DWORD_BIG_ENDIAN ? (bytes.size() - 1 - i) * 8 : i * 8;
            bytes[i] = static_cast<char>(value >> shift);
        }
        return bytes;
    }
    if (type == REG_BINARY)
    {
        std::string bytes;
        // Two digits make one byte, so an odd count is refused. Checking the digits here also
        // means that stoi below cannot throw. Empty data passes and gives a value of no bytes.
        if (data.size() % 2 != 0 || data.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        {
            io.err << "ERROR: Invalid syntax. Specify valid hexadecimal digits for '/d'.\n";
            return std::nullopt;
        }
        for (size_t i = 0; i < data.size(); i += 2)
        {
            bytes += static_cast<char>(std::stoi(data.substr(i, 2), nullptr, 16));
        }
        return bytes;
    }
    if (type == REG_MULTI_SZ)
    {
        std::string bytes;
        const std::string& separator = options.separator;
        size_t start = 0;
        // Empty data skips the loop, which leaves just the list's closing terminator.
        while (!data.empty())
        {
            const size_t end = data.find(separator, start);
            // Each item gets its own terminator: "a\0b" becomes a, null, b, null, and with the
            // closing null added after the loop that is 10 bytes.
            bytes += TextBytes(FromUtf8(data.substr(start, end == std::string::npos ? end : end - start)));
            if (end == std::string::npos)
            {
                break;
            }
            start = end + separator.size();
        }
        bytes.append(2, '\0');
        return bytes;
    }
    // The remaining types, including REG_NONE, take /d as text with a terminator.
    return TextBytes(FromUtf8(data));
}

// Why a key could not be created: the name's fault said as such, other causes in Windows' words.
std::string CreateFailure(LSTATUS status, std::u16string_view path)
{
    if (status == ERROR_BAD_PATHNAME)
    {
        return "ERROR: Invalid key name.\n";
    }
    if (status == ERROR_INVALID_PARAMETER)
    {
        // The status is the same for both faults, so the path is split again to see whether one of
        // its names exceeds 255 characters; if none does, the depth is reported as the cause.
        const auto names = winplatform::registry::SplitKeyPath(path);
        const bool tooLong = names && std::any_of(names->begin(), names->end(),
                                                  [](const std::u16string& n) { return n.size() > 255; });
        return tooLong ? "ERROR: Invalid key name: a key's name has at most 255 characters.\n"
                       : "ERROR: Invalid key name: keys nest at most 512 levels deep.\n";
    }
    return Failure(status);
}

// Creates the key if needed and, with /v or /ve, sets a value in it. The type and data are checked
// before the registry is touched, so a mistake in them does not leave a new key behind.
int Add(std::span<const std::string> args, const Io& io)
{
    const auto options = ParseOptions(args, 1, io, true);
    if (!options)
    {
        return 2;
    }
    if (options->help)
    {
        PrintRegHelp(io.out);
        return 0;
    }
    const auto name = ParseKeyName(options->positional[0], io);
    if (!name)
    {
        return 1;
    }
    const auto type = TypeFromName(options->type);
    if (!type)
    {
        io.err << "ERROR: Invalid type '" << options->type << "'.\n";
        return 2;
    }
    const auto bytes = DataBytes(*type, *options, io);
    if (!bytes)
    {
        return 2;
    }
    Key key;
    const LSTATUS created = RegCreateKeyExW(name->root, name->rest.c_str(), 0, nullptr, 0,
                                            KEY_ALL_ACCESS | options->view, nullptr, key.Out(), nullptr);
    if (created != 0)
    {
        io.err << CreateFailure(created, name->rest);
        return 1;
    }
    // Without /v or /ve the key is all that is made; /t and /d are checked but not stored.
    if (options->valueName)
    {
        const std::u16string valueName = FromUtf8(*options->valueName);
        // With no buffers passed, the call just tells whether the value is there.
        const bool exists =
            RegQueryValueExW(key.Get(), valueName.c_str(), nullptr, nullptr, nullptr, nullptr) == 0;
        if (exists && !options->force &&
            !Confirm(io, "Value " + (valueName.empty() ? std::string("(Default)") : *options->valueName) +
                             " exists, overwrite"))
        {
            io.out << "The operation was cancelled by the user.\n";
            // The key was opened or created before the question, so a refusal leaves the value as
            // it was.
            return 1;
        }
        if (const LSTATUS status = RegSetValueExW(key.Get(), valueName.c_str(), 0, *type,
                                                  reinterpret_cast<const BYTE*>(bytes->data()),
                                                  static_cast<DWORD>(bytes->size())))
        {
            io.err << Failure(status);
            return 1;
        }
    }
    io.out << kDone;
    return 0;
}

// Deletes one value, all values of a key, or the key with everything below it. Each branch asks
// first unless /f was given and leaves its result in status, which is reported once at the end.
int Delete(std::span<const std::string> args, const Io& io)
{
    const auto options = ParseOptions(args, 1, io);
    if (!options)
    {
        return 2;
    }
    if (options->help)
    {
        PrintRegHelp(io.out);
        return 0;
    }
    const auto name = ParseKeyName(options->positional[0], io);
    if (!name)
    {
        return 1;
    }
    // Whether the key exists is asked with read rights: a user who may not change it hears why.
    Key key;
    if (const LSTATUS status =
            RegOpenKeyExW(name->root, name->rest.c_str(), 0, KEY_READ | options->view, key.Out()))
    {
        io.err << Failure(status);
        return 1;
    }
    LSTATUS status = 0;
    if (options->valueName)
    {
        const std::u16string valueName = FromUtf8(*options->valueName);
        // A missing value is reported before the question, so nobody is asked to confirm a
        // deletion that cannot happen.
        if ((status = RegQueryValueExW(key.Get(), valueName.c_str(), nullptr, nullptr, nullptr, nullptr)))
        {
            io.err << Failure(status);
            return 1;
        }
        if (!options->force &&
            !Confirm(io, "Delete the registry value " +
                             (valueName.empty() ? std::string("(Default)") : *options->valueName)))
        {
            io.out << "The operation was cancelled by the user.\n";
            return 1;
        }
        // The handle opened above has read rights only, so a second one is opened for the change.
        // Being refused here shows up as its own error.
        Key writable;
        status =
            RegOpenKeyExW(name->root, name->rest.c_str(), 0, KEY_SET_VALUE | options->view, writable.Out());
        if (status == 0)
        {
            status = RegDeleteValueW(writable.Get(), valueName.c_str());
        }
    }
    else if (options->allValues)
    {
        if (!options->force && !Confirm(io, "Delete all values under the registry key " + name->Display()))
        {
            io.out << "The operation was cancelled by the user.\n";
            return 1;
        }
        // The names are collected before the first deletion, because removing values while
        // enumerating would shift the indexes and skip some.
        std::vector<std::u16string> names;
        DWORD maxName = 0;
        RegQueryInfoKeyW(key.Get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &maxName,
                         nullptr, nullptr, nullptr);
        std::u16string buffer(maxName + 1, u'\0');
        // The number of names found so far is also the next index. size is reset after each round,
        // since the call overwrites it with the name's length.
        for (DWORD size = maxName + 1;
             RegEnumValueW(key.Get(), static_cast<DWORD>(names.size()), buffer.data(), &size, nullptr,
                           nullptr, nullptr, nullptr) == 0;
             size = maxName + 1)
        {
            names.emplace_back(buffer.data(), size);
        }
        Key writable;
        status =
            RegOpenKeyExW(name->root, name->rest.c_str(), 0, KEY_SET_VALUE | options->view, writable.Out());
        // Stops at the first failure. Values deleted before it stay deleted, and the status goes
        // to the common report below.
        for (size_t i = 0; status == 0 && i < names.size(); ++i)
        {
            status = RegDeleteValueW(writable.Get(), names[i].c_str());
        }
    }
    else
    {
        // A predefined root such as HKLM cannot be deleted as a key, so it is turned away before
        // the question is asked.
        if (name->rest.empty())
        {
            io.err << "ERROR: Invalid key name.\n";
            return 1;
        }
        if (!options->force && !Confirm(io, "Permanently delete the registry key " + name->Display()))
        {
            io.out << "The operation was cancelled by the user.\n";
            return 1;
        }
        // The read handle has served its purpose, and is closed so that this command does not hold
        // the key open while its tree is removed.
        key.Close();
        status = winplatform::DeleteKeyTree(name->root, name->rest, options->view == KEY_WOW64_32KEY);
    }
    if (status != 0)
    {
        io.err << Failure(status);
        return 1;
    }
    io.out << kDone;
    return 0;
}

// Writes a file whole or not at all.
bool WriteFileAtomically(const std::filesystem::path& path, const std::string& bytes, std::string& error)
{
    // The temporary file lies beside the target, because a rename replaces a file in one step only
    // within one file system. The process id keeps two runs at the same time from sharing it.
    const std::filesystem::path temp = path.string() + ".tmp" + std::to_string(::getpid());
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // Also catches a failed open, as the writes after it leave the stream in a failed state.
        // The buffered bytes are pushed out here so that a full disk is noticed before the target
        // is replaced.
        if (!out.flush())
        {
            error = std::strerror(errno);
            std::filesystem::remove(temp);
            return false;
        }
    }
    std::error_code code;
    // The block above has closed the stream by now. Until this call the old file is intact, and on
    // failure only the temporary file is removed.
    std::filesystem::rename(temp, path, code);
    if (code)
    {
        error = code.message();
        std::filesystem::remove(temp);
        return false;
    }
    return true;
}

// Writes a key and what lies below it to a .reg file. Both arguments are positional, so a path
// such as /tmp/out.reg is not mistaken for a switch.
int Export(std::span<const std::string> args, const Io& io)
{
    const auto options = ParseOptions(args, 2, io);
    if (!options)
    {
        return 2;
    }
    if (options->help)
    {
        PrintRegHelp(io.out);
        return 0;
    }
    const std::filesystem::path file = options->positional[1];
    std::string bytes;
    try
    {
        // The whole text is built in memory before the question and the write, so a key that
        // cannot be exported leaves an existing file as it was.
        bytes = winplatform::EncodeRegFileBytes(
            winplatform::ExportRegText(FromUtf8(options->positional[0]), options->view == KEY_WOW64_32KEY));
    }
    catch (const winplatform::RegFileError& error)
    {
        io.err << "ERROR: " << error.what() << '\n';
        return 1;
    }
    if (std::filesystem::exists(file) && !options->force &&
        !Confirm(io, "File " + file.string() + " already exists. Overwrite"))
    {
        io.out << "The operation was cancelled by the user.\n";
        return 1;
    }
    std::string error;
    if (!WriteFileAtomically(file, bytes, error))
    {
        io.err << "ERROR: cannot write " << file.string() << ": " << error << '\n';
        return 1;
    }
    io.out << kDone;
    return 0;
}

// Reads a .reg file: refused at once when its start is not a registry file's (a device or a binary
// file is never read whole), and when it is larger than any registry export.
std::optional<std::string> ReadRegFile(const std::filesystem::path& file, std::string& error)
{
    constexpr size_t kLargest = size_t(1) << 30;
    constexpr size_t kHead = 4096;
    // Opened without waiting (a named pipe with no writer would block the open) and refused
    // unless it is a regular file, before anything is read.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
    {
        error = std::strerror(errno);
        return std::nullopt;
    }
    struct stat status = {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
    {
        ::close(fd);
        error = S_ISDIR(status.st_mode) ? "it is a folder, not a registry file" : "not a regular file";
        return std::nullopt;
    }
    // Refuses by the reported size before reading; the loop below tests again, because the file
    // may grow in the meantime.
    if (static_cast<size_t>(status.st_size) > kLargest)
    {
        ::close(fd);
        error = "larger than 1 GiB; no registry file is that large";
        return std::nullopt;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // From here the stream owns the descriptor, and the early returns below close it through the
    // deleter.
    std::unique_ptr<FILE, int (*)(FILE*)> in(::fdopen(fd, "rb"), &std::fclose);
    if (!in)
    {
        // The message is taken before close, which may change errno. The descriptor is closed by
        // hand because fdopen did not take it over.
        error = std::strerror(errno);
        ::close(fd);
        return std::nullopt;
    }
    std::string bytes;
    char chunk[65536];
    for (size_t read; (read = std::fread(chunk, 1, sizeof chunk, in.get())) > 0;)
    {
        // True until 4096 bytes have arrived, so the header is tested once, in the round that
        // crosses that mark, even when reads come in small pieces.
        const bool headWasShort = bytes.size() < kHead;
        bytes.append(chunk, read);
        // Only the first 4096 bytes are decoded for the test. A shorter file never reaches it and
        // is judged when ImportRegText reads it.
        if (headWasShort && bytes.size() >= kHead &&
            !winplatform::StartsWithRegHeader(
                winplatform::DecodeRegFileBytes(std::string_view(bytes).substr(0, kHead))))
        {
            error = "not a registry file: the first line must be \"Windows Registry Editor Version 5.00\"";
            return std::nullopt;
        }
        if (bytes.size() > kLargest)
        {
            error = "larger than 1 GiB; no registry file is that large";
            return std::nullopt;
        }
    }
    // fread returns 0 both at the end of the file and on an error; without this test a partly read
    // file would be imported as if it were complete.
    if (std::ferror(in.get()))
    {
        error = std::strerror(errno);
        return std::nullopt;
    }
    return bytes;
}

// Reads the file completely, decodes it and applies it to the chosen view. A file that cannot be
// read is reported before the registry is touched.
int Import(std::span<const std::string> args, const Io& io)
{
    const auto options = ParseOptions(args, 1, io);
    if (!options)
    {
        return 2;
    }
    if (options->help)
    {
        PrintRegHelp(io.out);
        return 0;
    }
    const std::filesystem::path file = options->positional[0];
    std::string error;
    const std::optional<std::string> bytes = ReadRegFile(file, error);
    if (!bytes)
    {
        io.err << "ERROR: cannot import " << file.string() << ": " << error << '\n';
        return 1;
    }
    try
    {
        winplatform::ImportRegText(winplatform::DecodeRegFileBytes(*bytes), options->view == KEY_WOW64_32KEY);
    }
    catch (const winplatform::RegFileError& failure)
    {
        io.err << "ERROR: " << file.string() << ": " << failure.what() << '\n';
        return 1;
    }
    io.out << kDone;
    return 0;
}

}  // namespace

// Picks the operation by name in either case and hands it the remaining arguments. The exit code
// is the operation's own, or 2 when there is no such operation.
int RegCommand(std::span<const std::string> args, const Io& io)
{
    struct Operation
    {
        const char* name;
        CommandFunction run;
    };
    // The names are in capitals because the argument is raised by Upper before it is compared.
    static constexpr Operation kOperations[] = {
        {"QUERY", Query}, {"ADD", Add}, {"DELETE", Delete}, {"EXPORT", Export}, {"IMPORT", Import},
    };
    if (args.empty() || args[0] == "/?" || args[0] == "--help")
    {
        // Help that was asked for is normal output with code 0; a call without an operation is a
        // usage error, so the same text goes to the error stream with code 2.
        PrintRegHelp(args.empty() ? io.err : io.out);
        return args.empty() ? 2 : 0;
    }
    const std::string operation = Upper(args[0]);
    for (const Operation& candidate : kOperations)
    {
        if (operation == candidate.name)
        {
            return candidate.run(args.subspan(1), io);
        }
    }
    io.err << "ERROR: Invalid operation '" << args[0] << "'.\n";
    PrintRegHelp(io.err);
    return 2;
}

}  // namespace winmachine
