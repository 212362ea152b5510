#pragma once
// The problems of one configuration load step, collected instead of thrown one by one, and the one
// exception that reports them all: message 11006 with the numbered list.
#include <string>
#include <vector>

#include "toolbox/ArdoInstallerError.h"

class IniFileErrors : public ArdoInstallerError
{
public:
    static constexpr UINT MessageId = 11006;

    enum Code : int
    {
        NoError = 0,
        BadKey = 1,
        MissingKey = 2,
        MissingSection = 3,
        FileNotFound = 4,
        ResourceMissing = 5,
        BadValue = 6,
        DuplicateKey = 7,
        WriteFailed = 8,
    };

    struct Error
    {
        int code = NoError;
        std::u16string section;
        std::u16string key;
        std::u16string value;
    };
    using ErrorList = std::vector<Error>;

    IniFileErrors(const char* file, int line, ErrorList list, const WCHAR* debugText = nullptr);

    // Key and value may be null (stored as empty texts).
    static void Add(ErrorList& list, int code, const WCHAR* section, const WCHAR* key = nullptr,
                    const WCHAR* value = nullptr);
    static const WCHAR* GetErrorText(int code);
    // "<text>: [<section>]", then " <key>" and " = <value>" when not empty.
    static void WriteError(ZTInstallerError::MessageStream& stream, const Error& error);
    // Each record numbered from 1: "<n>. <record>\r\n".
    static void WriteList(ZTInstallerError::MessageStream& stream, const ErrorList& list);

    bool WriteMessageArgument(int n, ZTInstallerError::MessageStream& stream) const override;
    const ErrorList& GetList() const { return m_list; }

private:
    ErrorList m_list;
};
