// Linked distributions: the launch loop at the end of a full install, the launch of one slave and
// the following of a slave that replaced itself.
#include "config/ArdoLogOStream.h"
#include "config/CArdoCmdLine.h"
#include "config/CConfigInfo.h"
#include "config/ConfigHost.h"
#include "config/DistributionInfo.h"
#include "config/IniFileErrors.h"
#include "config/LinkedDistributionInfo.h"
#include "engine/CDistribution.h"
#include "engine/CIdFile.h"
#include "engine/DistributionErrors.h"
#include "engine/DistributionHost.h"
#include "engine/InstallMessages.h"
#include "engine/LinkedCommandLine.h"
#include "engine/LinkedDistributionErrors.h"
#include "engine/MediaChecks.h"
#include "toolbox/FileOperations.h"
#include "toolbox/ObjectNotFound.h"
#include "toolbox/Version.h"

namespace
{

// A slave that handed over to a new process of itself ends with this code.
constexpr DWORD kRespawned = 263211;
// How long a respawned installer may take to announce itself, asked every 50 ms.
constexpr int kRespawnAnnounceTries = 200;

// An empty folder stays empty: a backslash alone would turn a relative file name into one at the
// root of the current drive.
std::u16string WithBackslash(std::u16string folder)
{
    if (!folder.empty() && folder.back() != u'\\')
    {
        folder += u'\\';
    }
    return folder;
}

// The comparison is ordinal, so the result does not depend on the user's locale; GUIDs that differ
// only in the case of their hex digits count as equal.
bool EqualNoCase(const std::u16string& a, const std::u16string& b)
{
    return a.size() == b.size() && CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                                        static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// A directory of that name does not count, so a path that passes can be expected to open as a
// file.
bool FileThere(const std::u16string& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

}  // namespace

// Answers without throwing for an empty folder, an absent id file or an id file that fails with
// IniFileErrors. The loop uses it when no window can ask for the media; LaunchLinkedDistribution
// makes its own checks and throws instead, so that the user learns the reason.
bool HoldsLinkedDistribution(const CLinkedDistribution& linked, const std::u16string& folder)
{
    if (folder.empty())
    {
        return false;
    }
    const std::u16string path = WithBackslash(folder) + linked.m_idFile;
    if (!FileThere(path))
    {
        return false;
    }
    try
    {
        CIdFile id(true);
        id.Read(path.c_str());
        return EqualNoCase(id.GetDistributionGUID(), linked.m_guid);
    }
    catch (const IniFileErrors&)
    {
        return false;
    }
}

namespace
{

// An empty path means the master's own root. A path with a drive letter or a leading backslash is
// used as it stands, and others are taken relative to the root: ..\Second under C:\Media gives
// C:\Second.
std::u16string DefaultMediaFolder(const CLinkedDistribution& linked, const std::u16string& root)
{
    if (linked.m_path.empty())
    {
        return root;
    }
    // The size test guards the look at the second character, which a path of one character does
    // not have.
    if (linked.m_path.size() > 1 && (linked.m_path[1] == u':' || linked.m_path[0] == u'\\'))
    {
        return linked.m_path;
    }
    WCHAR full[MAX_PATH] = {};
    const std::u16string joined = WithBackslash(root) + linked.m_path;
    const DWORD length = GetFullPathNameW(joined.c_str(), MAX_PATH, full, nullptr);
    // GetFullPathNameW returns 0 on failure and the needed size when the buffer is too small. In
    // both cases the buffer holds no usable path, so the unresolved joined path is returned.
    return length > 0 && length < MAX_PATH ? std::u16string(full) : joined;
}

}  // namespace

// Checks the id file, its GUID and the slave program in that order, and throws before any process
// exists if one fails. On success the caller owns both handles in process and must close them.
void CDistribution::LaunchLinkedDistribution(const CLinkedDistribution& linked, const std::u16string& folder,
                                             HWND master, PROCESS_INFORMATION& process)
{
    const size_t cut = linked.m_idFile.find_last_of(u'\\');
    const std::u16string idPath =
        WithBackslash(folder) +
        (cut == std::u16string::npos ? linked.m_idFile : linked.m_idFile.substr(cut + 1));
    if (!FileThere(idPath))
    {
        throw LinkedDistVolumeInvalid(__FILE__, __LINE__, u"The ID file %3 was not found.", linked.m_title,
                                      folder, idPath, u"", u"");
    }
    // Declared outside the try block so that the handler can still put the GUID read so far into
    // the message.
    CIdFile id(true);
    try
    {
        id.Read(idPath.c_str());
    }
    catch (const IniFileErrors&)
    {
        throw LinkedDistVolumeInvalid(__FILE__, __LINE__, u"The id file %3 is not valid.", linked.m_title,
                                      folder, idPath, id.GetDistributionGUID(), u"");
    }
    if (!EqualNoCase(id.GetDistributionGUID(), linked.m_guid))
    {
        throw LinkedDistVolumeInvalid(__FILE__, __LINE__,
                                      u"The GUID %4 listed in %3 does not match the distribution GUID.",
                                      linked.m_title, folder, idPath, id.GetDistributionGUID(), u"");
    }
    std::u16string exePath = id.GetExePath();
    // ExePath may start with a backslash, and the folder already gets one: \setup.exe in D:\Linked
    // gives D:\Linked\setup.exe.
    if (!exePath.empty() && exePath[0] == u'\\')
    {
        exePath.erase(0, 1);
    }
    const std::u16string program = WithBackslash(folder) + exePath;
    if (!FileThere(program))
    {
        throw LinkedDistVolumeInvalid(__FILE__, __LINE__, u"The ExePath %5 listed in %3 was not found",
                                      linked.m_title, folder, idPath, id.GetDistributionGUID(), program);
    }

    DistributionHost& host = InstallHost();
    LinkedCommandLine command;
    command.Program = program;
    command.LevelChosen = linked.m_installLevelGiven;
    command.Level = linked.m_installLevel;
    command.Master = master;
    command.LogFile = host.GetInstallLogFilePath();
    command.LogSwitch = host.GetMsiLogSwitch();
    command.SpecFile = linked.m_specFile;
    command.Properties = m_linkedProperties;
    command.Licences = m_acceptedLicenseChecksums;
    // The version matters only for the licence switch, so without accepted licences the file is
    // not examined and PassLicences stays false.
    if (!command.Licences.empty())
    {
        // The version is read from the file's resources as data: the slave is never loaded.
        std::u16string readable = program;
        InstallConfig().GetHost().CopyIfOnRemovableMedia(program, readable);
        TavoToolbox::Version version;
        version.SetFromFile(readable.c_str());
        command.PassLicences = version.Compare(u"2.6.1.0") >= 0 && version.GetValue() != 0;
    }
    std::u16string line = command.Build();
    InstallLog(16) << u"***Launching slave distribution with the following commandline: \"" << line << u"\"\n"
                   << ArdoLogOStream::flush;
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    // CreateProcessW may write into the command line, so it needs the string's own writable
    // buffer. With no application name given, Windows takes the program from the first quoted
    // part. No handles are inherited, and the slave gets the master's environment.
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
    {
        throw LinkedDistCreateProcess(__FILE__, __LINE__, linked.m_title, line, GetLastError());
    }
}

// Returns the exit code once the process has ended and leaves the handle open for the caller to
// close. The thread id is used only to pass on a cancel in external UI mode.
DWORD CDistribution::WaitForLinkedInstaller(HANDLE process, DWORD thread, int mode, const InstallUiRecord& ui,
                                            HWND window)
{
    if (mode == InstallModeExternalUi)
    {
        // Each 50 ms without an end calls the handler again, which gives an external UI regular
        // chances to cancel.
        while (WaitForSingleObject(process, 50) == WAIT_TIMEOUT)
        {
            if (ui.Handler != nullptr &&
                ui.Handler(ui.Context, INSTALLMESSAGE_ACTIONDATA,
                           u"Please wait while the installer initializes...") == IDCANCEL)
            {
                if (window != nullptr)
                {
                    SendMessageW(window, WM_INSTALL_CANCELLED, 0, 0);
                }
                // The wait goes on after a cancel: the slave is asked to stop, not killed, and its
                // own exit code is what counts. A further IDCANCEL sends the request again.
                PostThreadMessageW(thread, WM_LINKED_CANCEL_LOAD, 0, 0);
            }
        }
    }
    else
    {
        WaitForSingleObject(process, INFINITE);
    }
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    return code;
}

// Any code other than kRespawned comes straight back. Otherwise each pass finds the successor,
// waits for it and takes over its code, so a chain of several respawns is followed to its end.
DWORD CDistribution::FollowRespawnedInstaller(DWORD code, int mode, const InstallUiRecord& ui, HWND window)
{
    while (code == kRespawned)
    {
        DWORD thread = 0;
        DWORD processId = 0;
        // The new installer announces itself once it runs, which may be after the old one ended.
        for (int tries = 0; window != nullptr && tries < kRespawnAnnounceTries; ++tries)
        {
            // The window gets the addresses of two local variables to fill. SendMessageW returns
            // only when the message has been handled, so they stay valid for that time. 200 tries
            // with pauses of 50 ms give about 10 seconds.
            if (SendMessageW(window, WM_LINKED_RESPAWN_IDS, reinterpret_cast<WPARAM>(&thread),
                             reinterpret_cast<LPARAM>(&processId)) != 0)
            {
                break;
            }
            Sleep(50);
        }
        // Without a window the loop above does not run, so the id is still 0 and a respawn ends in
        // this error.
        if (processId == 0)
        {
            throw UninitializedObject(__FILE__, __LINE__, typeid(DWORD), u"dwProcessId",
                                      u"Process ID of respawned process not received.");
        }
        // SYNCHRONIZE is needed for the wait and PROCESS_QUERY_INFORMATION for reading the exit
        // code.
        HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, processId);
        if (process == nullptr)
        {
            WCHAR number[32] = {};
            swprintf_s(number, 32, u"0x%x", static_cast<unsigned>(processId));
            throw ObjectNotFound(__FILE__, __LINE__, typeid(HANDLE), u"Process Id", number,
                                 u"Failed to get process handle for %2=%3");
        }
        code = WaitForLinkedInstaller(process, thread, mode, ui, window);
        CloseHandle(process);
    }
    return code;
}

// Runs the chosen slaves one after another and returns their merged result. The error code of a
// failed launch is merged like an exit code, and the loop goes on with the next entry.
int CDistribution::InstallLinkedDistributions(int mode, const InstallUiRecord& ui)
{
    StopMSIService();
    DistributionHost& host = InstallHost();
    CConfigInfo::LinkedDistributionInfo* info = InstallConfig().GetLinkedDistributionInfo();
    HWND window = mode == InstallModeDialog || mode == InstallModeExternalUi ? ui.Dialog : nullptr;
    int result = 0;
    // Kept apart from result because merging can hide a cancel: a slave ending with 1602 leaves
    // the result at 0 but must still stop the loop.
    int last = 0;
    bool unloaded = false;
    for (size_t index = 0; info != nullptr && last != ERROR_INSTALL_USEREXIT && index < info->GetCount();
         ++index)
    {
        CLinkedDistribution& linked = info->GetLinkedDistribution(index);
        if (!linked.m_run)
        {
            continue;
        }
        MediaPromptRequest request;
        request.Linked = &linked;
        request.DefaultFolder = DefaultMediaFolder(linked, GetCurrentRootPath());
        bool goOn = false;
        if (window != nullptr)
        {
            MediaPromptAnswer answer;
            answer.Event = GetMediaPromptEvent();
            // The message is only posted, so the request and answer on this stack must outlive its
            // handling. The wait for the event ensures that, and the answer may be read only after
            // it.
            PostMessageW(window, WM_INSTALL_MEDIA_PROMPT, reinterpret_cast<WPARAM>(&request),
                         reinterpret_cast<LPARAM>(&answer));
            WaitForSingleObject(answer.Event, INFINITE);
            goOn = answer.Answer == IDOK;
        }
        else if (HoldsLinkedDistribution(linked, request.DefaultFolder))
        {
            request.Folder = request.DefaultFolder;
            goOn = true;
        }
        else
        {
            // Nothing on this thread can show the prompt: the distribution is skipped as if cancelled.
            InstallLog(2) << u"Linked distribution " << linked.m_title << u" was not found at "
                          << request.DefaultFolder << u" and no window can ask for it."
                          << ArdoLogOStream::flush;
        }
        if (!goOn)
        {
            // A skipped entry changes neither result nor last, and the window gets no started or
            // finished message for it.
            continue;
        }
        if (window != nullptr)
        {
            SendMessageW(window, WM_LINKED_STARTED, index, reinterpret_cast<LPARAM>(linked.m_title.c_str()));
        }
        int code = 0;
        try
        {
            // Closed once, before the first slave that runs: the slaves write their own logs.
            if (!unloaded)
            {
                host.UnloadSystemWideLogging();
                unloaded = true;
            }
            PROCESS_INFORMATION process = {};
            LaunchLinkedDistribution(linked, request.Folder, window, process);
            DWORD exit = WaitForLinkedInstaller(process.hProcess, process.dwThreadId, mode, ui, window);
            CloseHandle(process.hThread);
            CloseHandle(process.hProcess);
            exit = FollowRespawnedInstaller(exit, mode, ui, window);
            code = static_cast<int>(exit);
        }
        catch (const ArdoInstallerError& error)
        {
            // The error is shown only where there is a window, but it is logged in every mode.
            if (window != nullptr)
            {
                const CConfigInfo::DistributionInfo* distribution = InstallConfig().GetDistributionInfo();
                host.ShowFatalError(window,
                                    distribution != nullptr ? distribution->GetTitle() : std::u16string(),
                                    error.GetUserMessage(), error.GetFullMessage());
            }
            InstallLog(2) << error.GetFullMessage() << ArdoLogOStream::flush;
            code = static_cast<int>(error.GetErrorCode());
        }
        last = code;
        result = MergeInstallResult(result, code);
        if (window != nullptr)
        {
            // Sent after a failed launch too, so each started message is followed by a finished
            // one for the same index.
            SendMessageW(window, WM_LINKED_FINISHED, index, 0);
        }
    }
    // Runs even when no slave was started and nothing was unloaded, as with a configuration that
    // has no linked distributions.
    host.ReloadSystemWideLogging();
    return result;
}
