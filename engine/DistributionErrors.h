#pragma once
// The distribution engine's own error classes (with the value and object errors it shares with the
// model): bad conditions, service failures, failed launch conditions and the developer errors of a
// distribution.
#include <string>
#include <vector>

#include "config/ObjectErrors.h"
#include "toolbox/ArdoInstallerError.h"

// A condition of the distribution's tables that Windows Installer cannot evaluate; %1 the condition.
class BadCondition : public ArdoInstallerError
{
public:
    static constexpr UINT MessageId = 11009;

    BadCondition(const char* file, int line, ZTInstallerError::ArgumentText condition);
    bool WriteMessageArgument(int n, ZTInstallerError::MessageStream& stream) const override;

private:
    ZTInstallerError::ArgumentText m_condition;
};

// The Windows Installer service could not be started; %1 the system's text for the error.
class MSIServiceStartError : public UserInstallerError
{
public:
    static constexpr UINT MessageId = 12011;

    MSIServiceStartError(const char* file, int line, ZTInstallerError::ArgumentText errorText,
                         const WCHAR* debugText = nullptr);
    bool WriteMessageArgument(int n, ZTInstallerError::MessageStream& stream) const override;

private:
    ZTInstallerError::ArgumentText m_errorText;
};

// A service could not be stopped: %1 the service, %2 the failing function, %3 the error code, %4
// its text.
class ServiceControlError : public UserInstallerError
{
public:
    static constexpr UINT MessageId = 12006;

    ServiceControlError(const char* file, int line, ZTInstallerError::ArgumentText service,
                        ZTInstallerError::ArgumentText function, DWORD error,
                        ZTInstallerError::ArgumentText errorText);
    bool WriteMessageArgument(int n, ZTInstallerError::MessageStream& stream) const override;

private:
    ZTInstallerError::ArgumentText m_service;
    ZTInstallerError::ArgumentText m_function;
    DWORD m_error;
    ZTInstallerError::ArgumentText m_errorText;
};

// A launch condition of the distribution failed: %1 the condition, %2 the text shown (the message
// is the text alone).
class LaunchConditionFailed : public UserInstallerError
{
public:
    static constexpr UINT MessageId = 12010;

    LaunchConditionFailed(const char* file, int line, ZTInstallerError::ArgumentText condition,
                          ZTInstallerError::ArgumentText text, const WCHAR* debugText = nullptr);
    bool WriteMessageArgument(int n, ZTInstallerError::MessageStream& stream) const override;

private:
    ZTInstallerError::ArgumentText m_condition;
    ZTInstallerError::ArgumentText m_text;
};

// A required patch cannot be installed: %1 the patch, %2 the install state name of its product. The
// error code is 12012; the message has an id of its own, since the program's 12012 is another text.
class MissingPatchReq : public UserInstallerError
{
public:
    static constexpr LONG ErrorCode = 12012;
    static constexpr UINT MessageId = 12026;

    MissingPatchReq(const char* file, int line, ZTInstallerError::ArgumentText patch,
                    ZTInstallerError::ArgumentText productState, const WCHAR* debugText = nullptr);
    bool WriteMessageArgument(int n, ZTInstallerError::MessageStream& stream) const override;

private:
    ZTInstallerError::ArgumentText m_patch;
    ZTInstallerError::ArgumentText m_productState;
};

// A module could not be unloaded; %1 its path.
class DllUnloadFailed : public ArdoInstallerError
{
public:
    static constexpr UINT MessageId = 10012;

    DllUnloadFailed(const char* file, int line, ZTInstallerError::ArgumentText path,
                    const WCHAR* debugText = nullptr);
    bool WriteMessageArgument(int n, ZTInstallerError::MessageStream& stream) const override;

private:
    ZTInstallerError::ArgumentText m_path;
};

// The developer errors of a distribution, each one report: %1 the numbered problems.
class InvalidDependencies : public ArdoInstallerError
{
public:
    static constexpr UINT MessageId = 11004;

    InvalidDependencies(const char* file, int line, ZTInstallerError::ArgumentText report);
    bool WriteMessageArgument(int n, ZTInstallerError::MessageStream& stream) const override;

private:
    ZTInstallerError::ArgumentText m_report;
};

// %1 the lines joined with CR LF.
class InvalidFeatureTree : public ArdoInstallerError
{
public:
    static constexpr UINT MessageId = 11003;

    InvalidFeatureTree(const char* file, int line, std::vector<std::u16string> lines);
    bool WriteMessageArgument(int n, ZTInstallerError::MessageStream& stream) const override;
    const std::vector<std::u16string>& GetLines() const { return m_lines; }

private:
    std::vector<std::u16string> m_lines;
};

// %1 the conflicts: each claimed part and the core parts that claim it.
class MultipleCoreParts : public ArdoInstallerError
{
public:
    static constexpr UINT MessageId = 11011;

    MultipleCoreParts(const char* file, int line, std::vector<std::u16string> conflicts);
    bool WriteMessageArgument(int n, ZTInstallerError::MessageStream& stream) const override;

private:
    std::vector<std::u16string> m_conflicts;
};
