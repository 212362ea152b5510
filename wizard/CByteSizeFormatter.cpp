/*
 * Turns a byte count into text in two printf passes: BuildFormat makes a format holding the
 * precision and the unit name, and Format fills in the number after dividing it by 1024 once per
 * unit step.
 */
#include "wizard/CByteSizeFormatter.h"

#include <cmath>

namespace
{

std::u16string Printf(const WCHAR* format, auto... args)
{
    WCHAR buffer[128];
    const int length = _snwprintf(buffer, 128, format, args...);
    return length >= 0 ? std::u16string(buffer, static_cast<size_t>(length)) : std::u16string(buffer, 127);
}

}  // namespace

void CByteSizeFormatter::SetUnitName(size_t index, const std::u16string& name)
{
    m_unitNames.insert(m_unitNames.begin() + static_cast<std::ptrdiff_t>(std::min(index, m_unitNames.size())),
                       name);
}

std::u16string CByteSizeFormatter::BuildFormat(int exponent, size_t& unit) const
{
    // A negative exponent (a magnitude below 1) wraps to a huge unit and so takes the last one.
    unit = static_cast<unsigned>(exponent) / 3u;
    // Digits before the point use up the significant digits: with 3 wanted, exponent 4 (10000)
    // leaves 3 - 1 - 1 = 1 decimal. Past the last unit the whole part can grow beyond three
    // digits, so the decimals are dropped.
    int precision = std::max(0, m_significantDigits - exponent % 3 - 1);
    if (unit >= m_unitNames.size())
    {
        unit = m_unitNames.empty() ? 0 : m_unitNames.size() - 1;
        precision = 0;
    }
    const WCHAR* name = unit < m_unitNames.size() ? m_unitNames[unit].c_str() : u"";
    return Printf(u"%%.%df %s", precision, name);
}

std::u16string CByteSizeFormatter::Format(double value) const
{
    const int exponent = value == 0.0 ? 0 : static_cast<int>(std::trunc(std::log10(std::fabs(value))));
    size_t unit = 0;
    const std::u16string format = BuildFormat(exponent, unit);
    for (size_t step = 0; step < unit; ++step)
    {
        value /= 1024.0;
    }
    return Printf(format.c_str(), value);
}

CByteSizeFormatter& GetByteSizeFormatter()
{
    static CByteSizeFormatter formatter;
    return formatter;
}
