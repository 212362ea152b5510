// Media arrival and removal notices (see user/DeviceChange.h).
#include "user/DeviceChange.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "kernel/Utf.h"
#include "machine/Machine.h"
#include "user/RemotePost.h"
#include "user/Window.h"
#include "user/WindowHandles.h"

namespace winplatform
{

namespace
{

// Windows gives a hung window up after a while and goes on with the others.
constexpr UINT kAnswerWaitMs = 5000;

// The error_code overload keeps a missing or unreadable folder from throwing; such a drive simply
// counts as empty.
bool HasMedia(const DriveInfo& drive)
{
    std::error_code error;
    return std::filesystem::is_directory(drive.hostRoot, error);
}

struct PendingNotice
{
    UINT event;
    DWORD unitMask;
    WORD flags;
};

// Notices from other processes, handled in the order they came by one thread of the process.
struct NoticeQueue
{
    std::mutex lock;
    std::condition_variable arrived;
    std::deque<PendingNotice> notices;
    // Set under the lock by the first notice and not cleared again, so the process starts a single
    // delivery thread and keeps it.
    bool running = false;
};

// The queue is left on the heap on purpose of lifetime: the detached thread may still wait on it
// while static objects are destroyed at exit.
NoticeQueue& Notices()
{
    static auto* queue = new NoticeQueue;
    return *queue;
}

}  // namespace

void QueueVolumeChange(UINT event, DWORD unitMask, WORD flags)
{
    NoticeQueue& queue = Notices();
    std::lock_guard guard(queue.lock);
    queue.notices.push_back(PendingNotice{event, unitMask, flags});
    queue.arrived.notify_one();
    // The first caller gets false back and goes on to start the thread; later callers get true and
    // leave. The lock is still held here, so two callers cannot both start one.
    if (std::exchange(queue.running, true))
    {
        return;
    }
    std::thread(
        [&queue]
        {
            for (;;)
            {
                PendingNotice notice{};
                {
                    std::unique_lock wait(queue.lock);
                    // The predicate is tested before waiting, so a notice queued before the thread
                    // ran is not lost.
                    queue.arrived.wait(wait, [&queue] { return !queue.notices.empty(); });
                    notice = queue.notices.front();
                    queue.notices.pop_front();
                }
                // The drive table changed in machine.ini: read it again before the windows look.
                Machine::Current().ReloadSettings();
                // Runs with the queue unlocked, so a slow window here does not block
                // QueueVolumeChange.
                DeliverVolumeChange(notice.event, notice.unitMask, notice.flags);
            }
        })
        .detach();
}

void DeliverVolumeChange(UINT event, DWORD unitMask, WORD flags)
{
    // Handles are collected under the window lock and the messages sent after it is released,
    // because the window procedures that answer may need that lock themselves.
    std::vector<HWND> windows;
    {
        std::lock_guard guard(WindowLock());
        for (const Window* window : TopLevelWindows())
        {
            if (!window->destroying)
            {
                windows.push_back(window->handle);
            }
        }
    }
    DEV_BROADCAST_VOLUME volume{};
    volume.dbcv_size = sizeof volume;
    volume.dbcv_devicetype = DBT_DEVTYP_VOLUME;
    volume.dbcv_unitmask = unitMask;
    volume.dbcv_flags = flags;
    for (const HWND window : windows)
    {
        // The answer is not looked at, so a window cannot veto the change.
        DWORD_PTR answer = 0;
        SendMessageTimeoutW(window, WM_DEVICECHANGE, event, reinterpret_cast<LPARAM>(&volume),
                            SMTO_ABORTIFHUNG, kAnswerWaitMs, &answer);
    }
}

void BroadcastVolumeChange(UINT event, DWORD unitMask, WORD flags)
{
    // Other processes are told first; the local delivery below may wait up to kAnswerWaitMs on a
    // window.
    for (const pid_t process : WindowProcesses())
    {
        PostRemoteVolumeChange(process, event, unitMask, flags);
    }
    DeliverVolumeChange(event, unitMask, flags);
}

DWORD ChangeRemovableMedia(char16_t letter, const MediaChange& change)
{
    letter = letter >= u'a' && letter <= u'z' ? static_cast<char16_t>(letter - u'a' + u'A') : letter;
    Machine& machine = Machine::Current();
    // Anything outside A to Z ends as an invalid drive, which also keeps the shift below within 0
    // to 25.
    const std::optional<DriveInfo> before =
        letter >= u'A' && letter <= u'Z' ? machine.Drive(letter) : std::nullopt;
    if (!before)
    {
        return ERROR_INVALID_DRIVE;
    }
    if (before->kind != DriveKind::Removable && before->kind != DriveKind::CdRom)
    {
        return ERROR_NOT_SUPPORTED;
    }
    if (!change.folder && !change.label)
    {
        return ERROR_INVALID_PARAMETER;
    }
    // One bit per letter from A: drive E gives 1 << 4, or 0x10.
    const DWORD unit = 1u << (letter - u'A');
    // Removal is announced before the settings change, so this process's windows still find the
    // old folder while they handle it.
    if (HasMedia(*before))
    {
        BroadcastVolumeChange(DBT_DEVICEREMOVECOMPLETE, unit, DBTF_MEDIA);
    }
    const std::string section = std::string("Drive ") + static_cast<char>(letter);
    try
    {
        if (change.folder)
        {
            machine.SetSetting(section, "Path", change.folder->string());
        }
        if (change.label)
        {
            machine.SetSetting(section, "Label", ToUtf8(*change.label));
        }
    }
    catch (const MachineError&)
    {
        return ERROR_INVALID_PARAMETER;
    }
    // The drive is looked up again because its folder may have changed. A change of label alone on
    // a drive with media sends both notices for the same folder.
    if (const auto after = machine.Drive(letter); after && HasMedia(*after))
    {
        BroadcastVolumeChange(DBT_DEVICEARRIVAL, unit, DBTF_MEDIA);
    }
    return ERROR_SUCCESS;
}

}  // namespace winplatform
