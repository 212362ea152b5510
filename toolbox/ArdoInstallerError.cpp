/*
 * Writes module handles, type names and a fixed error text into message streams.
 */
#include "toolbox/ArdoInstallerError.h"

#include <cstdint>

#include "toolbox/Utilities.h"

namespace ZTInstallerError
{

void WriteModuleHandle(MessageStream& stream, HMODULE module)
{
    uintptr_t value = reinterpret_cast<uintptr_t>(module);
    char16_t digits[2 * sizeof(uintptr_t)];
    size_t count = 0;
    // Digits are stored lowest first and written backwards: 0x1A2B is stored as B, 2, A, 1 and
    // comes out as 00001A2B. The do loop gives a null handle one digit.
    do
    {
        digits[count++] = u"0123456789ABCDEF"[value & 0xF];
        value >>= 4;
    } while (value != 0);
    for (size_t pad = count; pad < 8; ++pad)
    {
        stream << u'0';
    }
    while (count > 0)
    {
        stream << digits[--count];
    }
}

void WriteTypeName(MessageStream& stream, const std::type_info& type)
{
    stream << std::u16string_view(TavoToolbox::GetTypeName(type));
}

bool WriteInvalidArgument(MessageStream& stream)
{
    stream << IInstallerError::InvalidArgument;
    return false;
}

}  // namespace ZTInstallerError
