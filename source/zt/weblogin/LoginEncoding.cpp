/*
 * Turns the texts of the login exchange into bytes and back. ParseLoginParameters walks the
 * comma-separated pairs once, passes the base64 values to DecodeBase64 and records beside each
 * whether it could be used; Complete then gives one verdict, which a caller needs before it uses a
 * field. The two encoders work the other way, for values bound for a form or a URL. Malformed text
 * is reported by a false result or a flag, and nothing is kept between calls.
 */
#include "LoginEncoding.h"

#include "SrpGroups.h"

namespace zt::curlutils
{

namespace
{

constexpr char kStandard[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kUrlSafe[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// A character's position in the alphabet is its six-bit value. Everything else gives -1, '='
// included, which is how misplaced padding is caught.
int Sextet(char c)
{
    for (int i = 0; i < 64; ++i)
    {
        if (kStandard[i] == c)
        {
            return i;
        }
    }
    return -1;
}

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

}  // namespace

bool DecodeBase64(std::string_view text, std::string& bytes)
{
    bytes.clear();
    // An empty text passes this test and decodes to no bytes, so a caller that needs a value must
    // test for empty itself.
    if (text.size() % 4 != 0)
    {
        return false;
    }
    for (size_t group = 0; group < text.size(); group += 4)
    {
        const bool last = group + 4 == text.size();
        // Padding is recognised only in the last group, and a third-place '=' only when the fourth
        // is one too. "AA==" gives 2 and "YWI=" gives 1; "Y=I=" also gives 1 and then fails on its
        // inner '='.
        const size_t padding =
            last ? (text[group + 3] == '=') + (text[group + 2] == '=' && text[group + 3] == '=') : 0;
        uint32_t bits = 0;
        for (size_t i = 0; i < 4; ++i)
        {
            const int value = i >= 4 - padding ? 0 : Sextet(text[group + i]);
            if (value < 0)
            {
                return false;
            }
            bits = (bits << 6) | static_cast<uint32_t>(value);
        }
        // The casts keep the low eight bits. "YWI=" collects 0x616200 and yields 0x61 and 0x62,
        // its third byte being dropped as padding.
        bytes.push_back(static_cast<char>(bits >> 16));
        if (padding < 2)
        {
            bytes.push_back(static_cast<char>(bits >> 8));
        }
        if (padding < 1)
        {
            bytes.push_back(static_cast<char>(bits));
        }
    }
    return true;
}

std::string EncodeBase64Url(std::string_view bytes)
{
    std::string text;
    for (size_t i = 0; i < bytes.size(); i += 3)
    {
        const size_t count = std::min<size_t>(3, bytes.size() - i);
        uint32_t bits = 0;
        for (size_t j = 0; j < 3; ++j)
        {
            bits = (bits << 8) | (j < count ? static_cast<unsigned char>(bytes[i + j]) : 0u);
        }
        for (size_t j = 0; j < 4; ++j)
        {
            // A group of count bytes fills count + 1 characters. The single byte 'a' gives
            // 0x610000, so "YQ" and two '='.
            text.push_back(j <= count ? kUrlSafe[(bits >> (18 - 6 * j)) & 63] : '=');
        }
    }
    return text;
}

std::string EscapeQueryValue(std::string_view text)
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::string escaped;
    for (const char c : text)
    {
        // Bytes above 127 can be negative as char, and their shifted value would then index
        // outside kDigits.
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
            c == '-' || c == '.' || c == '_' || c == '~')
        {
            escaped.push_back(c);
        }
        else
        {
            escaped.push_back('%');
            escaped.push_back(kDigits[byte >> 4]);
            escaped.push_back(kDigits[byte & 15]);
        }
    }
    return escaped;
}

bool LoginParameters::Complete() const
{
    // A group that passes has an entry in FindSrpGroup. An empty session passes, since only the
    // presence of its key is recorded.
    return group >= 0 && static_cast<size_t>(group) < kSrpGroupCount && saltValid && serverValueValid &&
           sessionPresent;
}

LoginParameters ParseLoginParameters(std::string_view text)
{
    LoginParameters parameters;
    size_t at = 0;
    while (at < text.size() && IsSpace(text[at]))
    {
        ++at;
    }
    while (at < text.size())
    {
        // The first '=' ends the key and later ones belong to the value, so base64 padding and
        // "ss=abc=d" survive.
        const size_t equals = text.find('=', at);
        if (equals == std::string_view::npos)
        {
            break;
        }
        const std::string_view key = text.substr(at, equals - at);
        const size_t comma = text.find(',', equals + 1);
        const size_t end = comma == std::string_view::npos ? text.size() : comma;
        const std::string_view value = text.substr(equals + 1, end - equals - 1);
        if (key == "N")
        {
            int64_t number = value.empty() ? -1 : 0;
            for (const char c : value)
            {
                // Testing the size before each further digit keeps number far from overflow: a
                // long row of nines is given up at its eighth digit.
                if (c < '0' || c > '9' || number > 1'000'000)
                {
                    number = -1;
                    break;
                }
                number = number * 10 + (c - '0');
            }
            parameters.group = number;
        }
        else if (key == "s")
        {
            // After a failed decode the salt may hold the bytes decoded so far; only the flag
            // tells whether it counts.
            parameters.saltValid = !value.empty() && DecodeBase64(value, parameters.salt);
        }
        else if (key == "B")
        {
            parameters.serverValueValid = !value.empty() && DecodeBase64(value, parameters.serverValue);
        }
        else if (key == "ss")
        {
            parameters.session = std::string(value);
            parameters.sessionPresent = true;
        }
        if (comma == std::string_view::npos)
        {
            break;
        }
        at = comma + 1;
    }
    return parameters;
}

}  // namespace zt::curlutils
