/*
 * Reads the file version of the system folder's comctl32.dll once and answers whether it is 4.71
 * or later; both public functions go through that same read.
 */
#include "wizard/CommonControlsVersion.h"

#include <mutex>
#include <string>

#include "toolbox/Version.h"

namespace
{

struct Version
{
    WORD major = 0;
    WORD minor = 0;
};

std::once_flag g_read;
Version g_version;

void Read()
{
    std::call_once(g_read,
                   []
                   {
                       WCHAR folder[MAX_PATH] = {};
                       const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
                       DWORD most = 0;
                       DWORD least = 0;
                       // When the folder or the version cannot be read, 0.0 stays, which counts as
                       // old.
                       if (length > 0 && length < MAX_PATH &&
                           TavoToolbox::GetFileVersionParts(
                               (std::u16string(folder) + u"\\comctl32.dll").c_str(), most, least))
                       {
                           g_version = {HIWORD(most), LOWORD(most)};
                       }
                   });
}

}  // namespace

bool CommonControlsTakeThirtyTwoBitRanges()
{
    Read();
    return g_version.major > 4 || (g_version.major == 4 && g_version.minor >= 71);
}

void SetCommonControlsVersion(WORD major, WORD minor)
{
    // Uses up the one-time read first, so a later query cannot overwrite the version set here.
    Read();
    g_version = {major, minor};
}
