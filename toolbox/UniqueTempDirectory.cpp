#include "toolbox/UniqueTempDirectory.h"

#include <random>

#include "toolbox/ErrorReport.h"
#include "toolbox/FileOperations.h"
#include "toolbox/FormatWString.h"
#include "toolbox/Utilities.h"

namespace TavoToolbox
{

void CreateUniqueTempDirectory(const WCHAR* prefix, StrictPath& out)
{
    WCHAR buffer[MAX_PATH] = {};
    if (GetTempPathW(MAX_PATH, buffer) == 0)
    {
        RaiseLastWindowsError(u"GetTempPath");
        return;
    }
    const StrictPath temp(buffer, StrictPath::Directory);
    // The temporary folder itself may be missing on a fresh profile.
    CreateDirectoryRecurse(temp.GetString(), nullptr, nullptr);

    // A name from the system's random source: another user of the shared temporary folder cannot
    // guess it and put a folder or a link there first.
    std::random_device random;
    DWORD lastError = ERROR_ALREADY_EXISTS;
    for (int attempt = 0; attempt < kUniqueTempDirectoryTries; ++attempt)
    {
        const DWORD high = random();
        const DWORD low = random();
        std::u16string name;
        FormatWString(name, u"%s%08lx%08lx", prefix != nullptr ? prefix : u"", high, low);
        out = temp;
        out.Append(name.c_str(), StrictPath::Directory);
        // Created by this call or not at all: an existing folder of the name is never taken over.
        if (CreateDirectoryW(out.GetString(), nullptr))
        {
            return;
        }
        lastError = GetLastError();
        if (lastError != ERROR_ALREADY_EXISTS && lastError != ERROR_FILE_EXISTS)
        {
            break;
        }
    }
    RaiseWindowsError(lastError, u"CreateDirectory");
}

}  // namespace TavoToolbox
