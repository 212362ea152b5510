/*
 * Defines the setup errors that carry their own message arguments. A constructor hands its base
 * the source position, the message id and the resource module, and moves the argument texts into
 * members, so the error owns them once thrown. WriteMessageArgument later writes the value for a
 * placeholder number to the stream. Numbers start at 1 and must match the placeholders in the
 * message text; one outside a type's range goes to WriteInvalidArgument, whose result is returned.
 */
#include "engine/DistributionErrors.h"

// Argument 1 is the condition as written in the database. There is no debug text, hence the null
// pointer.
BadCondition::BadCondition(const char* file, int line, ZTInstallerError::ArgumentText condition)
    : ArdoInstallerError(file, line, MessageId, GetInstallerResourceModule, MessageId, nullptr),
      m_condition(std::move(condition))
{
}

bool BadCondition::WriteMessageArgument(int n, ZTInstallerError::MessageStream& stream) const
{
    if (n != 1)
    {
        return ZTInstallerError::WriteInvalidArgument(stream);
    }
    stream << m_condition;
    return true;
}

// The error text arrives ready for display as argument 1; the debug text is separate and chosen by
// the thrower.
MSIServiceStartError::MSIServiceStartError(const char* file, int line,
                                           ZTInstallerError::ArgumentText errorText, const WCHAR* debugText)
    : UserInstallerError(file, line, MessageId, GetInstallerResourceModule, MessageId, debugText),
      m_errorText(std::move(errorText))
{
}

bool MSIServiceStartError::WriteMessageArgument(int n, ZTInstallerError::MessageStream& stream) const
{
    if (n != 1)
    {
        return ZTInstallerError::WriteInvalidArgument(stream);
    }
    stream << m_errorText;
    return true;
}

// The debug text is fixed here, and its %1 to %3 are the service, the function and the error
// number. The error text is argument 4, which the debug text does not use.
ServiceControlError::ServiceControlError(const char* file, int line, ZTInstallerError::ArgumentText service,
                                         ZTInstallerError::ArgumentText function, DWORD error,
                                         ZTInstallerError::ArgumentText errorText)
    : UserInstallerError(file, line, MessageId, GetInstallerResourceModule, MessageId,
                         u"Service=%1, Function=%2, Error=%3"),
      m_service(std::move(service)),
      m_function(std::move(function)),
      m_error(error),
      m_errorText(std::move(errorText))
{
}

// Renumbering a case would also change what the debug text given in the constructor shows.
bool ServiceControlError::WriteMessageArgument(int n, ZTInstallerError::MessageStream& stream) const
{
    switch (n)
    {
        case 1:
            stream << m_service;
            return true;
        case 2:
            stream << m_function;
            return true;
        case 3:
            // The DWORD is widened explicitly so that the call picks the stream's overload for
            // that type.
            stream << static_cast<unsigned long long>(m_error);
            return true;
        case 4:
            stream << m_errorText;
            return true;
        default:
            return ZTInstallerError::WriteInvalidArgument(stream);
    }
}

// Keeps the condition and its explanatory text apart, so a message can use either one: the
// condition is argument 1 and the text argument 2.
LaunchConditionFailed::LaunchConditionFailed(const char* file, int line,
                                             ZTInstallerError::ArgumentText condition,
                                             ZTInstallerError::ArgumentText text, const WCHAR* debugText)
    : UserInstallerError(file, line, MessageId, GetInstallerResourceModule, MessageId, debugText),
      m_condition(std::move(condition)),
      m_text(std::move(text))
{
}

bool LaunchConditionFailed::WriteMessageArgument(int n, ZTInstallerError::MessageStream& stream) const
{
    switch (n)
    {
        case 1:
            stream << m_condition;
            return true;
        case 2:
            stream << m_text;
            return true;
        default:
            return ZTInstallerError::WriteInvalidArgument(stream);
    }
}

