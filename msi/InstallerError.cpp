/*
 * Turns failed Win32 and Windows Installer calls into exceptions that can describe themselves
 * later, away from the place of failure. The code, context or error record is captured at
 * construction, and Describe appends the readable text to the caller's string. MsiInstallerError
 * has two flavours, told apart by m_isWindowsError: one formats its record through msi.dll, the
 * other uses the system's text and a context.
 */
#include "msi/InstallerError.h"

#include "msi/MsiBinding.h"
#include "msi/OmegaText.h"

using msiaccess::AppendFormat;
using msiaccess::AppendText;

// ---- WindowsError ----

WindowsError::WindowsError(DWORD errorCode, const WCHAR* context) : m_errorCode(errorCode)
{
    if (context != nullptr)
    {
        m_context = context;
    }
}

WindowsError::~WindowsError() = default;

IOmegaStringW& WindowsError::Describe(IOmegaStringW& out) const
{
    // With ALLOCATE_BUFFER the system allocates the text and stores its address here, which is why
    // the address is passed cast to a string pointer and the buffer is released with LocalFree
    // after use.
    WCHAR* systemText = nullptr;
    // Inserts stay as they are: the system's text of a code is read without arguments.
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        m_errorCode, 0, reinterpret_cast<LPWSTR>(&systemText), 0, nullptr);
    if (length > 0 && systemText != nullptr)
    {
        AppendText(out, std::u16string_view(systemText, length));
    }
    else
    {
        AppendFormat(out, u"Windows Error %u", m_errorCode);
    }
    if (systemText != nullptr)
    {
        LocalFree(systemText);
    }
    // The space is added even when the context is empty, so a description then ends in a blank.
    AppendText(out, u" ");
    AppendText(out, m_context.c_str());
    return out;
}

// ---- MsiInstallerError ----

MsiInstallerError::MsiInstallerError(LONG errorCode)
    : m_isWindowsError(false), m_errorCode(errorCode), m_record(MsiRecord::GetLastErrorRecord())
{
}

// m_record stays empty in this flavour, so GetRecord returns a null pointer that callers have to
// test before use.
MsiInstallerError::MsiInstallerError(DWORD win32Code, const WCHAR* context)
    : m_isWindowsError(true), m_errorCode(static_cast<LONG>(win32Code))
{
    if (context != nullptr)
    {
        m_context = context;
    }
}

// Copies share the error record through the smart pointer, so it stays open until the last of them
// is gone.
MsiInstallerError::MsiInstallerError(const MsiInstallerError& other)
    : InstallerError(other),
      m_isWindowsError(other.m_isWindowsError),
      m_context(other.m_context),
      m_errorCode(other.m_errorCode),
      m_record(other.m_record)
{
}

MsiInstallerError& MsiInstallerError::operator=(const MsiInstallerError& other)
{
    m_isWindowsError = other.m_isWindowsError;
    m_context = other.m_context;
    m_errorCode = other.m_errorCode;
    m_record = other.m_record;
    return *this;
}

MsiInstallerError::~MsiInstallerError() = default;

MsiSmartPtr<MsiRecord> MsiInstallerError::GetRecord() const
{
    return m_record;
}

void MsiInstallerError::SetRecord(const MsiSmartPtr<MsiRecord>& record)
{
    m_record = record;
}

IOmegaStringW& MsiInstallerError::Describe(IOmegaStringW& out) const
{
    if (m_isWindowsError)
    {
        // If the system has no text, or it does not fit into 256 characters, length is 0 and the
        // description starts directly with the "occured while" part.
        WCHAR systemText[256] = {};
        const DWORD length =
            FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           static_cast<DWORD>(m_errorCode), 0, systemText, 256, nullptr);
        AppendText(out, std::u16string_view(systemText, length));
        AppendText(out, u"\noccured while ");
        AppendText(out, m_context.c_str());
        return out;
    }
    // A null pointer, possible after SetRecord, becomes handle 0. Formatting that fails and leads
    // to the fallback text at the end.
    const MSIHANDLE record = m_record ? m_record->GetHandle() : 0;
    WCHAR empty[1] = {};
    DWORD length = 0;
    // The first call just measures. The length comes back without the terminator, so "failed with
    // 42" gives 14 and the second call needs room for 15; resize then cuts the terminator off
    // again.
    UINT result = msidll::MsiFormatRecordW(0, record, empty, &length);
    if (result == ERROR_MORE_DATA || result == ERROR_SUCCESS)
    {
        std::u16string text(length + 1, u'\0');
        DWORD size = length + 1;
        result = msidll::MsiFormatRecordW(0, record, text.data(), &size);
        if (result == ERROR_SUCCESS)
        {
            text.resize(size);
            AppendText(out, text);
            return out;
        }
    }
    AppendText(out, u"<Unable to format error record.>");
    return out;
}

void RaiseMsiError(LONG result)
{
    throw MsiInstallerError(result);
}

// The result points to a string literal, so it stays valid and is not to be freed.
const WCHAR* InstallStateName(int state)
{
    static const struct
    {
        int value;
        const WCHAR* text;
    } kNames[] = {
        {-7, u"NotUsed"},      {-6, u"BadConfig"}, {-5, u"Incomplete"},
        {-4, u"SourceAbsent"}, {-3, u"MoreData"},  {-2, u"InvalidArgument"},
        {-1, u"Unknown"},      {0, u"Broken"},     {1, u"Advertised or Removed"},
        {2, u"Absent"},        {3, u"Local"},      {4, u"Source"},
        {5, u"Default"},
    };
    for (const auto& name : kNames)
    {
        if (name.value == state)
        {
            return name.text;
        }
    }
    return u"Unrecognized INSTALLSTATE Value";
}
