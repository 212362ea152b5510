#pragma once
// The exceptions the Windows Installer wrappers raise. what() is "InstallerError" for every class;
// Describe carries the failure.
#include <exception>

#include "msi/MsiObject.h"
#include "msi/MsiRecord.h"

class InstallerError : public std::exception
{
public:
    ~InstallerError() override = default;
    const char* what() const noexcept override { return "InstallerError"; }
    // Appends the description of the failure; returns `out`.
    virtual IOmegaStringW& Describe(IOmegaStringW& out) const = 0;
};

// A Win32 call of the wrappers failed (temporary files, file writes, deletion).
class WindowsError : public InstallerError
{
public:
    // A null context leaves the context empty.
    WindowsError(DWORD errorCode, const WCHAR* context);
    WindowsError(const WindowsError&) = default;
    WindowsError& operator=(const WindowsError&) = default;
    ~WindowsError() override;

    DWORD GetErrorCode() const { return m_errorCode; }
    // The system's text of the code (else "Windows Error <code>"), one space, the context.
    IOmegaStringW& Describe(IOmegaStringW& out) const override;

private:
    DWORD m_errorCode;
    MsiOmegaString m_context;
};

// A msi.dll call of the wrappers gave a result the caller does not handle.
class MsiInstallerError : public InstallerError
{
public:
    // Keeps the result and takes Windows Installer's last error record of the calling thread.
    explicit MsiInstallerError(LONG errorCode);
    // A Win32 failure described by the system's text and a context; carries no record.
    MsiInstallerError(DWORD win32Code, const WCHAR* context);
    MsiInstallerError(const MsiInstallerError& other);
    MsiInstallerError& operator=(const MsiInstallerError& other);
    ~MsiInstallerError() override;

    LONG GetErrorCode() const { return m_errorCode; }
    // A shared reference to the error record (its handle is 0 when Windows Installer held none).
    MsiSmartPtr<MsiRecord> GetRecord() const;
    void SetRecord(const MsiSmartPtr<MsiRecord>& record);
    // The record formatted by Windows Installer, or "<Unable to format error record.>".
    IOmegaStringW& Describe(IOmegaStringW& out) const override;

private:
    bool m_isWindowsError;
    MsiOmegaString m_context;
    LONG m_errorCode;
    MsiSmartPtr<MsiRecord> m_record;
};

// Raises MsiInstallerError for `result`, constructed here, on the failing thread.
[[noreturn]] void RaiseMsiError(LONG result);
// Raises for every result but ERROR_SUCCESS.
inline void CheckMsiResult(UINT result)
{
    if (result != 0)
    {
        RaiseMsiError(static_cast<LONG>(result));
    }
}

// The text of a Windows Installer INSTALLSTATE value; "Unrecognized INSTALLSTATE Value" for others.
const WCHAR* InstallStateName(int state);
