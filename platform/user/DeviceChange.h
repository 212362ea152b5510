#pragma once
// Media arrival and removal: WM_DEVICECHANGE with a DEV_BROADCAST_VOLUME for every top-level
// window of every process of the machine, as Windows broadcasts it when a removable drive's media
// changes. Another process gets the notice as a datagram over its socket (user/RemotePost.h) and
// sends the message to its own windows, with the record made there, so no pointer crosses; it
// reads the machine's drive table again first, so the new media is what its windows find.
#include <filesystem>
#include <optional>
#include <string>

#include "dbt.h"
#include "windows.h"

namespace winplatform
{

// Sends WM_DEVICECHANGE(event, DEV_BROADCAST_VOLUME{unitMask, flags}) to this process's top-level
// windows, each on its owner thread, waiting at most a few seconds for one that does not answer.
void DeliverVolumeChange(UINT event, DWORD unitMask, WORD flags);
// A notice from another process: delivered as above on a thread that takes the notices in the
// order they came, after the machine's drive table is read again.
void QueueVolumeChange(UINT event, DWORD unitMask, WORD flags);
// The same for every process of the machine that has windows, this one included.
void BroadcastVolumeChange(UINT event, DWORD unitMask, WORD flags);

// New media in a removable (or CD-ROM) drive: its folder and/or its label change in machine.ini.
// When the drive held media (its folder existed), DBT_DEVICEREMOVECOMPLETE goes out first; when
// it holds media afterwards, DBT_DEVICEARRIVAL. Both name the drive's bit and DBTF_MEDIA.
// 0 when done, else a Windows error: 15 for a drive the machine lacks, 50 for a fixed or remote
// drive, 87 when nothing would change.
struct MediaChange
{
    std::optional<std::filesystem::path> folder;  // relative to the machine, or absolute
    std::optional<std::u16string> label;
};
DWORD ChangeRemovableMedia(char16_t letter, const MediaChange& change);

}  // namespace winplatform
