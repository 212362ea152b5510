// A linked installer for the install tests: appends its command line to the file LINKED_SLAVE_LOG
// names, then ends as LINKED_SLAVE_MODE says: "exit <code>"; "cancel" waits for the master's
// cancel message and ends with 1602; "respawn <code>" starts itself again (the new process writes
// its thread and process id to LINKED_SLAVE_IDS once it runs, LINKED_SLAVE_ANNOUNCE_MS after its
// start, 300 by default) and ends with 263211, the new one with <code>; "respawn cancel" makes the
// new one wait for the master's cancel instead.
#include <string>

#include "windows.h"

namespace
{

std::u16string Variable(const WCHAR* name)
{
    WCHAR value[1024] = {};
    GetEnvironmentVariableW(name, value, 1024);
    return value;
}

void Append(const std::u16string& file, const std::u16string& text)
{
    const HANDLE handle = CreateFileW(file.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
    {
        return;
    }
    std::string bytes;
    for (char16_t c : text)
    {
        bytes.push_back(c < 128 ? static_cast<char>(c) : '?');
    }
    DWORD written = 0;
    WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(handle);
}

UINT Number(const std::u16string& text, size_t at)
{
    UINT value = 0;
    for (size_t i = at; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
    {
        value = value * 10 + (text[i] - u'0');
    }
    return value;
}

// 1602 once the master's cancel arrives; 1603 when it has not come within 30 s.
int WaitForCancel()
{
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < 30000)
    {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
        MSG message = {};
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
        {
            if (message.message == WM_USER + 16)
            {
                return 1602;
            }
        }
    }
    return 1603;
}

}  // namespace

int main()
{
    const std::u16string mode = Variable(u"LINKED_SLAVE_MODE");
    if (mode.rfind(u"respawned ", 0) == 0)
    {
        // The queue exists before the announcement, so a cancel posted right after it is kept.
        MSG message = {};
        PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
        // Announce late: the master must keep asking.
        const std::u16string delay = Variable(u"LINKED_SLAVE_ANNOUNCE_MS");
        Sleep(delay.empty() ? 300 : Number(delay, 0));
        WCHAR ids[64] = {};
        swprintf_s(ids, 64, u"%u %u", static_cast<unsigned>(GetCurrentThreadId()),
                   static_cast<unsigned>(GetCurrentProcessId()));
        Append(Variable(u"LINKED_SLAVE_IDS"), ids);
        if (mode == u"respawned cancel")
        {
            return winplatform::ExitFromMain(WaitForCancel());
        }
        Sleep(700);
        return winplatform::ExitFromMain(Number(mode, 10));
    }
    Append(Variable(u"LINKED_SLAVE_LOG"), std::u16string(GetCommandLineW()) + u"\n");
    if (mode == u"cancel")
    {
        return winplatform::ExitFromMain(WaitForCancel());
    }
    if (mode.rfind(u"respawn ", 0) == 0)
    {
        SetEnvironmentVariableW(u"LINKED_SLAVE_MODE", (u"respawned " + mode.substr(8)).c_str());
        WCHAR self[MAX_PATH] = {};
        GetModuleFileNameW(nullptr, self, MAX_PATH);
        std::u16string line = u"\"" + std::u16string(self) + u"\"";
        STARTUPINFOW startup = {};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION process = {};
        if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                            &process))
        {
            return winplatform::ExitFromMain(1603);
        }
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        return winplatform::ExitFromMain(263211);
    }
    return winplatform::ExitFromMain(mode.rfind(u"exit ", 0) == 0 ? Number(mode, 5) : 0);
}
