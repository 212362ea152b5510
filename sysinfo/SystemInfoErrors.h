#pragma once
// The installed-product registry's three errors. None carries a message text: a report names the
// source file and line, and the arguments below.
#include "sysinfo/BasicLightString.h"
#include "toolbox/IInstallerError.h"

// A Windows Installer call failed; argument 1 is its result.
class CTAVOUNIST_MSIERROR : public ZTInstallerError::IInstallerError
{
public:
    CTAVOUNIST_MSIERROR(const char* file, int line, UINT result);
    UINT GetResult() const { return m_result; }
    bool WriteMessageArgument(int n, ZTInstallerError::MessageStream& stream) const override;

private:
    UINT m_result;
};

// A registry key could not be created or a value set; argument 1 is the full path, 2 the Win32 code.
class CTAVOUNIST_CANNOT_ACCESS_REGISTRY : public ZTInstallerError::IInstallerError
{
public:
    CTAVOUNIST_CANNOT_ACCESS_REGISTRY(const char* file, int line, const WCHAR* path, LONG code);
    const WCHAR* GetPath() const { return m_path.GetText(); }
    LONG GetCode() const { return m_code; }
    bool WriteMessageArgument(int n, ZTInstallerError::MessageStream& stream) const override;

private:
    BasicLightString<WCHAR> m_path;
    LONG m_code;
};

// A record to be written or deleted lacks the fields that make its key.
class CTAVOUNIST_INVALID_OR_MISSING_OBJ_INFO : public ZTInstallerError::IInstallerError
{
public:
    CTAVOUNIST_INVALID_OR_MISSING_OBJ_INFO(const char* file, int line);
    bool WriteMessageArgument(int n, ZTInstallerError::MessageStream& stream) const override;
};
