#pragma once
// Disk-space figures as a number and a unit ("1.50 KB", "320 MB") with a fixed number of
// significant digits. The unit is chosen by the value's decimal digits, in groups of three, while
// the value is divided by 1024 per unit, so 1000 bytes read 0.98 KB.
#include <cstdint>
#include <string>
#include <vector>

#include "toolbox/WinApi.h"

class CByteSizeFormatter
{
public:
    // Inserts the name at the index (past the end: appended); index 0 names bytes, each further one
    // the next multiple of 1024.
    void SetUnitName(size_t index, const std::u16string& name);
    void SetSignificantDigits(int digits) { m_significantDigits = digits; }

    // The list must not be empty.
    std::u16string Format(double value) const;
    std::u16string Format(uint64_t value) const { return Format(static_cast<double>(value)); }
    std::u16string Format(int64_t value) const { return Format(static_cast<double>(value)); }
    std::u16string Format(uint32_t value) const { return Format(static_cast<double>(value)); }
    std::u16string Format(int32_t value) const { return Format(static_cast<double>(value)); }

    // The unit index and the printf format ("%.2f KB") for a decimal exponent.
    std::u16string BuildFormat(int exponent, size_t& unit) const;

private:
    std::vector<std::u16string> m_unitNames;
    int m_significantDigits = 0;
};

// The one formatter of the process; the application fills its units at start-up.
CByteSizeFormatter& GetByteSizeFormatter();
