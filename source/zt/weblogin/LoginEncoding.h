#pragma once
// The texts of the login exchange: base64 both ways, the parameters the server hands out and the
// user name as it goes into a URL.
#include <cstdint>
#include <string>
#include <string_view>

namespace zt::curlutils
{

// Standard alphabet, groups of four with '=' padding; false unless the whole text decodes.
bool DecodeBase64(std::string_view text, std::string& bytes);
// The URL-safe alphabet ('-' and '_') with '=' padding.
std::string EncodeBase64Url(std::string_view bytes);
// Bytes other than letters, digits and "-._~" as %XX.
std::string EscapeQueryValue(std::string_view text);

struct LoginParameters
{
    int64_t group = -1;  // -1 when absent or not a number
    std::string salt;
    std::string serverValue;
    std::string session;
    bool saltValid = false;
    bool serverValueValid = false;
    bool sessionPresent = false;

    bool Complete() const;  // a group below 5 and every other value present and well formed
};

// "N=<group>,s=<base64>,B=<base64>,ss=<text>" in any order; other keys are ignored.
LoginParameters ParseLoginParameters(std::string_view text);

}  // namespace zt::curlutils
