/*
 * Keeps the file's whole state in the inherited path: GetPath creates the file while that path is
 * empty, and the destructor deletes whatever it names. CopyFrom calls GetPath first, so it can be
 * the call that creates the file.
 */
#include "toolbox/TempFile.h"

#include "toolbox/ErrorReport.h"
#include "toolbox/RetryingFilePrimitives.h"

namespace TavoToolbox
{

TempFile::~TempFile()
{
    if (!IsEmpty())
    {
        DeleteFileW(GetString());
        Clear();
    }
}

const StrictPath& TempFile::GetPath()
{
    if (IsEmpty())
    {
        WCHAR folder[MAX_PATH] = {};
        if (GetTempPathW(MAX_PATH, folder) == 0)
        {
            RaiseLastWindowsError(u"GetTempPath");
            return *this;
        }
        WCHAR name[MAX_PATH] = {};
        // The zero makes Windows choose the number and create the file, which reserves the name.
        if (GetTempFileNameW(folder, u"zti", 0, name) == 0)
        {
            RaiseLastWindowsError(u"GetTempFileName");
            return *this;
        }
        Assign(name, 0);
    }
    return *this;
}

void TempFile::CopyFrom(const StrictPath& source)
{
    const StrictPath& target = GetPath();
    if (!TavoCopyFile(source.GetString(), target.GetString(), false))
    {
        RaiseLastWindowsError(u"TavoCopyFile");
        return;
    }
    // A read-only attribute would make the destructor's DeleteFileW fail.
    SetFileAttributesW(target.GetString(), FILE_ATTRIBUTE_NORMAL);
}

}  // namespace TavoToolbox