// Passes ErrorCode as the first id and MessageId as the second, where the other types here give
// MessageId for both. The two must not be merged when this constructor is changed.
MissingPatchReq::MissingPatchReq(const char* file, int line, ZTInstallerError::ArgumentText patch,
                                 ZTInstallerError::ArgumentText productState, const WCHAR* debugText)
    : UserInstallerError(file, line, ErrorCode, GetInstallerResourceModule, MessageId, debugText),
      m_patch(std::move(patch)),
      m_productState(std::move(productState))
{
}

// Argument 1 is the patch and argument 2 the product state, in the order of the constructor's
// parameters.
bool MissingPatchReq::WriteMessageArgument(int n, ZTInstallerError::MessageStream& stream) const
{
    switch (n)
    {
        case 1:
            stream << m_patch;
            return true;
        case 2:
            stream << m_productState;
            return true;
        default:
            return ZTInstallerError::WriteInvalidArgument(stream);
    }
}

// The path of the DLL is the single argument, kept as a member because the message may be built
// long after the throw.
DllUnloadFailed::DllUnloadFailed(const char* file, int line, ZTInstallerError::ArgumentText path,
                                 const WCHAR* debugText)
    : ArdoInstallerError(file, line, MessageId, GetInstallerResourceModule, MessageId, debugText),
      m_path(std::move(path))
{
}

bool DllUnloadFailed::WriteMessageArgument(int n, ZTInstallerError::MessageStream& stream) const
{
    if (n != 1)
    {
        return ZTInstallerError::WriteInvalidArgument(stream);
    }
    stream << m_path;
    return true;
}

// The report is inserted whole as argument 1, so its layout is settled by whoever throws the
// error.
InvalidDependencies::InvalidDependencies(const char* file, int line, ZTInstallerError::ArgumentText report)
    : ArdoInstallerError(file, line, MessageId, GetInstallerResourceModule, MessageId, nullptr),
      m_report(std::move(report))
{
}

bool InvalidDependencies::WriteMessageArgument(int n, ZTInstallerError::MessageStream& stream) const
{
    if (n != 1)
    {
        return ZTInstallerError::WriteInvalidArgument(stream);
    }
    stream << m_report;
    return true;
}

// Takes the lines as a list and leaves joining them to WriteMessageArgument.
InvalidFeatureTree::InvalidFeatureTree(const char* file, int line, std::vector<std::u16string> lines)
    : ArdoInstallerError(file, line, MessageId, GetInstallerResourceModule, MessageId, nullptr),
      m_lines(std::move(lines))
{
}

bool InvalidFeatureTree::WriteMessageArgument(int n, ZTInstallerError::MessageStream& stream) const
{
    if (n != 1)
    {
        return ZTInstallerError::WriteInvalidArgument(stream);
    }
    // The break goes before every line but the first, so three lines give two breaks and none at
    // the end. An empty list writes nothing and still counts as success.
    for (size_t i = 0; i < m_lines.size(); ++i)
    {
        if (i != 0)
        {
            stream << std::u16string_view(u"\r\n");
        }
        stream << std::u16string_view(m_lines[i]);
    }
    return true;
}

// The conflicts are moved in as complete strings; nothing is added to them here or on writing.
MultipleCoreParts::MultipleCoreParts(const char* file, int line, std::vector<std::u16string> conflicts)
    : ArdoInstallerError(file, line, MessageId, GetInstallerResourceModule, MessageId, nullptr),
      m_conflicts(std::move(conflicts))
{
}

bool MultipleCoreParts::WriteMessageArgument(int n, ZTInstallerError::MessageStream& stream) const
{
    if (n != 1)
    {
        return ZTInstallerError::WriteInvalidArgument(stream);
    }
    // Unlike the lines of InvalidFeatureTree, these are written back to back, so any line break
    // between two conflicts has to be part of the strings themselves.
    for (const std::u16string& conflict : m_conflicts)
    {
        stream << std::u16string_view(conflict);
    }
    return true;
}
