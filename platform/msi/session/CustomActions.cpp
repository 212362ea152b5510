// Custom actions a session runs: 19 (an error), 35 (a directory), 51 (a property) and 1 (a
// function of a module stored in the Binary table, called with an install handle).
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <random>

#include "fileapi.h"
#include "files/PathMapping.h"
#include "kernel/Utf.h"
#include "libloaderapi.h"
#include "msi/MsiRecord.h"
#include "msi/session/SessionActions.h"
#include "msi/session/SessionQuery.h"

namespace winplatform::msi
{

namespace
{

// Looks an action up by name in the CustomAction table and runs it according to the low six bits
// of its type, turning the outcome into an installer status code. RunCustomAction is the way in:
// it turns deferred actions away unless the script calls, handles errors, folders and properties
// itself, and passes stored modules to RunDllAction. That function writes the module to a
// TemporaryModule, loads it, calls its function with a fresh handle and unloads it before the file
// is removed. The Session carries the state between actions: properties, costing, messages and the
// log.
constexpr int kBaseMask = 0x3F;
constexpr int kTypeDll = 0x01;        // from the Binary table
constexpr int kTypeError = 0x13;      // 19
constexpr int kTypeDirectory = 0x23;  // 35
constexpr int kTypeProperty = 0x33;   // 51
constexpr int kContinue = 0x40;       // the action's result is ignored
constexpr int kInScript = 0x400;      // deferred, rollback and commit actions

// The module's bytes in a file of their own in the machine's temporary folder: readable by us
// alone, created fresh (never an existing file), removed after the call.
class TemporaryModule
{
public:
    // Tries up to 16 random names and stops at the first file written in full. When no attempt
    // succeeds m_path stays empty, which is what Ready() reports.
    explicit TemporaryModule(const std::vector<char>& bytes)
    {
        WCHAR temp[MAX_PATH] = {};
        const DWORD length = GetTempPathW(MAX_PATH, temp);
        // GetTempPathW returns 0 on failure and the size it needs when the buffer is too small, so
        // a length of MAX_PATH or more means temp holds no usable path.
        const auto folder = length && length < MAX_PATH ? HostPathFor(temp) : std::nullopt;
        if (!folder)
        {
            return;
        }
        std::random_device random;
        for (int attempt = 0; attempt < 16 && m_path.empty(); ++attempt)
        {
            char name[32];
            std::snprintf(name, sizeof name, "MSI%08x.tmp", static_cast<unsigned>(random()));
            const std::filesystem::path candidate = *folder / name;
            const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0700);
            if (fd < 0)
            {
                continue;
            }
            size_t written = 0;
            while (written < bytes.size())
            {
                // A write may take fewer bytes than asked, so each pass goes on from `written`; an
                // error or a zero result leaves the count short for the check below.
                const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
                if (n <= 0)
                {
                    break;
                }
                written += static_cast<size_t>(n);
            }
            ::close(fd);
            // Set before the size check because Remove() works on m_path. After a short write it
            // deletes the file and empties the path, which lets the loop try another name.
            m_path = candidate;
            if (written != bytes.size())
            {
                Remove();
            }
        }
    }
    ~TemporaryModule() { Remove(); }
    // A copy would unlink the same file when destroyed, while the other object still names it.
    TemporaryModule(const TemporaryModule&) = delete;
    TemporaryModule& operator=(const TemporaryModule&) = delete;

