#pragma once
// The errors the application raises itself at start-up (the temporary-file error lives with the
// temporary files, the command-line error with the usage text).
#include "toolbox/ArdoInstallerError.h"

// Another installer session holds the session mutex: 12003.
class MutexNotGrabbed : public UserInstallerError
{
public:
    static constexpr UINT MessageId = 12003;

    MutexNotGrabbed(const char* file, int line);
    bool WriteMessageArgument(int n, ZTInstallerError::MessageStream& stream) const override;
};

// The machine does not meet a requirement: 12009 shows %1 (the user's text); %2 is the detail.
class MissingOSReq : public UserInstallerError
{
public:
    static constexpr UINT MessageId = 12009;

    MissingOSReq(const char* file, int line, ZTInstallerError::ArgumentText userText,
                 ZTInstallerError::ArgumentText detail, const WCHAR* debugText = u"%2");
    bool WriteMessageArgument(int n, ZTInstallerError::MessageStream& stream) const override;

private:
    ZTInstallerError::ArgumentText m_userText;
    ZTInstallerError::ArgumentText m_detail;
};

// A window of the installer could not be made: 10001, %1 its name, %2 the Windows error.
class DlgCreateError : public ArdoInstallerError
{
public:
    static constexpr UINT MessageId = 10001;

    DlgCreateError(const char* file, int line, ZTInstallerError::ArgumentText window, DWORD windowsError,
                   const WCHAR* debugText = u"Error creating %1.  Window Error: %2");
    bool WriteMessageArgument(int n, ZTInstallerError::MessageStream& stream) const override;

private:
    ZTInstallerError::ArgumentText m_window;
    DWORD m_windowsError;
};
