#pragma once
// Ends a started va_list on every path out of the function, also when the work it feeds throws.
#include <cstdarg>

namespace TavoToolbox
{

class VaListEnd
{
public:
    explicit VaListEnd(va_list& args) : m_args(args) {}
    VaListEnd(const VaListEnd&) = delete;
    VaListEnd& operator=(const VaListEnd&) = delete;
    ~VaListEnd() { va_end(m_args); }

private:
    va_list& m_args;
};

}  // namespace TavoToolbox