    bool Ready() const { return !m_path.empty(); }
    std::u16string WindowsPath() const { return WindowsPathFor(m_path); }

private:
    void Remove()
    {
        if (!m_path.empty())
        {
            ::unlink(m_path.c_str());
            m_path.clear();
        }
    }
    std::filesystem::path m_path;
};

using DllEntry = UINT(WINAPI*)(MSIHANDLE);

UINT RunDllAction(Session& session, std::u16string_view action, const std::u16string& binary,
                  const std::u16string& entry)
{
    auto fail = [&](const std::u16string& why)
    {
        session.Log(u"Custom action " + std::u16string(action) + u": " + why);
        return static_cast<UINT>(ERROR_INSTALL_FAILURE);
    };
    if (!TableExists(session.GetDatabase(), u"Binary"))
    {
        return fail(u"the package has no Binary table.");
    }
    const auto rows =
        QueryRows(session.GetDatabase(), u"SELECT `Data` FROM `Binary` WHERE `Name` = ?", {binary});
    if (rows.empty() || !rows[0]->fields[1].stream)
    {
        return fail(u"no Binary row " + binary + u".");
    }
    // This refers into `rows`, which must stay alive while the bytes are used.
    const std::vector<char>& bytes = *rows[0]->fields[1].stream;
    // The size test comes first because memcmp reads four bytes. The literal is split because E is
    // a hex digit and would otherwise be read as part of the \x7f escape.
    if (bytes.size() < 4 || std::memcmp(bytes.data(),
                                        "\x7f"
                                        "ELF",
                                        4) != 0)
    {
        return fail(u"Binary row " + binary + u" is not a module this machine can load.");
    }
    // Declared before the module is loaded so that its destructor removes the file last, after
    // FreeLibrary on each path below.
    const TemporaryModule file(bytes);
    if (!file.Ready())
    {
        return fail(u"the module could not be written to the temporary folder.");
    }
    const HMODULE module = LoadLibraryW(file.WindowsPath().c_str());
    if (!module)
    {
        return fail(u"the module of Binary row " + binary + u" does not load.");
    }
    const auto function = reinterpret_cast<DllEntry>(
        reinterpret_cast<void (*)()>(GetProcAddress(module, ToUtf8(entry).c_str())));
    if (!function)
    {
        FreeLibrary(module);
        return fail(u"the module has no function " + entry + u".");
    }
    // The action gets a handle of its own on this session, closed when it returns.
    const MSIHANDLE handle = InsertMsiHandle(session.shared_from_this());
    // Starts as a failure so that an action that throws is reported as failed.
    UINT result = ERROR_INSTALL_FAILURE;
    try
    {
        result = function(handle);
    }
    catch (...)
    {
        // Windows reports an action that faults as failed; an exception must not cross into the caller.
        session.Log(u"Custom action " + std::u16string(action) + u" raised an exception.");
    }
    MsiCloseHandle(handle);
    FreeLibrary(module);
    switch (result)
    {
        // These three codes reach the caller unchanged. Another value is logged and becomes
        // ERROR_INSTALL_FAILURE, so a function returning 5 logs "returned 5." and fails the
        // action.
        case ERROR_SUCCESS:
        case ERROR_FUNCTION_NOT_CALLED:
        case ERROR_INSTALL_USEREXIT:
            return result;
        default:
            return fail(u"returned " + FromUtf8(std::to_string(result)) + u".");
    }
}

}  // namespace

// `found` tells an unknown action from one that ran: it is false when the table or row is missing,
// and true even for a deferred or unsupported action that is just logged.
UINT RunCustomAction(Session& session, std::u16string_view action, bool& found, bool fromScript)
{
    found = false;
    if (!TableExists(session.GetDatabase(), u"CustomAction"))
    {
        return ERROR_FUNCTION_NOT_CALLED;
    }
    const auto rows = QueryRows(session.GetDatabase(),
                                u"SELECT `Type`, `Source`, `Target` FROM `CustomAction` WHERE `Action` = ?",
                                {std::u16string(action)});
    if (rows.empty())
    {
        return ERROR_FUNCTION_NOT_CALLED;
    }
    found = true;
    const int type = rows[0]->fields[1].integer;
    const std::u16string source = rows[0]->fields[2].Text();
    const std::u16string target = rows[0]->fields[3].Text();
    if ((type & kInScript) && !fromScript)
    {
        // Deferred actions run from the install script, which only the install engine writes.
        session.Log(u"Custom action " + std::u16string(action) + u" is deferred; a session does not run it.");
        return ERROR_SUCCESS;
    }
    UINT result = ERROR_SUCCESS;
    // The mask drops the option flags: type 65 (0x41) is 0x01 with kContinue, so it calls a module
    // function and ignores its result.
    switch (type & kBaseMask)
    {
        case kTypeError:
        {
            Record message(1);
            if (AllDigits(target))
            {
                message.fields[1].SetInteger(std::stoi(ToUtf8(target)));
            }
            else
            {
                message.fields[0].SetString(session.Format(target));
            }
            session.ProcessMessage(INSTALLMESSAGE_ERROR, message);
            return ERROR_INSTALL_FAILURE;  // type 19 always ends the install, whatever its flags say
        }
        case kTypeDirectory:
        {
            const std::u16string path = session.Format(target);
            // Once costing is finalized the folder must be changed through it, and any refusal
            // becomes an install failure; before that, setting the property is enough.
            if (session.Costing().Finalized())
            {
                result = session.Costing().SetTargetPath(source, path) == ERROR_SUCCESS
                             ? ERROR_SUCCESS
                             : ERROR_INSTALL_FAILURE;
            }
            else
            {
                session.SetProperty(source, path);
            }
            break;
        }
        case kTypeProperty:
            // Both sides are formatted, so the name of the property can itself come from other
            // properties.
            session.SetProperty(session.Format(source), session.Format(target));
            break;
        case kTypeDll:
            result = RunDllAction(session, action, source, target);
            break;
        default:
            session.Log(u"Custom action " + std::u16string(action) + u" of type " +
                        FromUtf8(std::to_string(type)) + u" is not run by a session.");
            return ERROR_SUCCESS;
    }
    // With kContinue even a user exit or a failed module load counts as success; the error type
    // has already returned above.
    return (type & kContinue) ? ERROR_SUCCESS : result;
}

}  // namespace winplatform::msi
