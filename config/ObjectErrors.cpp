/*
 * Two exceptions that carry the values of their message until it is formatted. The constructors
 * store the arguments and pass the message id to the shared base; WriteMessageArgument is then
 * asked for one placeholder at a time and writes the matching member, handing a number it does not
 * know to WriteInvalidArgument.
 */
#include "config/ObjectErrors.h"

ValueOutOfRange::ValueOutOfRange(const char* file, int line, ZTInstallerError::ArgumentText name,
                                 long long value, const WCHAR* debugText)
    : ArdoInstallerError(file, line, MessageId, GetInstallerResourceModule, MessageId, debugText),
      m_name(std::move(name)),
      m_value(value)
{
}

bool ValueOutOfRange::WriteMessageArgument(int n, ZTInstallerError::MessageStream& stream) const
{
    switch (n)
    {
        case 1:
            stream << m_name;
            return true;
        case 2:
            stream << m_value;
            return true;
        default:
            return ZTInstallerError::WriteInvalidArgument(stream);
    }
}

// Keeping the address of the type is enough, because a type_info obtained from typeid lives until
// the program ends.
UninitializedObject::UninitializedObject(const char* file, int line, const std::type_info& type,
                                         ZTInstallerError::ArgumentText name, const WCHAR* debugText)
    : ArdoInstallerError(file, line, MessageId, GetInstallerResourceModule, MessageId, debugText),
      m_type(&type),
      m_name(std::move(name))
{
}

bool UninitializedObject::WriteMessageArgument(int n, ZTInstallerError::MessageStream& stream) const
{
    switch (n)
    {
        case 1:
            ZTInstallerError::WriteTypeName(stream, *m_type);
            return true;
        case 2:
            stream << m_name;
            return true;
        default:
            return ZTInstallerError::WriteInvalidArgument(stream);
    }
}
