#pragma once
// The installer's general error classes: ArdoInstallerError is the base of every error the
// installer's own code raises; UserInstallerError marks an error whose user message is why the
// program stops (the start-up barrier shows it and exits with the negated code).
#include <string>
#include <typeinfo>

#include "toolbox/IInstallerError.h"

namespace ZTInstallerError
{

// A text argument of an error: a copy of the caller's text; a null text is the empty one.
class ArgumentText
{
public:
    ArgumentText(const WCHAR* text) : m_text(text != nullptr ? text : u"") {}
    ArgumentText(std::u16string text) : m_text(std::move(text)) {}
    const std::u16string& str() const { return m_text; }

private:
    std::u16string m_text;
};

// The ways the error classes write their values into a message.
inline MessageStream& operator<<(MessageStream& stream, const ArgumentText& text)
{
    return stream << std::u16string_view(text.str());
}
// The handle as a pointer value in upper-case hexadecimal: eight digits, more only when the
// handle needs them (a 64-bit address is never cut).
void WriteModuleHandle(MessageStream& stream, HMODULE module);
// The class name as the run-time type information spells it ("class CPart").
void WriteTypeName(MessageStream& stream, const std::type_info& type);
// Writes "<Invalid argument number!>" and answers false.
bool WriteInvalidArgument(MessageStream& stream);

}  // namespace ZTInstallerError

class ArdoInstallerError : public ZTInstallerError::IInstallerError
{
public:
    ArdoInstallerError(const char* file, int line, LONG errorCode,
                       ZTInstallerError::ResourceModuleProvider provider, UINT messageId,
                       const WCHAR* debugText)
        : IInstallerError(file, line, errorCode, provider, messageId, debugText)
    {
    }
};

class UserInstallerError : public ArdoInstallerError
{
public:
    using ArdoInstallerError::ArdoInstallerError;
};
