/*
 * Turns .reg text into registry changes and registry keys back into .reg text. On the way in, the
 * text is parsed completely into a list of operations, which is then replayed in file order inside
 * one store transaction. On the way out, a key is opened in the chosen view and named by its
 * physical path, and its tree is walked while the values of each key are appended to one string.
 * Values that the quoted or dword form cannot reproduce are written as hex, which the parser reads
 * back with the same type and bytes. Both directions report failure as RegFileError.
 */
#include "registry/RegFile.h"

#include <cstdio>
#include <memory>
#include <vector>

#include "kernel/NumberChars.h"
#include "kernel/Utf.h"
#include "registry/KeyHandles.h"
#include "registry/KeyTreeWalk.h"
#include "registry/RegistryStore.h"
#include "registry/RegistryView.h"
#include "registry/UniqueHkey.h"
#include "winreg.h"

namespace winplatform
{

namespace
{

// Parse compares the whole first line that is not blank with these two, while StartsWithRegHeader
// looks at the beginning of the text alone.
constexpr std::u16string_view kHeader5 = u"Windows Registry Editor Version 5.00";
constexpr std::u16string_view kHeader4 = u"REGEDIT4";

std::string Utf8(std::u16string_view text)
{
    return ToUtf8(text);
}

std::string Describe(LSTATUS status)
{
    switch (status)
    {
        case ERROR_FILE_NOT_FOUND:
            return "the key or value does not exist";
        case ERROR_ACCESS_DENIED:
            return "access is denied";
        case ERROR_BAD_PATHNAME:
            return "the key name is not valid";
        case ERROR_INVALID_PARAMETER:
            return "a name is too long (keys 255 characters, values 16,383) or the key would nest deeper "
                   "than 512 "
                   "levels";
        case ERROR_BADDB:
            return "the registry database is not a registry";
        case ERROR_REGISTRY_CORRUPT:
            return "the registry database is damaged";
        case ERROR_REGISTRY_IO_FAILED:
            return "the registry database cannot be read or written";
        case ERROR_KEY_DELETED:
            return "the key was deleted meanwhile";
        // A status without a sentence of its own is reported by its number, so the message still
        // tells failures apart.
        default:
            return "error " + std::to_string(status);
    }
}

using Key = winplatform::UniqueHkey;

std::u16string_view TrimLeft(std::u16string_view text)
{
    while (!text.empty() && (text.front() == u' ' || text.front() == u'\t'))
    {
        text.remove_prefix(1);
    }
    return text;
}

// The carriage return is removed here, because Parse splits at the line feed alone; files with
// CRLF and LF line ends therefore read alike.
std::u16string_view TrimRight(std::u16string_view text)
{
    while (!text.empty() && (text.back() == u' ' || text.back() == u'\t' || text.back() == u'\r'))
    {
        text.remove_suffix(1);
    }
    return text;
}

// One change asked for by the file. The line number is kept so that a failure in Apply can still
// name the place in the text. A value operation copies root, path and display from its key line,
// but Apply writes it through the handle that the preceding CreateKey opened and uses display for
// the error message.
struct Operation
{
    enum Kind
    {
        CreateKey,
        DeleteKey,
        SetValue,
        DeleteValue,
    } kind;
    size_t line;
    HKEY root;
    std::u16string path;  // below the root
    std::u16string display;
    std::u16string name;
    DWORD type = 0;
    std::string data;
};

// Does not return, so callers go on as if the checked condition held; ReadQuoted ends in such a
// call and has no value to return there.
[[noreturn]] void Bad(size_t line, const std::string& why)
{
    throw RegFileError("line " + std::to_string(line) + ": " + why);
}

// Reads a quoted text at the start of `text` ("...", with \\ and \" escapes); returns the rest.
std::u16string_view ReadQuoted(std::u16string_view text, std::u16string& out, size_t line)
{
    out.clear();
    // Index 0 is the opening quote, which the caller has already seen. A backslash makes the next
    // unit literal whatever it is, so "a\"b" gives a"b and the inner quote does not end the text.
    // A backslash in the last place has nothing to escape and is followed by the error below.
    for (size_t i = 1; i < text.size(); ++i)
    {
        if (text[i] == u'\\' && i + 1 < text.size())
        {
            out += text[++i];
        }
        else if (text[i] == u'"')
        {
            return text.substr(i + 1);
        }
        else
        {
            out += text[i];
        }
    }
    Bad(line, "a quoted text has no closing quote");
}

// Accepts between one and maxDigits digits. The callers pass 2 or 8, so the 64-bit sum cannot
// overflow. After a bad digit, value holds a partial result and must not be used unless true came
// back.
bool ParseHexNumber(std::u16string_view text, size_t maxDigits, uint64_t& value)
{
    if (text.empty() || text.size() > maxDigits)
    {
        return false;
    }
    value = 0;
    for (const char16_t c : text)
    {
        const int digit = numbers::HexDigitValue(c);
        if (digit < 0)
        {
            return false;
        }
        value = value * 16 + static_cast<uint64_t>(digit);
    }
    return true;
}

// Reads bytes of one or two digits separated by commas, with blanks allowed around each. "1, ff,"
// gives 01 FF. An empty item in the middle, as in "1,,2", is an error, while text that is blank as
// a whole is valid data of no bytes.
std::string ParseHexBytes(std::u16string_view text, size_t line)
{
    std::string bytes;
    size_t start = 0;
    text = TrimRight(TrimLeft(text));
    if (text.empty())
    {
        return bytes;
    }
    // start may equal the size, which is how the empty item after a last comma is reached. Without
    // such a comma start becomes size + 1 and the loop ends.
    while (start <= text.size())
    {
        size_t end = text.find(u',', start);
        if (end == std::u16string_view::npos)
        {
            end = text.size();
        }
        const std::u16string_view item = TrimRight(TrimLeft(text.substr(start, end - start)));
        uint64_t value = 0;
        if (!ParseHexNumber(item, 2, value))
        {
            if (item.empty() && end == text.size())
            {
                break;  // a trailing comma
            }
            Bad(line, "'" + Utf8(item) + "' is not a hex byte");
        }
        bytes += static_cast<char>(value);
        start = end + 1;
    }
    return bytes;
}

// Writes the low byte of each unit first: u"A" with a terminator gives 41 00 00 00. REG_SZ data
// asks for the terminator, and the encoding of a whole file does without it.
std::string Utf16Bytes(std::u16string_view text, bool terminate)
{
    std::string bytes;
    bytes.reserve(text.size() * 2 + 2);
    for (const char16_t c : text)
    {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    if (terminate)
    {
        bytes.append(2, '\0');
    }
    return bytes;
}

// Splits the text into lines, checks the header, then turns each key line or value line into one
// operation. Nothing in the registry is changed here, so an error on the last line has the same
// effect as one on the first.
std::vector<Operation> Parse(std::u16string_view text)
{
    std::vector<std::u16string_view> lines;
    // With <= an empty text still yields one blank line, and a text that ends in a line feed
    // yields a blank last line, which the main loop skips.
    for (size_t start = 0; start <= text.size();)
    {
        size_t end = text.find(u'\n', start);
        if (end == std::u16string_view::npos)
        {
            end = text.size();
        }
        lines.push_back(TrimRight(text.substr(start, end - start)));
        start = end + 1;
    }
    size_t i = 0;
    while (i < lines.size() && TrimLeft(lines[i]).empty())
    {
        ++i;
    }
    if (i == lines.size())
    {
        Bad(1, "the file is empty; a registry file starts with \"Windows Registry Editor Version 5.00\"");
    }
    if (TrimLeft(lines[i]) != kHeader5 && TrimLeft(lines[i]) != kHeader4)
    {
        Bad(i + 1, "not a registry file: the first line must be \"Windows Registry Editor Version 5.00\"");
    }
    std::vector<Operation> operations;
    // A [KEY] line sets inKey and a [-KEY] line clears it, so values after a deletion are refused.
    // The key is remembered by index, because operations grows and may move its elements.
    bool inKey = false;
    size_t keyIndex = 0;
    for (++i; i < lines.size(); ++i)
    {
        const size_t lineNumber = i + 1;
        std::u16string_view line = TrimLeft(lines[i]);
        if (line.empty() || line.front() == u';')
        {
            continue;
        }
        if (line.front() == u'[')
        {
            if (line.back() != u']')
            {
                Bad(lineNumber, "a key line is [KEY], found '" + Utf8(line) + "'");
            }
            // The line has at least two units here, since a lone [ does not end in ], so size - 2
            // cannot wrap. [-HKCU\A] becomes HKCU\A with remove set.
            std::u16string_view inner = line.substr(1, line.size() - 2);
            const bool remove = !inner.empty() && inner.front() == u'-';
            if (remove)
            {
                inner.remove_prefix(1);
            }
            Operation op{
                remove ? Operation::DeleteKey : Operation::CreateKey, lineNumber, nullptr, {}, {}, {}, 0, {}};
            std::u16string rootName;
            // A bare root may be named for creation, which merely opens it, but not for removal.
            // The path is tried with SplitKeyPath now, so that a malformed one is reported before
            // Apply changes anything.
            if (!SplitRootName(inner, op.root, rootName, op.path) || (remove && op.path.empty()) ||
                !registry::SplitKeyPath(op.path))
            {
                Bad(lineNumber,
                    "'" + Utf8(inner) + "' is not a key of this registry (HKEY_LOCAL_MACHINE\\...)");
            }
            op.display = std::u16string(inner);
            operations.push_back(std::move(op));
            keyIndex = operations.size() - 1;
            inKey = !remove;
            continue;
        }
        if (line.front() != u'"' && line.front() != u'@')
        {
            Bad(lineNumber, "expected [KEY] or \"NAME\"=DATA, found '" + Utf8(line) + "'");
        }
        if (!inKey)
        {
            Bad(lineNumber, "a value must follow the [KEY] it belongs to");
        }
        Operation op{Operation::SetValue,
                     lineNumber,
                     operations[keyIndex].root,
                     operations[keyIndex].path,
                     operations[keyIndex].display,
                     {},
                     0,
                     {}};
        std::u16string_view rest;
        // @ leaves op.name empty, and the empty name stands for the key's default value.
        // WriteValue uses the same rule the other way round.
        if (line.front() == u'@')
        {
            rest = line.substr(1);
        }
        else
        {
            rest = ReadQuoted(line, op.name, lineNumber);
        }
        rest = TrimLeft(rest);
        if (rest.empty() || rest.front() != u'=')
        {
            Bad(lineNumber, "expected = after the value name");
        }
        rest = TrimLeft(rest.substr(1));
        // A bare - deletes the value; "-" in quotes is ordinary text and takes the next branch.
        if (rest == u"-")
        {
            op.kind = Operation::DeleteValue;
        }
        else if (!rest.empty() && rest.front() == u'"')
        {
            std::u16string data;
            if (!TrimLeft(ReadQuoted(rest, data, lineNumber)).empty())
            {
                Bad(lineNumber, "unexpected text after the quoted value");
            }
            op.type = REG_SZ;
            // The quoted form carries no terminator, but the data gets one here; IsPlainText takes
            // it off again on export.
            op.data = Utf16Bytes(data, true);
        }
        else if (rest.substr(0, 6) == u"dword:")
        {
            uint64_t value = 0;
            if (!ParseHexNumber(rest.substr(6), 8, value))
            {
                Bad(lineNumber, "dword: takes up to eight hex digits, found '" + Utf8(rest.substr(6)) + "'");
            }
            op.type = REG_DWORD;
            // Lowest byte first: dword:1a is stored as 1A 00 00 00. Missing digits count as
            // leading zeros.
            op.data = std::string{static_cast<char>(value), static_cast<char>(value >> 8),
                                  static_cast<char>(value >> 16), static_cast<char>(value >> 24)};
        }
        else if (rest.substr(0, 3) == u"hex")
        {
            std::u16string_view after = rest.substr(3);
            op.type = REG_BINARY;
            if (!after.empty() && after.front() == u'(')
            {
                const size_t close = after.find(u')');
                uint64_t type = 0;
                // The text begins with ( here, so close is at least 1 and close - 1 cannot wrap.
                // Empty parentheses fail in ParseHexNumber, which wants at least one digit.
                if (close == std::u16string_view::npos ||
                    !ParseHexNumber(after.substr(1, close - 1), 8, type))
                {
                    Bad(lineNumber, "hex(TYPE): takes the type in hex");
                }
                // The number is taken as written, known type or not. The bytes are too: hex(1):
                // gives REG_SZ data without an added terminator.
                op.type = static_cast<DWORD>(type);
                after = after.substr(close + 1);
            }
            if (after.empty() || after.front() != u':')
            {
                Bad(lineNumber, "expected : after hex");
            }
            std::u16string bytes(after.substr(1));
            // Long data continues on the next lines after a backslash.
            while (!bytes.empty() && bytes.back() == u'\\' && i + 1 < lines.size())
            {
                // The backslash goes and the next line joins without its indent, so "01,\"
                // followed by "  02" reads as "01,02". Advancing i here keeps the main loop from
                // reading the joined line again as a line of its own.
                bytes.pop_back();
                bytes += TrimLeft(lines[++i]);
            }
            // lineNumber was taken before the lines were joined, so a bad byte in a continued line
            // is reported under the line where the value begins.
            op.data = ParseHexBytes(bytes, lineNumber);
        }
        else
        {
            Bad(lineNumber, "cannot read the value data '" + Utf8(rest) + "'");
        }
        operations.push_back(std::move(op));
    }
    return operations;
}

// Replays the operations in file order and stops at the first that fails. failure lies outside the
// callback so that its text is still there when the transaction has ended; if it is empty although
// status is not zero, no single operation was to blame and the message speaks of the registry as a
// whole.
void Apply(const std::vector<Operation>& operations, bool view32)
{
    const REGSAM view = view32 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY;
    registry::Store& store = registry::Store::Current();
    std::string failure;
    const LSTATUS status = store.InTransaction(
        [&]() -> LSTATUS
        {
            // Holds the key of the latest [KEY] line, which the value operations write through.
            // Parse puts a CreateKey before the first value and refuses values after a DeleteKey,
            // so current is set whenever a value operation needs it.
            std::unique_ptr<Key> current;
            for (const Operation& op : operations)
            {
                LSTATUS result = 0;
                switch (op.kind)
                {
                    case Operation::CreateKey:
                        current = std::make_unique<Key>();
                        result = RegCreateKeyExW(op.root, op.path.c_str(), 0, nullptr, 0,
                                                 KEY_ALL_ACCESS | view, nullptr, current->Out(), nullptr);
                        break;
                    case Operation::DeleteKey:
                    {
                        // Let go before the delete, because the tree to be removed may contain the
                        // key that is still open.
                        current.reset();
                        result = DeleteKeyTree(op.root, op.path, view32);
                        if (result == ERROR_FILE_NOT_FOUND)
                        {
                            result = 0;  // already gone
                        }
                        break;
                    }
                    case Operation::SetValue:
                        result = RegSetValueExW(current->Get(), op.name.c_str(), 0, op.type,
                                                reinterpret_cast<const BYTE*>(op.data.data()),
                                                static_cast<DWORD>(op.data.size()));
                        break;
                    case Operation::DeleteValue:
                        result = RegDeleteValueW(current->Get(), op.name.c_str());
                        // An absent value is what the line asks for, so it counts as done, like an
                        // absent key above.
                        if (result == ERROR_FILE_NOT_FOUND)
                        {
                            result = 0;
                        }
                        break;
                }
                if (result != 0)
                {
                    failure = "line " + std::to_string(op.line) + ": [" + Utf8(op.display) + "]" +
                              (op.kind == Operation::SetValue || op.kind == Operation::DeleteValue
                                   ? " \"" + Utf8(op.name) + "\""
                                   : std::string()) +
                              ": " + Describe(result);
                    return result;
                }
            }
            return 0;
        });
    if (status != 0)
    {
        throw RegFileError(failure.empty() ? "the registry cannot be changed: " + Describe(status)
                                           : failure + "; nothing was imported");
    }
}

// The reverse of ReadQuoted: C:\A becomes "C:\\A". Other units are copied as they are, line breaks
// included, and Parse could not read those inside quotes; that is why IsPlainText keeps such data
// out of this form.
std::u16string Quote(std::u16string_view text)
{
    std::u16string out = u"\"";
    for (const char16_t c : text)
    {
        if (c == u'\\' || c == u'"')
        {
            out += u'\\';
        }
        out += c;
    }
    out += u'"';
    return out;
}

// Text data that a quoted string gives back byte for byte: one terminator at the end and no
// other NUL, no line breaks.
bool IsPlainText(const std::string& data, std::u16string& text)
{
    // There must be one whole unit at least, for the terminator, and an odd number of bytes cannot
    // be made of UTF-16 units.
    if (data.size() < 2 || data.size() % 2 != 0)
    {
        return false;
    }
    text.clear();
    // Stops short of the last unit, which is tested as the terminator at the end. For 41 00 00 00
    // the loop reads one A; for 00 00 it reads nothing, and the value is the empty text.
    for (size_t i = 0; i + 2 < data.size(); i += 2)
    {
        const auto c = static_cast<char16_t>(static_cast<unsigned char>(data[i]) |
                                             (static_cast<unsigned char>(data[i + 1]) << 8));
        if (c == 0 || c == u'\r' || c == u'\n')
        {
            return false;
        }
        text += c;
    }
    return data[data.size() - 1] == 0 && data[data.size() - 2] == 0;
}

// Chooses the most readable form that Parse turns back into the same type and bytes. REG_SZ data
// that is not plain text falls through to hex(1):, a REG_DWORD that is not four bytes long to
// hex(4):, and REG_BINARY is written as hex: without a number.
void WriteValue(std::u16string& out, std::u16string_view name, DWORD type, const std::string& data)
{
    std::u16string line = name.empty() ? u"@" : Quote(name);
    line += u'=';
    std::u16string text;
    if (type == REG_SZ && IsPlainText(data, text))
    {
        out += line + Quote(text) + u"\r\n";
        return;
    }
    if (type == REG_DWORD && data.size() == 4)
    {
        char number[16];
        // Each byte is made unsigned before it is widened, so one of 0x80 or more does not spread
        // its sign over the others. 1A 00 00 00 prints as dword:0000001a.
        std::snprintf(number, sizeof number, "dword:%08x",
                      static_cast<unsigned>(
                          static_cast<unsigned char>(data[0]) | (static_cast<unsigned char>(data[1]) << 8) |
                          (static_cast<unsigned char>(data[2]) << 16) |
                          (static_cast<unsigned>(static_cast<unsigned char>(data[3])) << 24)));
        out += line + FromUtf8(number) + u"\r\n";
        return;
    }
    char prefix[24];
    if (type == REG_BINARY)
    {
        std::snprintf(prefix, sizeof prefix, "hex:");
    }
    else
    {
        std::snprintf(prefix, sizeof prefix, "hex(%x):", static_cast<unsigned>(type));
    }
    line += FromUtf8(prefix);
    for (size_t i = 0; i < data.size(); ++i)
    {
        char byte[4];
        std::snprintf(byte, sizeof byte, "%02x", static_cast<unsigned>(static_cast<unsigned char>(data[i])));
        line += FromUtf8(byte);
        if (i + 1 < data.size())
        {
            line += u',';
            // Breaks after a comma and goes on with two blanks, which Parse trims when it joins
            // the lines. The last byte gets neither comma nor break, so the data never ends in a
            // backslash. The name counts towards the length, so behind a long name the first break
            // may come after the first byte.
            if (line.size() > 76)
            {
                out += line + u"\\\r\n";
                line = u"  ";
            }
        }
    }
    out += line + u"\r\n";
}

void WriteKey(std::u16string& out, HKEY key, const std::u16string& display)
{
    out += u"[" + display + u"]\r\n";
    DWORD maxName = 0;
    DWORD maxData = 0;
    if (LSTATUS status = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                          &maxName, &maxData, nullptr, nullptr))
    {
        throw RegFileError("cannot read [" + Utf8(display) + "]: " + Describe(status));
    }
    // RegQueryInfoKeyW gives the longest name without its terminator, but RegEnumValueW wants room
    // for it, hence the 1. The buffers are sized once: a longer name or larger data that appears
    // during the loop makes RegEnumValueW answer ERROR_MORE_DATA, and the export ends with an
    // exception.
    std::u16string name(maxName + 1, u'\0');
    std::string data(maxData, '\0');
    for (DWORD index = 0;; ++index)
    {
        // RegEnumValueW replaces both sizes with those of the value it returns, so each pass has
        // to set them back to the full capacity.
        DWORD nameSize = maxName + 1;
        DWORD dataSize = maxData;
        DWORD type = 0;
        const LSTATUS status = RegEnumValueW(key, index, name.data(), &nameSize, nullptr, &type,
                                             reinterpret_cast<BYTE*>(data.data()), &dataSize);
        if (status == ERROR_NO_MORE_ITEMS)
        {
            break;
        }
        if (status != 0)
        {
            throw RegFileError("cannot read the values of [" + Utf8(display) + "]: " + Describe(status));
        }
        // The buffers still hold the tail of longer values read earlier, so name and data are cut
        // to the sizes just returned.
        WriteValue(out, std::u16string_view(name.data(), nameSize), type, data.substr(0, dataSize));
    }
    out += u"\r\n";
}

// The callback answers true each time, so a false result from the walk means that failure has been
// filled in.
void WriteTree(std::u16string& out, HKEY key, const std::u16string& display)
{
    KeyWalkFailure failure;
    const bool whole = WalkKeyTree(
        key, display,
        [&](HKEY each, const std::u16string& eachDisplay)
        {
            WriteKey(out, each, eachDisplay);
            return true;
        },
        failure);
    if (!whole)
    {
        throw RegFileError(std::string("cannot ") + failure.doing + " [" + Utf8(failure.display) +
                           "]: " + Describe(failure.status));
    }
}

}  // namespace

bool SplitRootName(std::u16string_view path, HKEY& root, std::u16string& rootName, std::u16string& rest)
{
    const size_t slash = path.find(u'\\');
    // Without a backslash slash is npos and head is the whole path: HKCU alone is a root with an
    // empty rest, and HKCU\A\B leaves A\B. For an unknown root the three outputs are not touched.
    const std::u16string_view head = path.substr(0, slash);
    struct Root
    {
        std::u16string_view shortName;
        std::u16string_view longName;
        HKEY key;
    };
    const Root roots[] = {
        {u"HKLM", u"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
        {u"HKCU", u"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
        {u"HKCR", u"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},
        {u"HKU", u"HKEY_USERS", HKEY_USERS},
        {u"HKCC", u"HKEY_CURRENT_CONFIG", HKEY_CURRENT_CONFIG},
    };
    for (const Root& candidate : roots)
    {
        if (registry::NamesEqual(head, candidate.shortName) || registry::NamesEqual(head, candidate.longName))
        {
            root = candidate.key;
            rootName = candidate.longName;
            rest = slash == std::u16string_view::npos ? std::u16string()
                                                      : std::u16string(path.substr(slash + 1));
            return true;
        }
    }
    return false;
}

std::u16string DecodeRegFileBytes(std::string_view bytes)
{
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE)
    {
        std::u16string text;
        text.reserve(bytes.size() / 2);
        // Testing i + 1 keeps each pair inside the bytes; an odd byte at the end is dropped.
        for (size_t i = 2; i + 1 < bytes.size(); i += 2)
        {
            text += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                          (static_cast<unsigned char>(bytes[i + 1]) << 8));
        }
        return text;
    }
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF")
    {
        return FromUtf8(bytes.substr(3));
    }
    // The test below takes U+FFFD in the result as the mark of bytes that do not decode. If the
    // file itself contains that character, encoded as EF BF BD, the mark proves nothing and the
    // text is kept as UTF-8.
    std::u16string utf8 = FromUtf8(bytes);
    if (utf8.find(u'\uFFFD') == std::u16string::npos || bytes.find("\xEF\xBF\xBD") != std::string_view::npos)
    {
        return utf8;
    }
    // Not UTF-8: an ANSI file of the Western code page.
    static constexpr char16_t k1252[32] = {0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                           0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x8D,   0x017D, 0x8F,
                                           0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                           0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};
    std::u16string text;
    text.reserve(bytes.size());
    for (const char c : bytes)
    {
        const auto b = static_cast<unsigned char>(c);
        // The table covers 0x80 to 0x9F, where Windows-1252 departs from Latin-1; other bytes are
        // their own code points. Byte 0x80 becomes 0x20AC, and 0xE9 stays 0xE9.
        text += b >= 0x80 && b < 0xA0 ? k1252[b - 0x80] : static_cast<char16_t>(b);
    }
    return text;
}

std::string EncodeRegFileBytes(std::u16string_view text)
{
    return "\xFF\xFE" + Utf16Bytes(text, false);
}

bool StartsWithRegHeader(std::u16string_view text)
{
    while (!text.empty() &&
           (text.front() == u' ' || text.front() == u'\t' || text.front() == u'\r' || text.front() == u'\n'))
    {
        text.remove_prefix(1);
    }
    return text.starts_with(kHeader5) || text.starts_with(kHeader4);
}

LSTATUS DeleteKeyTree(HKEY root, std::u16string_view path, bool view32)
{
    // A backslash at the end would leave an empty leaf, and RegDeleteTreeW takes an empty name to
    // mean the key behind the handle, here the parent.
    while (!path.empty() && path.back() == u'\\')
    {
        path.remove_suffix(1);
    }
    if (path.empty())
    {
        return ERROR_ACCESS_DENIED;  // a root itself
    }
    // A\B\C gives the parent A\B and the leaf C. A path of one name has an empty parent, which
    // opens the root itself in the chosen view.
    const size_t slash = path.rfind(u'\\');
    const std::u16string parentPath(slash == std::u16string_view::npos ? std::u16string_view()
                                                                       : path.substr(0, slash));
    const std::u16string leaf(slash == std::u16string_view::npos ? path : path.substr(slash + 1));
    // The parent is opened in the view; the delete below it inherits that view.
    Key parent;
    // The parent handle needs no right to delete, since RegDeleteTreeW opens the leaf with the
    // rights it requires.
    if (LSTATUS status = RegOpenKeyExW(root, parentPath.c_str(), 0,
                                       KEY_ENUMERATE_SUB_KEYS | (view32 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY),
                                       parent.Out()))
    {
        return status;
    }
    return RegDeleteTreeW(parent.Get(), leaf.c_str());
}

void ImportRegText(std::u16string_view text, bool view32)
{
    Apply(Parse(text), view32);
}

std::u16string ExportRegText(std::u16string_view keyPath, bool view32)
{
    HKEY root = nullptr;
    std::u16string rootName;
    std::u16string rest;
    if (!SplitRootName(keyPath, root, rootName, rest))
    {
        throw RegFileError("'" + Utf8(keyPath) +
                           "' does not start with a root such as HKLM or HKEY_CURRENT_USER");
    }
    Key key;
    if (LSTATUS status = RegOpenKeyExW(root, rest.c_str(), 0,
                                       KEY_READ | (view32 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY), key.Out()))
    {
        throw RegFileError("cannot open " + Utf8(keyPath) + ": " + Describe(status));
    }
    // The key's name is its real place written below the root the caller named.
    LSTATUS status = 0;
    const auto rootKey = registry::LookupKey(root, status);
    const auto openKey = registry::LookupKey(key.Get(), status);
    std::vector<std::u16string> rootPath;
    std::vector<std::u16string> keyPathNames;
    if (!rootKey || !openKey || (status = registry::KeyPhysicalPath(*rootKey, rootPath)) ||
        (status = registry::KeyPhysicalPath(*openKey, keyPathNames)))
    {
        throw RegFileError("cannot read " + Utf8(keyPath) + ": " + Describe(status));
    }
    std::u16string display = rootName;
    // Leaves out the names that the root itself stands for, because rootName already covers them.
    // With rootPath [A] and keyPathNames [A, B, C] the heading becomes rootName\B\C.
    for (size_t i = rootPath.size(); i < keyPathNames.size(); ++i)
    {
        display += u"\\" + keyPathNames[i];
    }
    std::u16string out(kHeader5);
    out += u"\r\n\r\n";
    WriteTree(out, key.Get(), display);
    return out;
}

}  // namespace winplatform
