#pragma once
// The maker's checksum tool (ztfciv.exe beside the module that carries the toolbox), started as a
// process to make, verify and update checksum lists.
#include "toolbox/StrictPath.h"
#include "toolbox/WinApi.h"

namespace TavoToolbox
{

class TavoChecksum
{
public:
    // The tool beside the module that carries the toolbox.
    TavoChecksum();
    // The tool at the given path.
    explicit TavoChecksum(const StrictPath& toolPath);

    // Makes a new list of every file below folder. The list at listPath is replaced only once the
    // new one has been made; raises on failure.
    void GenerateChecksumFile(const StrictPath& folder, const StrictPath& listPath);
    // True when the tool confirms the folder's files against the list.
    bool VerifyChecksum(const StrictPath& folder, const StrictPath& listPath);
    // True when the tool added or updated the entry of newFile in the list.
    bool UpdateChecksum(const StrictPath& newFile, const StrictPath& rootFolder, const StrictPath& listPath);

    const StrictPath& GetToolPath() const { return m_toolPath; }

private:
    void CheckTool() const;
    DWORD RunTool(std::u16string& commandLine, bool inheritHandles, const WCHAR* currentFolder,
                  bool hidden) const;

    StrictPath m_toolPath;
};

}  // namespace TavoToolbox
