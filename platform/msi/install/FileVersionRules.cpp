#include "msi/install/FileVersionRules.h"

namespace winplatform::msi
{

std::optional<FileVersion> ParseFileVersion(std::u16string_view text)
{
    FileVersion version = {};
    std::size_t part = 0;
    uint32_t value = 0;
    bool digits = false;
    for (const char16_t c : text)
    {
        if (c == u'.')
        {
            if (!digits || ++part >= version.size())
                return std::nullopt;
            digits = false;
            value = 0;
            continue;
        }
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + static_cast<uint32_t>(c - u'0');
        if (value > 0xFFFF)
            return std::nullopt;
        version[part] = static_cast<uint16_t>(value);
        digits = true;
    }
    if (!digits)
        return std::nullopt;
    return version;
}

bool ReplacesExistingFile(const ExistingFile& existing, const std::optional<FileVersion>& newVersion,
                          std::u16string_view mode)
{
    if (mode.empty())
        mode = u"omus";
    const auto has = [mode](char16_t letter)
    {
        for (const char16_t c : mode)
            if (c == letter || c == letter - u'a' + u'A')
                return true;
        return false;
    };
    if (has(u'a'))
        return true;
    const bool byVersion = has(u'o') || has(u'e') || has(u'd') || has(u'c');
    // 'p' alone lays down only what is missing; so does a mode without any file letter.
    if (!byVersion)
        return false;
    if (newVersion && existing.version)
    {
        if (has(u'd') && *existing.version != *newVersion)
            return true;
        if (has(u'e') && *existing.version <= *newVersion)
            return true;
        return has(u'o') && *existing.version < *newVersion;
    }
    // A versioned file replaces an unversioned one; an unversioned one never replaces a versioned.
    if (newVersion)
        return true;
    if (existing.version)
        return false;
    // Two unversioned files: the hash decides when the package has one, else the dates: a file
    // changed after it was created holds the user's data and stays.
    if (existing.hashDiffers)
        return *existing.hashDiffers;
    return !existing.modifiedAfterCreation;
}

}  // namespace winplatform::msi
