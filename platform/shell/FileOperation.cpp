// SHFileOperationW: recursive deletion through the layer's own file functions, so read-only
// attributes are cleared as the shell clears them and open files are refused as Windows refuses.
#include <string>
#include <vector>

#include "errhandlingapi.h"
#include "fileapi.h"
#include "shellapi.h"
#include "winerror.h"

namespace
{

// 0 or the error of the first entry that could not go.
DWORD DeleteTree(const std::u16string& path, bool recurse)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
    {
        return GetLastError();
    }
    if (attributes & FILE_ATTRIBUTE_READONLY)
    {
        SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY & ~FILE_ATTRIBUTE_DIRECTORY);
    }
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
    {
        return DeleteFileW(path.c_str()) ? ERROR_SUCCESS : GetLastError();
    }
    // A link to a folder goes as itself: entering it would empty the folder it leads to.
    if (recurse && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
    {
        std::vector<std::u16string> children;
        WIN32_FIND_DATAW data;
        HANDLE find = FindFirstFileW((path + u"\\*").c_str(), &data);
        if (find != INVALID_HANDLE_VALUE)
        {
            do
            {
                const std::u16string name = data.cFileName;
                if (name != u"." && name != u"..")
                {
                    children.push_back(path + u"\\" + name);
                }
            } while (FindNextFileW(find, &data));
            FindClose(find);
        }
        for (const std::u16string& child : children)
        {
            if (const DWORD error = DeleteTree(child, true))
            {
                return error;
            }
        }
    }
    return RemoveDirectoryW(path.c_str()) ? ERROR_SUCCESS : GetLastError();
}

// The entries one source names: itself, or what its wildcard matches.
std::vector<std::u16string> Expand(const std::u16string& source, bool filesOnly, DWORD& error)
{
    std::vector<std::u16string> out;
    const size_t slash = source.find_last_of(u"\\/");
    const std::u16string name = slash == std::u16string::npos ? source : source.substr(slash + 1);
    if (name.find_first_of(u"*?") == std::u16string::npos)
    {
        out.push_back(source);
        return out;
    }
    const std::u16string folder =
        slash == std::u16string::npos ? std::u16string() : source.substr(0, slash + 1);
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(source.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
    {
        const DWORD e = GetLastError();
        error = e == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : e;  // a pattern matching nothing deletes nothing
        return out;
    }
    do
    {
        const std::u16string found = data.cFileName;
        if (found == u"." || found == u".." ||
            (filesOnly && (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)))
        {
            continue;
        }
        out.push_back(folder + found);
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return out;
}

}  // namespace

int WINAPI SHFileOperationW(LPSHFILEOPSTRUCTW lpFileOp)
{
    if (!lpFileOp || !lpFileOp->pFrom)
    {
        return ERROR_INVALID_PARAMETER;
    }
    lpFileOp->fAnyOperationsAborted = FALSE;
    if (lpFileOp->wFunc != FO_DELETE)
    {
        return ERROR_CALL_NOT_IMPLEMENTED;
    }
    const bool recurse = !(lpFileOp->fFlags & FOF_NORECURSION);
    const bool filesOnly = (lpFileOp->fFlags & FOF_FILESONLY) != 0;
    for (PCWSTR p = lpFileOp->pFrom; *p; p += std::char_traits<char16_t>::length(p) + 1)
    {
        DWORD error = ERROR_SUCCESS;
        for (const std::u16string& entry : Expand(p, filesOnly, error))
        {
            if (const DWORD e = DeleteTree(entry, recurse))
            {
                return static_cast<int>(e);
            }
        }
        if (error)
        {
            return static_cast<int>(error);
        }
    }
    return 0;
}
