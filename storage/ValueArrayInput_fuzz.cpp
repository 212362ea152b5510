// A value array from the host, as DataObjSetArray reads it: the first byte picks the type code
// and whether the rest is one packed string or a list of texts.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "HostBinding.h"
#include "ValueArrayInput.h"

using graphon::HostHandle;

extern "C" graphon::AllocHostHandleFn AllocHostHandle;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The run-time stand-in is linked in: it is the host.
    static const bool hosted = []
    {
        HMODULE rode = nullptr;
        GetModuleHandleExW(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            reinterpret_cast<LPCWSTR>(&AllocHostHandle), &rode);
        gvstorage::host::SetModule(rode);
        return rode != nullptr;
    }();
    if (!hosted)
    {
        __builtin_trap();
    }
    if (size == 0)
    {
        return 0;
    }
    static const int32_t codes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 23, 24, 30, 0};
    const int32_t type = codes[data[0] % (sizeof codes / sizeof codes[0])];
    const bool asTexts = data[0] & 0x80;
    ++data;
    --size;

    HostHandle array = gvstorage::host::AllocHandleZeroed(graphon::ArrayBytes(2));
    HostHandle string = gvstorage::host::AllocHandleZeroed(size + graphon::kStringExtraBytes);
    graphon::WriteCount(*string, static_cast<graphon::HostCount>(size));
    std::memcpy(*string + graphon::kStringBytesOffset, data, size);
    graphon::ArrayElements(*array)[0] = string;
    // Texts: the first byte of the rest is the element count the array claims (at most its room).
    graphon::WriteCount(*array, asTexts ? (size ? data[0] % 3 : 0) : 1);

    gvstorage::ArrayInput input;
    const int32_t status = gvstorage::ReadArrayInput(array, type, &input);
    if (status == 0 && !gvstorage::IsText(type) &&
        input.bytes.size() != input.count * gvstorage::ValueSize(type))
    {
        __builtin_trap();
    }
    gvstorage::host::FreeHandle(string);
    gvstorage::host::FreeHandle(array);
    return 0;
}
