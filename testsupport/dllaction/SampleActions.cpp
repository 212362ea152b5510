// DLL custom actions for tests: each is called with the install handle of the session that runs it.
#include <stdexcept>
#include <string>

#include "msiquery.h"
#include "windows.h"

namespace
{

std::u16string Property(MSIHANDLE install, const char16_t* name)
{
    WCHAR empty[1] = {};
    DWORD length = 0;
    if (MsiGetPropertyW(install, name, empty, &length) != ERROR_MORE_DATA)
    {
        return {};
    }
    std::u16string value(length + 1, u'\0');
    ++length;
    MsiGetPropertyW(install, name, value.data(), &length);
    value.resize(length);
    return value;
}

}  // namespace

// DLLOUTPUT becomes "seen " and DLLINPUT, so a test sees the action read and write its session.
extern "C" UINT WINAPI CopyInputProperty(MSIHANDLE install)
{
    const std::u16string output = u"seen " + Property(install, u"DLLINPUT");
    return MsiSetPropertyW(install, u"DLLOUTPUT", output.c_str());
}

extern "C" UINT WINAPI FailAction(MSIHANDLE)
{
    return ERROR_INSTALL_FAILURE;
}

extern "C" UINT WINAPI CancelAction(MSIHANDLE)
{
    return ERROR_INSTALL_USEREXIT;
}

// Runs the action named by NESTEDACTION on its own session, as some packages' actions do.
extern "C" UINT WINAPI RunNestedAction(MSIHANDLE install)
{
    return MsiDoActionW(install, Property(install, u"NESTEDACTION").c_str());
}

// An action that fails by throwing, which must reach its caller as a failed action.
extern "C" UINT WINAPI ThrowAction(MSIHANDLE)
{
    throw std::runtime_error("action failed");
}

// Reads address 0: a processor fault inside the program that runs the action.
extern "C" UINT WINAPI ReadNullAction(MSIHANDLE)
{
    volatile const UINT* volatile nowhere = nullptr;
    return *nowhere;
}

// Holds the session until the machine's named event that HOLDEVENT names is set (a minute at
// most), so a test can look at what the program shows meanwhile.
extern "C" UINT WINAPI WaitForEvent(MSIHANDLE install)
{
    const std::u16string name = Property(install, u"HOLDEVENT");
    const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, name.c_str());
    if (event == nullptr)
    {
        return ERROR_INSTALL_FAILURE;
    }
    const DWORD waited = WaitForSingleObject(event, 60000);
    CloseHandle(event);
    return waited == WAIT_OBJECT_0 ? ERROR_SUCCESS : ERROR_INSTALL_FAILURE;
}

// Holds the session for SLEEPMS milliseconds (20 s when unset), longer than a wizard waits for a
// cancel to be honoured; a test sees what the program does while an action never returns in time.
extern "C" UINT WINAPI SleepAction(MSIHANDLE install)
{
    const std::u16string text = Property(install, u"SLEEPMS");
    DWORD milliseconds = 20000;
    if (!text.empty())
    {
        milliseconds = 0;
        for (const char16_t c : text)
        {
            if (c < u'0' || c > u'9')
            {
                break;
            }
            milliseconds = milliseconds * 10 + static_cast<DWORD>(c - u'0');
        }
    }
    Sleep(milliseconds);
    return ERROR_SUCCESS;
}
