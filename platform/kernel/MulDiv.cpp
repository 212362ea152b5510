// MulDiv: a 64-bit intermediate product, rounded half away from zero as Windows rounds it.
#include <cstdint>
#include <cstdlib>
#include <limits>

#include <winbase.h>

int WINAPI MulDiv(int nNumber, int nNumerator, int nDenominator)
{
    if (nDenominator == 0)
    {
        return -1;
    }
    const int64_t product = static_cast<int64_t>(nNumber) * nNumerator;
    int64_t quotient = product / nDenominator;
    const int64_t remainder = product % nDenominator;
    // The denominator is widened first because the absolute value of INT_MIN does not fit an int.
    if (2 * std::llabs(remainder) >= std::llabs(static_cast<int64_t>(nDenominator)))
    {
        // A quotient truncated to 0 has no sign, so the operands supply it: -1 * 1 / 2 gives 0,
        // then -1.
        quotient += ((product < 0) != (nDenominator < 0)) ? -1 : 1;
    }
    if (quotient > std::numeric_limits<int>::max() || quotient < std::numeric_limits<int>::min())
    {
        return -1;
    }
    return static_cast<int>(quotient);
}
