/*
 * Runs an outside checksum tool as a child process and judges the outcome by its exit code, where
 * 0 means success. Generating lets the tool write into a temporary work folder, then swaps the
 * finished list into place, and raises on any other code. Verifying and updating hand the tool the
 * caller's list directly and return false instead. Each operation checks the tool and its input
 * paths first, then builds a quoted command line for RunTool.
 */
#include "toolbox/TavoChecksum.h"

#include <random>
#include <string>

#include "toolbox/DebugLog.h"
#include "toolbox/ErrorReport.h"
#include "toolbox/ErrorTrail.h"
#include "toolbox/FileOperations.h"
#include "toolbox/FormatWString.h"
#include "toolbox/Utilities.h"

namespace TavoToolbox
{

namespace
{

constexpr int kWorkFolderTries = 100;

// The folder goes into a quoted argument. Under the usual Windows argument rules a backslash right
// before the closing quote escapes it, so "D:\media\" would run on into the next option.
std::u16string FolderText(const StrictPath& folder)
{
    std::u16string text;
    folder.RemoveTrailingBackslash(text);
    return text;
}

// Erases the work folder with everything in it on every way out.
class WorkFolder
{
public:
    WorkFolder() = default;
    ~WorkFolder()
    {
        if (m_path.empty())
        {
            return;
        }
        // A destructor is noexcept by default, so an exception that left it would end the process.
        try
        {
            EraseDirectoryContents(m_path.c_str(), true);
        }
        catch (...)
        {
            // Cleaning up never hides the error that is on its way.
            if (std::uncaught_exceptions() == 0)
            {
                ReportCurrentException();
            }
        }
    }
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;

