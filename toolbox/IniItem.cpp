#include "toolbox/IniItem.h"

#include <cerrno>
#include <limits>

#include "toolbox/DebugLog.h"
#include "toolbox/ErrorReport.h"
#include "toolbox/IniFile.h"
#include "toolbox/IniSection.h"
#include "toolbox/ScannedDigits.h"
#include "toolbox/WStringBuffer.h"

namespace TavoToolbox
{

namespace
{

constexpr size_t kFirstValueSize = 256;

template <typename T>
void ScanUnsigned(const std::u16string& text, const WCHAR* format, T& out)
{
    if (text.empty())
    {
        out = 0;
        return;
    }
    T value = 0;
    if (swscanf(text.c_str(), format, &value) != 1)
    {
        RaiseCRuntimeError(EINVAL, u"_stscanf");
        return;
    }
    if (!ScannedDigitsFit<T>(text))
    {
        RaiseCRuntimeError(ERANGE, u"_stscanf");
        return;
    }
    out = value;
}

}  // namespace

void IniItem::GetValue(std::u16string& out) const
{
    const WCHAR* const file = m_section->GetFile()->GetPath().GetString();
    // A value that filled the buffer (size - 1 characters) may have been cut: read it again into
    // twice the room until it fits.
    for (size_t size = kFirstValueSize;; size *= 2)
    {
        DWORD length = 0;
        {
            WStringBuffer buffer(out, size);
            length = GetPrivateProfileStringW(m_section->GetName().c_str(), m_key.c_str(), u"", buffer,
                                              static_cast<DWORD>(size), file);
        }
        if (length < size - 1)
        {
            return;
        }
    }
}

void IniItem::GetUnsigned(DWORD& out) const
{
    std::u16string text;
    GetValue(text);
    static_assert(sizeof(DWORD) == 4, "%lu reads 32 bits");
    ScanUnsigned(text, u"%lu", out);
}

void IniItem::GetUInt64(ULONGLONG& out) const
{
    std::u16string text;
    GetValue(text);
    static_assert(sizeof(ULONGLONG) == 8, "%I64u reads 64 bits");
    ScanUnsigned(text, u"%I64u", out);
}

void IniItem::GetBool(bool& out) const
{
    std::u16string text;
    GetValue(text);
    if (text.empty())
    {
        out = false;
        return;
    }
    if (_wcsicmp(text.c_str(), u"false") == 0)
    {
        out = false;
        return;
    }
    if (_wcsicmp(text.c_str(), u"true") == 0)
    {
        out = true;
        return;
    }
    int value = 0;
    if (swscanf(text.c_str(), u"%d", &value) != 1)
    {
        RaiseCRuntimeError(EINVAL, u"_stscanf");
        return;
    }
    // Up to 32 bits the wrapped number is zero only for zero; beyond, 4294967296 would read false.
    if (!ScannedDigitsFit<DWORD>(text))
    {
        RaiseCRuntimeError(ERANGE, u"_stscanf");
        return;
    }
    out = value != 0;
}

void IniItem::GetPath(StrictPath& out, UINT flags) const
{
    // The whole value goes to the path, so a path too long is refused (or cut, when the caller's
    // path allows it) rather than silently read as its first 259 characters.
    std::u16string text;
    GetValue(text);
    out.Assign(text.c_str(), flags);
}

bool IniItem::SetValue(const WCHAR* value) const
{
    const WCHAR* const file = m_section->GetFile()->GetPath().GetString();
    if (WritePrivateProfileStringW(m_section->GetName().c_str(), m_key.c_str(), value, file))
    {
        return true;
    }
    const DWORD error = GetLastError();
    AddToDebugLog(u"Writing ini item [%s] %s to %s failed. Error code: %u", m_section->GetName().c_str(),
                  m_key.c_str(), file, error);
    SetLastError(error);
    return false;
}

bool IniItem::SetUnsigned(DWORD value) const
{
    WCHAR text[16] = {};
    if (swprintf(text, sizeof text / sizeof text[0], u"%lu", value) < 0)
    {
        RaiseCRuntimeError(u"_stprintf");
        return false;
    }
    return SetValue(text);
}

}  // namespace TavoToolbox
