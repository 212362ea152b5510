// Screenshots: a window's picture as a PNG file written through the layer's files.
#include <mutex>

#include <QBuffer>
#include <QGuiApplication>

#include "qtview/WindowPainter.h"

namespace zt::qtview
{

namespace
{

// Creates or replaces the file and reports failure through the last error, as the Win32 calls it
// wraps do.
bool WriteWholeFile(const WCHAR* path, const QByteArray& bytes)
{
    const HANDLE file =
        CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
    {
        return false;
    }
    DWORD written = 0;
    const BOOL wrote =
        WriteFile(file, bytes.constData(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    // Taken before CloseHandle and DeleteFileW, which may overwrite the thread's last error.
    const DWORD error = GetLastError();
    CloseHandle(file);
    // WriteFile can succeed with fewer bytes than asked for. That case has no error code of its
    // own, so ERROR_WRITE_FAULT stands in for it.
    if (!wrote || written != static_cast<DWORD>(bytes.size()))
    {
        DeleteFileW(path);  // no half picture stays behind
        SetLastError(wrote ? ERROR_WRITE_FAULT : error);
        return false;
    }
    return true;
}

}  // namespace

// Qt allows one application object per process, so an existing one is kept. The final cast then
// decides: a plain QCoreApplication cannot paint text and gives false.
bool EnsureGuiApplication()
{
    static std::once_flag once;
    std::call_once(once,
                   []
                   {
                       if (QCoreApplication::instance())
                       {
                           return;
                       }
                       // QGuiApplication keeps references to argc and argv for its whole life, so
                       // they are static. The application itself is never deleted.
                       static int argc = 3;
                       static char name[] = "zt-qtview";
                       static char option[] = "-platform";
                       static char platform[] = "offscreen";
                       static char* argv[] = {name, option, platform, nullptr};
                       new QGuiApplication(argc, argv);
                   });
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

bool SaveWindowPng(HWND top, const WCHAR* path)
{
    if (!path || !*path)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    if (!IsWindow(top))
    {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    if (!EnsureGuiApplication())
    {
        SetLastError(ERROR_NOT_SUPPORTED);
        return false;
    }
    // Cleared first, so that an ERROR_TIMEOUT read after a null image comes from this rendering
    // and not from an earlier call.
    SetLastError(ERROR_SUCCESS);
    const QImage image = RenderWindow(top);
    if (image.isNull())
    {
        // A timeout is passed on to the caller; any other null image is reported as a bad window
        // handle.
        if (GetLastError() != ERROR_TIMEOUT)
        {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        }
        return false;
    }
    // The PNG is encoded in memory first, so a failed encoding leaves a file already at the path
    // untouched.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
    {
        SetLastError(ERROR_WRITE_FAULT);
        return false;
    }
    return WriteWholeFile(path, bytes);
}

}  // namespace zt::qtview

// The test driver finds screenshots by this name, so headless programs never link Qt.
extern "C" __attribute__((visibility("default"))) int zt_qtview_SaveWindowPng(HWND top, const WCHAR* path)
{
    return zt::qtview::SaveWindowPng(top, path) ? 1 : 0;
}
