// Thread names through the host: /proc/self/task/<id>/comm is what pthread_setname_np writes, and
// it reaches any thread of the process, not only the caller.
#include <cstring>
#include <fstream>
#include <string>

#include "kernel/Utf.h"
#include "windows.h"

namespace
{

std::string CommPath(DWORD id)
{
    return "/proc/self/task/" + std::to_string(id) + "/comm";
}

// At most 15 bytes of UTF-8, never half a character.
std::string HostName(std::u16string_view name)
{
    std::string utf8 = winplatform::ToUtf8(name);
    if (utf8.size() > 15)
    {
        size_t cut = 15;
        while (cut > 0 && (static_cast<unsigned char>(utf8[cut]) & 0xC0) == 0x80)
        {
            --cut;
        }
        utf8.resize(cut);
    }
    return utf8;
}

}  // namespace

HRESULT WINAPI SetThreadDescription(HANDLE hThread, PCWSTR lpThreadDescription)
{
    if (!lpThreadDescription)
    {
        return E_INVALIDARG;
    }
    const DWORD id = GetThreadId(hThread);
    if (id == 0)
    {
        return HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE);
    }
    std::ofstream comm(CommPath(id));
    comm << HostName(lpThreadDescription);
    comm.close();
    // A thread that has already ended keeps no name, as nothing can read it any more.
    return S_OK;
}

HRESULT WINAPI GetThreadDescription(HANDLE hThread, PWSTR* ppszThreadDescription)
{
    if (!ppszThreadDescription)
    {
        return E_INVALIDARG;
    }
    *ppszThreadDescription = nullptr;
    const DWORD id = GetThreadId(hThread);
    if (id == 0)
    {
        return HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE);
    }
    std::ifstream comm(CommPath(id));
    std::string name;
    std::getline(comm, name);
    const std::u16string wide = winplatform::FromUtf8(name);
    auto* block = static_cast<PWSTR>(LocalAlloc(0, (wide.size() + 1) * sizeof(WCHAR)));
    if (!block)
    {
        return E_OUTOFMEMORY;
    }
    std::memcpy(block, wide.c_str(), (wide.size() + 1) * sizeof(WCHAR));
    *ppszThreadDescription = block;
    return S_OK;
}
