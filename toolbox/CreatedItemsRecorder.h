#pragma once
// What a sequence of copies and folder creations made, so that it can be undone: the files a copy
// created and the folders a creation made, each in order. Destroyed without Commit, it deletes the
// files and then removes the folders, newest first. Only items that did not exist before are
// recorded, so undoing never touches what was there already.
#include <string>
#include <vector>

#include "toolbox/WinApi.h"

namespace TavoToolbox
{

class CreatedItemsRecorder
{
public:
    CreatedItemsRecorder() = default;
    ~CreatedItemsRecorder();
    CreatedItemsRecorder(const CreatedItemsRecorder&) = delete;
    CreatedItemsRecorder& operator=(const CreatedItemsRecorder&) = delete;

    void AddFile(const WCHAR* path);
    void AddFolder(const WCHAR* path);
    // Forgets everything recorded, so nothing is undone.
    void Commit();
    // Deletes the recorded files (in order), then removes the recorded folders (newest first);
    // failures are passed over, so a folder that is not empty stays.
    void Rollback() noexcept;

    const std::vector<std::u16string>& Files() const { return m_files; }
    const std::vector<std::u16string>& Folders() const { return m_folders; }

private:
    std::vector<std::u16string> m_files;
    std::vector<std::u16string> m_folders;
};

}  // namespace TavoToolbox
