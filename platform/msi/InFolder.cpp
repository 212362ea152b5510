#include "msi/InFolder.h"

#include <sched.h>
#include <unistd.h>

#include <thread>

namespace winplatform::msi
{

void RunInFolder(const std::filesystem::path& folder, const std::function<void()>& work)
{
    std::thread thread(
        [&]
        {
            // Unshared, the folder this thread enters is its own; the process keeps its own.
            if (::unshare(CLONE_FS) != 0 || ::chdir(folder.c_str()) != 0)
            {
                return;
            }
            work();
        });
    thread.join();
}

}  // namespace winplatform::msi