    // A new folder under the temporary folder, created exclusively under a name nobody can guess.
    void Create()
    {
        WCHAR temp[MAX_PATH] = {};
        const DWORD length = GetTempPathW(MAX_PATH, temp);
        // On success the length leaves out the terminator, so it is below MAX_PATH; a larger value
        // means the path did not fit.
        if (length == 0 || length >= MAX_PATH)
        {
            RaiseLastWindowsError(u"GetTempPath");
            return;
        }
        // GetTempPathW does not check that the folder exists, and CreateDirectoryW makes only the
        // last part of a path.
        CreateDirectoryRecurse(temp, nullptr, nullptr);
        std::random_device random;
        // CreateDirectoryW fails when the name is taken, so success proves that this call made the
        // folder. A taken name leads to another random one, up to 100 times; any other error is
        // raised at once.
        for (int i = 0; i < kWorkFolderTries; ++i)
        {
            std::u16string candidate;
            FormatWString(candidate, u"%sZTTavoMD5_%08x%08x", temp, random(), random());
            if (CreateDirectoryW(candidate.c_str(), nullptr))
            {
                // Set only after the folder was made, so the destructor never erases one that this
                // object did not create.
                m_path = candidate;
                return;
            }
            if (GetLastError() != ERROR_ALREADY_EXISTS)
            {
                RaiseLastWindowsError(u"CreateDirectory");
                return;
            }
        }
        RaiseWindowsError(ERROR_ALREADY_EXISTS, u"CreateDirectory");
    }
    const std::u16string& Path() const { return m_path; }

private:
    std::u16string m_path;
};

}  // namespace

TavoChecksum::TavoChecksum() : m_toolPath(0)
{
    ErrorTrailEntry trail(u"Error in %s", u"TavoToolbox::TavoChecksum::TavoChecksum");
    WCHAR module[MAX_PATH] = {};
    // A path that does not fit is cut and the buffer size is returned, so a length of MAX_PATH
    // counts as a failure too.
    const DWORD length = GetModuleFileNameW(GetToolboxModuleHandle(), module, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
    {
        RaiseLastWindowsError(u"GetModuleFileName");
        return;
    }
    m_toolPath.Assign(module, 0);
    // The module's file name gives way to the tool's: a module in D:\setup leads to
    // D:\setup\ztfciv.exe.
    m_toolPath.GetParentDirectory();
    m_toolPath.Append(u"ztfciv.exe", StrictPath::FileName);
}

TavoChecksum::TavoChecksum(const StrictPath& toolPath) : m_toolPath(toolPath) {}

void TavoChecksum::CheckTool() const
{
    if (!FileExists(m_toolPath.GetString()))
    {
        RaiseError(ErrorCodes::NotFound, u"Checksum tool not found at path: %s", m_toolPath.GetString());
    }
}

// Starts the tool, waits without a time limit and returns its exit code. The command line is not
// const because CreateProcessW may write into the buffer it is given.
DWORD TavoChecksum::RunTool(std::u16string& commandLine, bool inheritHandles, const WCHAR* currentFolder,
                            bool hidden) const
{
    AddToDebugLog(u"Calling %s", commandLine.c_str());
    // A child that inherits the log must not find lines of ours still waiting to be written.
    FlushDebugLog();
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    if (hidden)
    {
        startup.dwFlags = STARTF_USESHOWWINDOW;
        startup.wShowWindow = SW_HIDE;
    }
    PROCESS_INFORMATION process{};
    // With no application name, Windows takes the program from the start of the command line. The
    // callers therefore quote the tool path; unquoted, C:\Program Files\x.exe could be tried as
    // C:\Program.exe first.
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, inheritHandles ? TRUE : FALSE, 0,
                        nullptr, currentFolder, &startup, &process))
    {
        RaiseLastWindowsError(u"CreateProcess");
        return static_cast<DWORD>(-1);
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD exitCode = static_cast<DWORD>(-1);
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return exitCode;
}

// Makes the list in three steps: the tool writes it to the work folder, it is copied beside the
// target, and a move puts it in place. A failure in an earlier step leaves the old list untouched.
void TavoChecksum::GenerateChecksumFile(const StrictPath& folder, const StrictPath& listPath)
{
    ErrorTrailEntry where(u"Error in %s", u"TavoToolbox::TavoChecksum::GenerateChecksumFile");
    ErrorTrailEntry what(u"     Directory = \"%s\"; Checksum File = \"%s\"", folder.GetString(),
                         listPath.GetString());
    CheckTool();
    if (!DirectoryExists(folder.GetString()))
    {
        RaiseError(ErrorCodes::NotFound, u"Directory not found");
        return;
    }
    WorkFolder work;
    work.Create();
    // GetFileName cuts the path down in place, so it works on a copy: D:\media\list.xml becomes
    // list.xml, which is then placed in the work folder.
    StrictPath listName(listPath);
    listName.GetFileName();
    const std::u16string workList = work.Path() + u"\\" + listName.GetString();
    DeleteFileW(workList.c_str());

    std::u16string commandLine;
    FormatWString(commandLine, u"\"%s\" -startDir \"%s\" -xmlPath \"%s\"", m_toolPath.GetString(),
                  FolderText(folder).c_str(), workList.c_str());
    // The work folder is also the tool's current folder. RunTool returns after the child has
    // ended, so the child no longer holds the folder when it is erased.
    const DWORD exitCode = RunTool(commandLine, true, work.Path().c_str(), false);
    if (exitCode != 0)
    {
        RaiseError(ErrorCodes::OutsideToolFailed, u"Checksum tool returned an error : %d",
                   static_cast<int>(exitCode));
        return;
    }

    // The old list stays until the new one is complete beside it; then the new one takes its place.
    AddToDebugLog(u"Copying checksum file from %s to %s\r", workList.c_str(), listPath.GetString());
    StrictPath listFolder(listPath);
    listFolder.GetParentDirectory();
    CreateDirectoryRecurse(listFolder.GetString(), nullptr, nullptr);
    // The copy from the temporary folder may cross volumes and take time. With list.xml.new in the
    // target's own folder, the last step is normally a plain rename.
    const std::u16string fresh = std::u16string(listPath.GetString()) + u".new";
    CopyFileIgnoreAttribs(workList.c_str(), fresh.c_str(), false, nullptr, false);
    if (!MoveFileExW(fresh.c_str(), listPath.GetString(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED))
    {
        // The error is saved first because DeleteFileW can overwrite the thread's last error.
        const DWORD error = GetLastError();
        DeleteFileW(fresh.c_str());
        RaiseWindowsError(error, u"MoveFileEx");
    }
}

// False covers every non-zero exit code, so a caller cannot tell a mismatch from a tool that
// failed for another reason. A missing tool, folder or list raises instead.
bool TavoChecksum::VerifyChecksum(const StrictPath& folder, const StrictPath& listPath)
{
    ErrorTrailEntry where(u"Error in %s", u"TavoToolbox::TavoChecksum::VerifyChecksum");
    ErrorTrailEntry what(u"     Directory = \"%s\"; Checksum File = \"%s\"", folder.GetString(),
                         listPath.GetString());
    CheckTool();
    if (!DirectoryExists(folder.GetString()))
    {
        RaiseError(ErrorCodes::NotFound, u"Directory not found");
        return false;
    }
    if (!FileExists(listPath.GetString()))
    {
        RaiseError(ErrorCodes::NotFound, u"Checksum file not found");
        return false;
    }
    std::u16string commandLine;
    FormatWString(commandLine, u"\"%s\" -v -startDir \"%s\" -xmlPath \"%s\"", m_toolPath.GetString(),
                  FolderText(folder).c_str(), listPath.GetString());
    return RunTool(commandLine, false, nullptr, false) == 0;
}

// Passes one file along with the root folder and the list, and runs the tool with its window
// hidden. As in VerifyChecksum, a non-zero exit code gives false while a missing file raises.
bool TavoChecksum::UpdateChecksum(const StrictPath& newFile, const StrictPath& rootFolder,
                                  const StrictPath& listPath)
{
    ErrorTrailEntry where(u"Error in %s", u"TavoToolbox::TavoChecksum::UpdateChecksum");
    ErrorTrailEntry what(u"     New File = \"%s\"; Root Directory = \"%s\"; Checksum File = \"%s\"",
                         newFile.GetString(), rootFolder.GetString(), listPath.GetString());
    CheckTool();
    if (!FileExists(newFile.GetString()))
    {
        RaiseError(ErrorCodes::NotFound, u"New file not found");
        return false;
    }
    if (!FileExists(listPath.GetString()))
    {
        RaiseError(ErrorCodes::NotFound, u"Checksum file not found");
        return false;
    }
    std::u16string commandLine;
    FormatWString(commandLine, u"\"%s\" -filePath \"%s\" -startDir \"%s\" -xmlPath \"%s\"",
                  m_toolPath.GetString(), newFile.GetString(), FolderText(rootFolder).c_str(),
                  listPath.GetString());
    return RunTool(commandLine, false, nullptr, true) == 0;
}

}  // namespace TavoToolbox
