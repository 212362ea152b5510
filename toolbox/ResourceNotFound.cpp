/*
 * Carries the details of a failed resource load and writes them into the numbered places of its
 * message. Both constructors end in the one that takes a StringOrId, which hands the message id to
 * the base class and keeps the details. WriteMessageArgument is then asked for one argument at a
 * time.
 */
#include "toolbox/ResourceNotFound.h"

#include <utility>

#include "toolbox/InstallerResourceModule.h"

ResourceNotFound::ResourceNotFound(const char* file, int line, HMODULE module,
                                   ZTInstallerError::ArgumentText resourceType, const WCHAR* name,
                                   DWORD windowsError, const WCHAR* debugText)
    : ResourceNotFound(file, line, module, std::move(resourceType), StringOrId(name), windowsError, debugText)
{
}

ResourceNotFound::ResourceNotFound(const char* file, int line, HMODULE module,
                                   ZTInstallerError::ArgumentText resourceType, const StringOrId& name,
                                   DWORD windowsError, const WCHAR* debugText)
    : ArdoInstallerError(file, line, MessageId, GetInstallerResourceModule, MessageId, debugText),
      m_module(module),
      m_resourceType(std::move(resourceType)),
      m_name(name),
      m_windowsError(windowsError)
{
}

bool ResourceNotFound::WriteMessageArgument(int n, ZTInstallerError::MessageStream& stream) const
{
    switch (n)
    {
        case 1:
            ZTInstallerError::WriteModuleHandle(stream, m_module);
            return true;
        case 2:
            stream << m_resourceType;
            return true;
        case 3:
            // An id is held as the numeric value of the pointer, so it is written as a number;
            // treating it as text would read memory at that address.
            if (m_name.IsId())
            {
                stream << static_cast<unsigned long long>(reinterpret_cast<ULONG_PTR>(m_name.Get()));
            }
            else
            {
                stream << m_name.Get();
            }
            return true;
        case 4:
            stream << m_windowsError;
            return true;
        default:
            // Numbers outside 1 to 4 have no argument here and are left to the shared handler.
            return ZTInstallerError::WriteInvalidArgument(stream);
    }
}
