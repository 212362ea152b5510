#pragma once
// Real Windows Installer packages for tests, built at test time by Debian's wixl, msibuild and gcab
// from sources kept in the repository. This is the one way tests make packages.
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "testsupport/TempDir.h"

namespace testsupport
{

struct Package
{
    std::filesystem::path path;  // on the host
    std::u16string windowsPath;  // the same file as a program of the layer names it (Z:\...)
};

// The Windows path of a host path on the Z: drive.
std::u16string ZPath(const std::filesystem::path& hostPath);

class PackageBuilder
{
public:
    PackageBuilder();

    // A package from a WiX source file; File sources resolve against `sourceDir` (the .wxs file's
    // folder when empty). `defines` become wixl's -D name=value.
    Package FromWxs(const std::filesystem::path& wxs,
                    const std::vector<std::pair<std::string, std::string>>& defines = {},
                    const std::filesystem::path& sourceDir = {});
    // The same from WiX text; File sources resolve against `sourceDir`.
    Package FromWxsText(std::string_view wxs, const std::filesystem::path& sourceDir = {});
    // A package made only of the idt tables of a folder (every *.idt file), for tables that WiX
    // does not know, such as the maker's own.
    Package FromIdt(const std::filesystem::path& folder);
    // A copy of `base` with the idt tables of a folder, or single idt files, added or replaced.
    Package WithIdt(const Package& base, const std::vector<std::filesystem::path>& idtFiles);
    // A copy of `base` after running SQL statements on it.
    Package WithQueries(const Package& base, const std::vector<std::string>& queries);
    // A cabinet of the given files (stored under their file names).
    std::filesystem::path Cabinet(const std::vector<std::filesystem::path>& files,
                                  std::string_view name = "files.cab");
    // A copy of `base` carrying the cabinet as the stream `streamName` (an embedded cabinet "#name").
    Package WithCabinet(const Package& base, const std::filesystem::path& cabinet,
                        std::string_view streamName);
    // A transform that turns `base` into `changed`, made by the layer's MsiDatabaseGenerateTransformW,
    // with its summary information from MsiCreateTransformSummaryInfoW.
    Package Transform(const Package& base, const Package& changed, int errorConditions = 0,
                      int validation = 0);

    // A patch (.msp) that carries the transform from `base` to `changed` in the storage "RTM.1"
    // (and the empty "#RTM.1"), targets `base`'s product code and has the given patch code; the
    // embedded cabinets `changed` names and `base` lacks travel in the patch as its streams.
    Package Patch(const Package& base, const Package& changed, const std::u16string& patchCode);

    const std::filesystem::path& Folder() const { return m_dir.Path(); }

private:
    std::filesystem::path NextName(std::string_view stem, std::string_view extension);
    Package Copy(const Package& base);

    TempDir m_dir;
    int m_counter = 0;
};

// Runs a tool and waits; throws std::runtime_error with its output when it fails.
void RunTool(const std::vector<std::string>& argv, const std::filesystem::path& workingDir = {});

// Idt tables of a package with `features` features and `components` components spread over them
// (every feature gets components / features), written into `folder` for FromIdt.
void WriteLargePackageIdt(const std::filesystem::path& folder, int features, int components);

}  // namespace testsupport
