/*
 * Builds the registry's three errors and writes their message arguments. Each constructor hands
 * the caller's file and line to IInstallerError and keeps only the values a report needs.
 * WriteMessageArgument then picks a value by its number, counted from 1, and passes any other
 * number to WriteInvalidArgument.
 */
#include "sysinfo/SystemInfoErrors.h"

#include "toolbox/ArdoInstallerError.h"

using ZTInstallerError::MessageStream;

CTAVOUNIST_MSIERROR::CTAVOUNIST_MSIERROR(const char* file, int line, UINT result)
    : IInstallerError(file, line, 0, nullptr, 0, nullptr), m_result(result)
{
}

bool CTAVOUNIST_MSIERROR::WriteMessageArgument(int n, MessageStream& stream) const
{
    if (n != 1)
    {
        return ZTInstallerError::WriteInvalidArgument(stream);
    }
    stream << static_cast<unsigned long long>(m_result);
    return true;
}

CTAVOUNIST_CANNOT_ACCESS_REGISTRY::CTAVOUNIST_CANNOT_ACCESS_REGISTRY(const char* file, int line,
                                                                     const WCHAR* path, LONG code)
    : IInstallerError(file, line, 0, nullptr, 0, nullptr), m_path(path), m_code(code)
{
}

bool CTAVOUNIST_CANNOT_ACCESS_REGISTRY::WriteMessageArgument(int n, MessageStream& stream) const
{
    switch (n)
    {
        case 1:
            stream << m_path.GetText();
            return true;
        case 2:
            // Widened as a signed number, so a negative code keeps its sign.
            stream << static_cast<long long>(m_code);
            return true;
        default:
            return ZTInstallerError::WriteInvalidArgument(stream);
    }
}

CTAVOUNIST_INVALID_OR_MISSING_OBJ_INFO::CTAVOUNIST_INVALID_OR_MISSING_OBJ_INFO(const char* file, int line)
    : IInstallerError(file, line, 0, nullptr, 0, nullptr)
{
}

bool CTAVOUNIST_INVALID_OR_MISSING_OBJ_INFO::WriteMessageArgument(int /*n*/, MessageStream& stream) const
{
    // This error has no arguments, so every number is invalid.
    return ZTInstallerError::WriteInvalidArgument(stream);
}
