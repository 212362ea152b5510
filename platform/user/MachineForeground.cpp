/*
 * Shares one window handle between processes through a small text file holding it as a decimal
 * number. The writer replaces the file by a rename, and the reader parses the number back; a
 * missing or unparsable file gives null, as does a recorded 0. Publishing reports no failure to
 * its caller.
 */
#include "user/MachineForeground.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "machine/Machine.h"

namespace winplatform
{

namespace
{

std::filesystem::path ForegroundFile()
{
    return Machine::Current().ProcDir() / "foreground";
}

}  // namespace

void PublishForegroundWindow(HWND window)
{
    const std::filesystem::path file = ForegroundFile();
    // Written beside and renamed over, so a reader never sees half a record.
    const std::filesystem::path temporary =
        file.parent_path() / ("foreground." + std::to_string(::getpid()) + "." +
                              std::to_string(reinterpret_cast<ULONG_PTR>(window)));
    std::error_code error;
    std::filesystem::create_directories(file.parent_path(), error);
    {
        // The inner scope closes the stream, so the record is written out before the rename makes
        // it visible.
        std::ofstream out(temporary, std::ios::trunc);
        if (!out)
        {
            return;
        }
        out << reinterpret_cast<ULONG_PTR>(window) << '\n';
        if (!out)
        {
            return;
        }
    }
    std::filesystem::rename(temporary, file, error);
    if (error)
    {
        std::filesystem::remove(temporary, error);
    }
}

HWND ReadForegroundWindow()
{
    std::ifstream in(ForegroundFile());
    unsigned long long value = 0;
    if (!(in >> value))
    {
        return nullptr;
    }
    return reinterpret_cast<HWND>(static_cast<ULONG_PTR>(value));
}

}  // namespace winplatform
