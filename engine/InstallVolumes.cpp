// The volume change of the install: where the next volume of the distribution is looked for, how a
// folder is recognised as that volume, and the prompt through the watching window.
#include "config/ArdoLogOStream.h"
#include "config/CArdoCmdLine.h"
#include "config/CConfigInfo.h"
#include "config/ConfigHost.h"
#include "config/DistributionInfo.h"
#include "engine/CDistribution.h"
#include "engine/DistributionHost.h"
#include "engine/InstallMessages.h"
#include "engine/MediaChecks.h"
#include "sysinfo/ZTDistributionInfo.h"
#include "toolbox/Version.h"

namespace
{

std::u16string WithBackslash(std::u16string folder)
{
    // An empty folder stays empty; with a backslash added it would turn into the root of the
    // current drive.
    if (!folder.empty() && folder.back() != u'\\')
    {
        folder += u'\\';
    }
    return folder;
}

std::u16string FullPath(const std::u16string& path)
{
    WCHAR buffer[MAX_PATH] = {};
    const DWORD length = GetFullPathNameW(path.c_str(), MAX_PATH, buffer, nullptr);
    // GetFullPathNameW returns 0 on failure and the needed size when the buffer is too small; in
    // both cases the path is handed back unchanged.
    return length > 0 && length < MAX_PATH ? std::u16string(buffer) : path;
}

std::u16string ProfileText(const std::u16string& file, const WCHAR* key)
{
    WCHAR value[256] = {};
    // A missing file, section or key yields an empty text, which VolumeHoldsDistribution takes as
    // not this volume.
    GetPrivateProfileStringW(u"Volume Id", key, u"", value, 256, file.c_str());
    return value;
}

bool EqualNoCase(const std::u16string& a, const std::u16string& b)
{
    return a.size() == b.size() && CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                                        static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace

// Returns either one folder, given on the command line and then the sole one to be tried, or five
// in a fixed order. ChangeVolume picks them by position, with the root at index 3 and the prompt
// folder at 4, so a change of order must be made in both places.
std::vector<std::u16string> CDistribution::GetVolumeSearchPaths(int volume) const
{
    const CArdoCmdLine& cmdLine = InstallHost().GetCmdLine();
    std::u16string given;
    if (cmdLine.GetVolumePath(volume, given))
    {
        return {given};
    }
    const CConfigInfo::DistributionInfo* info = InstallConfig().GetDistributionInfo();
    std::u16string label;
    if (info != nullptr)
    {
        info->GetVolumeLabel(volume, label);
    }
    const std::u16string& prompt = cmdLine.m_strDiskPromptDir;
    WCHAR numbered[32] = {};
    swprintf_s(numbered, 32, u"..\\Vol%d", volume);
    const std::u16string root = info != nullptr ? WithBackslash(info->GetVolumeRootPath(nullptr))
                                                : InstallConfig().GetRootFolder().c_str();
    return {prompt + u"..\\" + label, label, numbered, root, prompt};
}

bool VolumeHoldsDistribution(const CConfigInfo::DistributionInfo& info, const std::u16string& folder,
                             int volume)
{
    if (folder.empty())
    {
        return false;
    }
    const std::u16string& idPath = info.GetIdPath();
    const size_t slash = idPath.find_last_of(u'\\');
    // Only the last component of the id path is used: for Info\id.ini the file id.ini is expected
    // directly in the folder.
    const std::u16string file =
        WithBackslash(folder) + (slash == std::u16string::npos ? idPath : idPath.substr(slash + 1));
    if (GetFileAttributesW(file.c_str()) == INVALID_FILE_ATTRIBUTES)
    {
        return false;
    }
    const std::u16string guid = ProfileText(file, u"DistributionGUID");
    const std::u16string version = ProfileText(file, u"DistributionVersion");
    const std::u16string number = ProfileText(file, u"Volume");
    if (guid.empty() || version.empty() || number.empty())
    {
        return false;
    }
    // GUID, version and volume number must all agree, so another volume or another version of the
    // same distribution is refused. The number is read as decimal, so 2 and 02 are the same
    // volume.
    return EqualNoCase(guid, info.GetGuid()) &&
           TavoToolbox::ParseVersion(version.c_str()) == info.GetVersion() &&
           wcstol(number.c_str(), nullptr, 10) == volume;
}

// Looks for the volume in the candidate folders, then asks the window, and makes the result the
// current root. Returns 0 on success, 1602 when the user cancels and 1603 when there is no window
// to ask; only the last sets stop.
int CDistribution::ChangeVolume(int volume, bool& stop, HWND window)
{
    const std::vector<std::u16string> candidates = GetVolumeSearchPaths(volume);
    const CConfigInfo::DistributionInfo* info = InstallConfig().GetDistributionInfo();
    std::u16string found;
    // The first hit sticks: once a folder is found, later calls return true without testing
    // theirs. Without distribution info nothing can match and the search ends at the prompt.
    auto tryFolder = [&](const std::u16string& folder)
    {
        if (found.empty() && info != nullptr && VolumeHoldsDistribution(*info, folder, volume))
        {
            found = folder;
        }
        return !found.empty();
    };
    if (candidates.size() == 1)
    {
        tryFolder(candidates[0]);
    }
    else if (!tryFolder(candidates[0]) && !tryFolder(candidates[1]) && !tryFolder(candidates[2]))
    {
        // Every folder below the distribution's root, then the root itself.
        WIN32_FIND_DATAW entry = {};
        // The file pattern and the folder names are appended directly, so the root has to end in a
        // backslash.
        const std::u16string& root = candidates[3];
        HANDLE search = FindFirstFileW((root + u"*").c_str(), &entry);
        if (search != INVALID_HANDLE_VALUE)
        {
            do
            {
                const std::u16string name = entry.cFileName;
                // The entry for the parent folder has to be skipped, or the search would leave the
                // root.
                if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && name != u"." && name != u"..")
                {
                    tryFolder(root + name);
                }
            } while (found.empty() && FindNextFileW(search, &entry));
            FindClose(search);
        }
        if (!tryFolder(root) && !candidates[4].empty())
        {
            tryFolder(candidates[4]);
        }
    }
    if (found.empty())
    {
        if (window == nullptr)
        {
            InstallLog(2) << u"Volume " << volume
                          << u" of the distribution was not found and no window can ask for it."
                          << ArdoLogOStream::flush;
            stop = true;
            return ERROR_INSTALL_FAILURE;
        }
        MediaPromptRequest request;
        // Request and answer live on this stack and the message carries only their addresses.
        // Posting returns at once, so this function must not leave before the page has signalled
        // the event.
        request.Volume = volume;
        request.DefaultFolder = candidates[0];
        MediaPromptAnswer answer;
        answer.Event = GetMediaPromptEvent();
        PostMessageW(window, WM_INSTALL_MEDIA_PROMPT, reinterpret_cast<WPARAM>(&request),
                     reinterpret_cast<LPARAM>(&answer));
        WaitForSingleObject(answer.Event, INFINITE);
        if (answer.Answer == IDCANCEL)
        {
            return ERROR_INSTALL_USEREXIT;
        }
        found = request.Folder;
    }
    // Candidates may be relative, such as ..\Vol2; the full path keeps the stored root valid when
    // the current directory changes later.
    found = WithBackslash(FullPath(found));
    SetCurrentRootPath(found);
    SetCurrentVolume(volume);
    // The new root is also written to the distribution's record, if there is one, under its volume
    // number.
    if (m_distributionRecord)
    {
        m_distributionRecord->SetVolumeRoot(static_cast<DWORD>(volume), found.c_str());
        m_distributionRecord->Write();
    }
    return 0;
}
