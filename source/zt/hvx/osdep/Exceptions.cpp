/*
 * Builds exceptions from system error numbers: a constructor fetches the text once and keeps it
 * with the number, while GetErrorCode maps the number to the layer's own code on each call.
 */
#include "Exceptions.h"

#include <cerrno>
#include <cstring>

#include "windows.h"

namespace zt::hvx::exception
{

AccessDenied::AccessDenied(const DLLWString& path) : m_message(DLLString("Access denied: ") + DLLString(path))
{
}

}  // namespace zt::hvx::exception

namespace zt::hvx::osdep
{

namespace
{

// The system's text for a Windows error, without its final period and line end; "Unknown error"
// when the system has none.
DLLString SystemText(uint32_t number)
{
    char* text = nullptr;
    // The system allocates the text and stores its address through the third-last pointer
    // argument, so it must go back through LocalFree after the copy is made.
    const DWORD length =
        FormatMessageA(0x1300, nullptr, number, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    if (length == 0 || !text)
    {
        return DLLString("Unknown error");
    }
    const char* cr = std::strchr(text, '\r');
    // Stops one character before the carriage return to drop the period: "Not found.\r\n" has it
    // at 10 and yields 9 characters. A return at index 0 gives an empty message instead of a
    // wrapped length.
    DLLString message =
        cr ? DLLString(text, cr == text ? 0 : static_cast<size_t>(cr - text - 1)) : DLLString(text);
    LocalFree(text);
    return message;
}

}  // namespace

WinError::WinError() : WinError(GetLastError()) {}

WinError::WinError(uint32_t number) : OSException(SystemText(number), static_cast<int32_t>(number)) {}

int32_t WinError::GetErrorCode() const
{
    // Numbers not listed, such as 183, share 42 with the OSException base.
    switch (m_number)
    {
        case 0:
            return 0;
        case 2:
        case 3:
        case 15:
            return 7;
        case 4:
            return 11;
        case 5:
            return static_cast<int32_t>(0x80070005u);
        case 6:
        case 87:
            return 1;
        case 8:
        case 14:
            return 2;
        case 11:
            return 23;
        case 16:
        case 19:
        case 32:
        case 33:
            return 8;
        case 20:
            return 37;
        case 23:
            return -508;
        case 38:
            return 4;
        case 39:
            return 9;
        case 80:
            return -98;
        default:
            return 42;
    }
}

PosixError::PosixError() : PosixError(errno) {}

PosixError::PosixError(int number) : OSException(DLLString(std::strerror(number)), number) {}

int32_t PosixError::GetErrorCode() const
{
    return m_number == 0 ? 0 : m_number == 2 ? 7 : 42;
}

}  // namespace zt::hvx::osdep
