/*
 * Turns a host stat result and the side store's record for the same path and inode into Windows
 * attributes, times and size. DescribeEntry and AttributesOf both get their bits from Attributes,
 * so they agree with each other. Links are handled apart: callers ask IsHostLink and then take
 * LinkAttributes.
 */
#include "files/FileInfo.h"

#include <fcntl.h>

#include "files/SideStore.h"

namespace winplatform
{

namespace
{

DWORD Attributes(const struct stat& st, const SideRecord& record)
{
    DWORD attributes = 0;
    if (S_ISDIR(st.st_mode))
    {
        attributes = 0x10 | (record.attributes ? (*record.attributes & kSettableAttributes) : 0);
    }
    else
    {
        // Recorded bits replace the default ARCHIVE: a stored 0x2 gives 0x2, and a stored 0 on a
        // writable file ends as 0x80.
        attributes = record.attributes ? (*record.attributes & kSettableAttributes) : 0x20;
        if ((st.st_mode & S_IWUSR) == 0)
        {
            attributes |= 0x1;
        }
        if (attributes == 0)
        {
            attributes = 0x80;  // FILE_ATTRIBUTE_NORMAL: a file with no other attribute
        }
    }
    return attributes;
}

}  // namespace

namespace
{

// "link\" names the link itself.
std::filesystem::path WithoutTrailingSeparator(const std::filesystem::path& hostPath)
{
    // With a trailing slash, lstat would follow the link and describe its target.
    return hostPath.has_filename() ? hostPath : hostPath.parent_path();
}

}  // namespace

bool IsHostLink(const std::filesystem::path& hostPath)
{
    struct stat st;
    return ::lstat(WithoutTrailingSeparator(hostPath).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

DWORD LinkAttributes(const std::filesystem::path& hostPath)
{
    struct stat target;
    const bool toFolder = ::stat(hostPath.c_str(), &target) == 0 && S_ISDIR(target.st_mode);
    return 0x400 | (toFolder ? 0x10 : 0x20);
}

DWORD AttributesOf(const std::string& hostPath, const struct stat& st)
{
    return Attributes(st, sidestore::Get(hostPath, st.st_ino));
}

EntryInfo DescribeEntry(const std::string& hostPath, const struct stat& st)
{
    const SideRecord record = sidestore::Get(hostPath, st.st_ino);
    EntryInfo info;
    info.attributes = Attributes(st, record);
    info.lastAccess = FileTimeFromTimespec(st.st_atim);
    info.lastWrite = FileTimeFromTimespec(st.st_mtim);
    info.size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
    if (record.creationTime)
    {
        info.creation = *record.creationTime;
    }
    else
    {
        struct statx sx;
        // The mask is tested too, because statx can succeed on a file system that keeps no birth
        // time.
        if (::statx(AT_FDCWD, hostPath.c_str(), 0, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME))
        {
            info.creation = FileTimeFromTimespec(timespec{sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec});
        }
        else
        {
            info.creation = FileTimeFromTimespec(st.st_ctim);
        }
    }
    return info;
}

}  // namespace winplatform
