/*
 * Collects load problems as plain records and turns them into the text of one exception. Readers
 * call Add on a shared list while they go on reading; the finished list is then moved into the
 * constructor. When the message is formatted, WriteMessageArgument supplies argument 1 by passing
 * the list to WriteList, which numbers the records and has WriteError write each one.
 */
#include "config/IniFileErrors.h"

IniFileErrors::IniFileErrors(const char* file, int line, ErrorList list, const WCHAR* debugText)
    : ArdoInstallerError(file, line, MessageId, GetInstallerResourceModule, MessageId, debugText),
      m_list(std::move(list))
{
}

// A null section is stored as empty text too, since building a std::u16string from a null pointer
// is undefined behaviour.
void IniFileErrors::Add(ErrorList& list, int code, const WCHAR* section, const WCHAR* key, const WCHAR* value)
{
    list.push_back(Error{code, section != nullptr ? section : u"", key != nullptr ? key : u"",
                         value != nullptr ? value : u""});
}

const WCHAR* IniFileErrors::GetErrorText(int code)
{
    switch (code)
    {
        case NoError:
            return u"No Error";
        case BadKey:
            return u"Bad Key";
        case MissingKey:
            return u"Missing Key";
        case MissingSection:
            return u"Missing Section";
        case FileNotFound:
            return u"Specified file not found";
        case ResourceMissing:
            return u"Specified resource not found";
        case BadValue:
            return u"Bad Value";
        case DuplicateKey:
            return u"Duplicate Key";
        case WriteFailed:
            return u"Write Error";
        default:
            return u"<Unrecognized Error>";
    }
}

// A missing LicenseTextFile key in Files gives Missing Key: [Files] LicenseTextFile, with no
// equals sign because the value is empty.
void IniFileErrors::WriteError(ZTInstallerError::MessageStream& stream, const Error& error)
{
    stream << GetErrorText(error.code) << u": [" << std::u16string_view(error.section) << u"]";
    if (!error.key.empty())
    {
        stream << u" " << std::u16string_view(error.key);
    }
    if (!error.value.empty())
    {
        stream << u" = " << std::u16string_view(error.value);
    }
}

void IniFileErrors::WriteList(ZTInstallerError::MessageStream& stream, const ErrorList& list)
{
    int number = 1;
    for (const Error& error : list)
    {
        stream << number++ << u". ";
        WriteError(stream, error);
        stream << u"\r\n";
    }
}

bool IniFileErrors::WriteMessageArgument(int n, ZTInstallerError::MessageStream& stream) const
{
    if (n != 1)
    {
        return ZTInstallerError::WriteInvalidArgument(stream);
    }
    WriteList(stream, m_list);
    return true;
}
