#pragma once
// Windows Installer's file versioning rules: whether a file of the package replaces the file that
// is already at its place, by versions, hashes, dates and the REINSTALLMODE letters.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace winplatform::msi
{

using FileVersion = std::array<uint16_t, 4>;

// "1.2.3.4" (missing parts are 0); nullopt for a text that is no version (a language list, a
// companion file's key, nothing).
std::optional<FileVersion> ParseFileVersion(std::u16string_view text);

struct ExistingFile
{
    std::optional<FileVersion> version;  // from its version resource
    bool modifiedAfterCreation = false;  // changed since it was laid down: the user's data
    std::optional<bool> hashDiffers;     // against the package's MsiFileHash row, when it has one
};

// True when the package's file (with `newVersion`, nullopt for an unversioned file) replaces the
// existing one under the REINSTALLMODE letters `mode` ("omus" when none is given).
bool ReplacesExistingFile(const ExistingFile& existing, const std::optional<FileVersion>& newVersion,
                          std::u16string_view mode);

}  // namespace winplatform::msi
