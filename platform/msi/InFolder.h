#pragma once
// libmsi reads and writes the streams of a table it imports or exports relative to the current
// folder; msi.dll's callers name the folder instead.
#include <filesystem>
#include <functional>

namespace winplatform::msi
{

// Runs `work` on a thread of its own whose current folder is `folder`, leaving the process's as
// it is; does not run it when the thread cannot enter the folder.
void RunInFolder(const std::filesystem::path& folder, const std::function<void()>& work);

}  // namespace winplatform::msi
