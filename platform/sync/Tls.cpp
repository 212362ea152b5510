// Thread-local storage slots. A freed slot reads as null in every thread, also in threads that
// had set it, because each value remembers the generation of the slot it was stored under.
#include <mutex>
#include <vector>

#include "windows.h"

namespace
{

constexpr DWORD kSlots = 1088;  // TLS_MINIMUM_AVAILABLE plus the expansion slots, as on Windows

struct SlotTable
{
    std::mutex lock;
    bool used[kSlots] = {};
    unsigned generation[kSlots] = {};
};

SlotTable& Slots()
{
    static auto* table = new SlotTable;
    return *table;
}

struct Value
{
    unsigned generation = 0;
    LPVOID value = nullptr;
};

thread_local std::vector<Value> t_values;

unsigned GenerationOf(DWORD index, bool& used)
{
    SlotTable& table = Slots();
    std::lock_guard guard(table.lock);
    used = table.used[index];
    return table.generation[index];
}

}  // namespace

DWORD WINAPI TlsAlloc()
{
    SlotTable& table = Slots();
    std::lock_guard guard(table.lock);
    for (DWORD i = 0; i < kSlots; ++i)
    {
        if (!table.used[i])
        {
            table.used[i] = true;
            ++table.generation[i];
            return i;
        }
    }
    SetLastError(ERROR_NO_MORE_ITEMS);
    return TLS_OUT_OF_INDEXES;
}

BOOL WINAPI TlsFree(DWORD dwTlsIndex)
{
    SlotTable& table = Slots();
    std::lock_guard guard(table.lock);
    if (dwTlsIndex >= kSlots || !table.used[dwTlsIndex])
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    table.used[dwTlsIndex] = false;
    ++table.generation[dwTlsIndex];
    return TRUE;
}

LPVOID WINAPI TlsGetValue(DWORD dwTlsIndex)
{
    bool used = false;
    const unsigned generation = dwTlsIndex < kSlots ? GenerationOf(dwTlsIndex, used) : 0;
    if (!used)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Callers tell a stored null from a failure by the last error.
    SetLastError(ERROR_SUCCESS);
    if (dwTlsIndex >= t_values.size() || t_values[dwTlsIndex].generation != generation)
    {
        return nullptr;
    }
    return t_values[dwTlsIndex].value;
}

BOOL WINAPI TlsSetValue(DWORD dwTlsIndex, LPVOID lpTlsValue)
{
    bool used = false;
    const unsigned generation = dwTlsIndex < kSlots ? GenerationOf(dwTlsIndex, used) : 0;
    if (!used)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (dwTlsIndex >= t_values.size())
    {
        t_values.resize(std::max<size_t>(dwTlsIndex + 1, TLS_MINIMUM_AVAILABLE));
    }
    t_values[dwTlsIndex] = {generation, lpTlsValue};
    return TRUE;
}
