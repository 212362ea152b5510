/*
 * Adding only notes a path; the disk is touched in Rollback alone, which the destructor also runs,
 * so items stay only if Commit comes first.
 */
#include "toolbox/CreatedItemsRecorder.h"

namespace TavoToolbox
{

CreatedItemsRecorder::~CreatedItemsRecorder()
{
    Rollback();
}

void CreatedItemsRecorder::AddFile(const WCHAR* path)
{
    m_files.emplace_back(path);
}

void CreatedItemsRecorder::AddFolder(const WCHAR* path)
{
    m_folders.emplace_back(path);
}

void CreatedItemsRecorder::Commit()
{
    m_files.clear();
    m_folders.clear();
}

void CreatedItemsRecorder::Rollback() noexcept
{
    for (const std::u16string& file : m_files)
    {
        DeleteFileW(file.c_str());
    }
    m_files.clear();
    // A parent recorded before its child must go after it, since RemoveDirectoryW takes only empty
    // folders.
    for (auto folder = m_folders.rbegin(); folder != m_folders.rend(); ++folder)
    {
        RemoveDirectoryW(folder->c_str());
    }
    m_folders.clear();
}

}  // namespace TavoToolbox
