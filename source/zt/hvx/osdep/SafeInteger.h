#pragma once
// Checked unsigned 32-bit arithmetic for buffer sizes: overflow raises OutOfRange before anything
// is allocated.
#include <cstdint>

#include "Exceptions.h"

namespace zt::hvx
{

class SafeInteger
{
public:
    explicit SafeInteger(uint64_t value)
    {
        if (value > 0xFFFFFFFFu)
        {
            ZT_HVX_THROW(exception::OutOfRange());
        }
        m_value = static_cast<uint32_t>(value);
    }
    SafeInteger operator+(uint64_t other) const { return SafeInteger(uint64_t{m_value} + other); }
    SafeInteger Doubled() const
    {
        if (m_value & 0x80000000u)
        {
            ZT_HVX_THROW(exception::OutOfRange());
        }
        return SafeInteger(uint64_t{m_value} * 2);
    }
    uint32_t Value() const { return m_value; }

private:
    uint32_t m_value = 0;
};

// A signed count as unsigned; a negative one raises OutOfRange.
inline uint32_t NumericCast(int32_t value)
{
    if (value < 0)
    {
        ZT_HVX_THROW(exception::OutOfRange());
    }
    return static_cast<uint32_t>(value);
}

}  // namespace zt::hvx
