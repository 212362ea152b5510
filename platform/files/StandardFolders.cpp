/*
 * Maps each standard Windows folder to its absolute path on drive C: and creates the usual folder
 * tree on the host. Paths are composed from fixed text, the current machine's bitness and its user
 * name; composing one neither touches the disk nor proves that the folder exists. The per-process
 * lookups go through the same mapping and pick its 32-bit variants. Tree creation takes the mapped
 * paths too, turns them into host paths below the root of drive C: and makes whatever is missing,
 * so a path changed in the mapping moves the folder created as well.
 */
#include "files/StandardFolders.h"

#include <filesystem>
#include <mutex>
#include <system_error>

#include "files/PathResolve.h"
#include "kernel/Utf.h"
#include "machine/Machine.h"

namespace winplatform
{

namespace
{

// Built anew on each call, so the result follows the current machine and its user name.
std::u16string UserProfile()
{
    return u"C:\\Users\\" + Machine::Current().UserName();
}

}  // namespace

std::u16string StandardFolderPath(StandardFolder folder)
{
    // On a 32-bit machine the three folders that depend on this share the path of their plain
    // counterparts: SysWow64 gives C:\Windows\System32 there, and C:\Windows\SysWOW64 on a 64-bit
    // one.
    const bool is64 = Machine::Current().Is64Bit();
    switch (folder)
    {
        case StandardFolder::Windows:
            return u"C:\\Windows";
        case StandardFolder::System32:
            // The machine's own folder, whatever the bitness of the caller; SystemFolderForProcess
            // gives the one meant for the process.
            return u"C:\\Windows\\System32";
        case StandardFolder::SysWow64:
            return is64 ? u"C:\\Windows\\SysWOW64" : u"C:\\Windows\\System32";
        case StandardFolder::Fonts:
            return u"C:\\Windows\\Fonts";
        case StandardFolder::WindowsTemp:
            return u"C:\\Windows\\Temp";
        case StandardFolder::ProgramFiles:
            return u"C:\\Program Files";
        case StandardFolder::ProgramFilesX86:
            return is64 ? u"C:\\Program Files (x86)" : u"C:\\Program Files";
        case StandardFolder::CommonFiles:
            return u"C:\\Program Files\\Common Files";
        case StandardFolder::CommonFilesX86:
            return is64 ? u"C:\\Program Files (x86)\\Common Files" : u"C:\\Program Files\\Common Files";
        case StandardFolder::ProgramData:
            return u"C:\\ProgramData";
        case StandardFolder::CommonStartMenu:
            return u"C:\\ProgramData\\Microsoft\\Windows\\Start Menu";
        case StandardFolder::CommonPrograms:
            return u"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs";
        case StandardFolder::CommonStartup:
            return u"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Startup";
        case StandardFolder::CommonAdminTools:
            return u"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Administrative Tools";
        case StandardFolder::Public:
            return u"C:\\Users\\Public";
        case StandardFolder::CommonDesktop:
            return u"C:\\Users\\Public\\Desktop";
        case StandardFolder::CommonDocuments:
            return u"C:\\Users\\Public\\Documents";
        case StandardFolder::Profile:
            return UserProfile();
        case StandardFolder::RoamingAppData:
            return UserProfile() + u"\\AppData\\Roaming";
        case StandardFolder::LocalAppData:
            return UserProfile() + u"\\AppData\\Local";
        case StandardFolder::Temp:
            return UserProfile() + u"\\AppData\\Local\\Temp";
        case StandardFolder::Desktop:
            return UserProfile() + u"\\Desktop";
        case StandardFolder::Documents:
            return UserProfile() + u"\\Documents";
        case StandardFolder::Favorites:
            return UserProfile() + u"\\Favorites";
        case StandardFolder::StartMenu:
            return UserProfile() + u"\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu";
        case StandardFolder::Programs:
            return UserProfile() + u"\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs";
        case StandardFolder::Startup:
            return UserProfile() + u"\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Startup";
        case StandardFolder::SendTo:
            return UserProfile() + u"\\AppData\\Roaming\\Microsoft\\Windows\\SendTo";
        case StandardFolder::Recent:
            return UserProfile() + u"\\AppData\\Roaming\\Microsoft\\Windows\\Recent";
        case StandardFolder::Templates:
            return UserProfile() + u"\\AppData\\Roaming\\Microsoft\\Windows\\Templates";
        case StandardFolder::AdminTools:
            return UserProfile() +
                   u"\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Administrative Tools";
        case StandardFolder::Pictures:
            return UserProfile() + u"\\Pictures";
        case StandardFolder::Music:
            return UserProfile() + u"\\Music";
        case StandardFolder::Videos:
            return UserProfile() + u"\\Videos";
        case StandardFolder::InternetCache:
            return UserProfile() + u"\\AppData\\Local\\Microsoft\\Windows\\INetCache";
        case StandardFolder::Cookies:
            return UserProfile() + u"\\AppData\\Local\\Microsoft\\Windows\\INetCookies";
        case StandardFolder::History:
            return UserProfile() + u"\\AppData\\Local\\Microsoft\\Windows\\History";
    }
    // Reached only by a value without a case above. The result is then empty, which
    // EnsureStandardTree could not cut a drive prefix from.
    return {};
}

// Processes are treated as 32-bit: SysWOW64 on a 64-bit machine, System32 on a 32-bit one, where
// the mapping folds the two together.
std::u16string SystemFolderForProcess()
{
    return StandardFolderPath(StandardFolder::SysWow64);
}

std::u16string ProgramFilesForProcess()
{
    return StandardFolderPath(StandardFolder::ProgramFilesX86);
}

std::u16string CommonFilesForProcess()
{
    return StandardFolderPath(StandardFolder::CommonFilesX86);
}

void EnsureStandardTree()
{
    // Guards `done` and is held while the folders are made, so a second caller for the same root
    // returns only after the first has finished.
    static std::mutex mutex;
    // Only the latest root is kept. Going from machine A to B and back to A runs the creation
    // again, which leaves existing folders as they are.
    static std::filesystem::path done;
    const std::filesystem::path machineRoot = Machine::Current().Root();
    std::lock_guard<std::mutex> lock(mutex);
    if (done == machineRoot)
    {
        return;
    }
    done = machineRoot;
    const std::filesystem::path driveRoot = DriveHostRoot(u'C');
    // With an empty root the joined paths below would be relative and land in the working
    // directory.
    if (driveRoot.empty())
    {
        return;
    }
    // Parents are left out because create_directories makes them: Temp brings the profile and
    // AppData\Local, CommonFiles brings Program Files. On a 32-bit machine some entries name the
    // same folder twice, which does no harm.
    static constexpr StandardFolder kTree[] = {
        StandardFolder::System32,      StandardFolder::SysWow64,
        StandardFolder::Fonts,         StandardFolder::WindowsTemp,
        StandardFolder::CommonFiles,   StandardFolder::CommonFilesX86,
        StandardFolder::CommonStartup, StandardFolder::CommonAdminTools,
        StandardFolder::CommonDesktop, StandardFolder::CommonDocuments,
        StandardFolder::Temp,          StandardFolder::Desktop,
        StandardFolder::Documents,     StandardFolder::Favorites,
        StandardFolder::Startup,       StandardFolder::SendTo,
        StandardFolder::Recent,        StandardFolder::Templates,
        StandardFolder::AdminTools,    StandardFolder::Pictures,
        StandardFolder::Music,         StandardFolder::Videos,
        StandardFolder::InternetCache, StandardFolder::Cookies,
        StandardFolder::History,
    };
    for (const StandardFolder folder : kTree)
    {
        // "C:\x\y" -> <drive root>/x/y; the tree's names are plain, so no lookup is needed.
        std::u16string windowsPath = StandardFolderPath(folder).substr(3);
        // C:\Windows\Fonts has become Windows\Fonts and now turns into Windows/Fonts. It must stay
        // without a leading slash, or joining it would discard the drive root.
        for (auto& c : windowsPath)
        {
            if (c == u'\\')
            {
                c = u'/';
            }
        }
        // The error code keeps a failure from throwing, and it is not looked at, so the remaining
        // folders are still tried.
        std::error_code ec;
        std::filesystem::create_directories(driveRoot / ToUtf8(windowsPath), ec);
    }
}

}  // namespace winplatform
