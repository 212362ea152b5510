#pragma once
// Errors of values and objects that the configuration's users share: a value out of its range and an
// object used before it was made.
#include <string>
#include <typeinfo>

#include "toolbox/ArdoInstallerError.h"

// %1 the value's name, %2 the value.
class ValueOutOfRange : public ArdoInstallerError
{
public:
    static constexpr UINT MessageId = 10011;

    ValueOutOfRange(const char* file, int line, ZTInstallerError::ArgumentText name, long long value,
                    const WCHAR* debugText = nullptr);
    bool WriteMessageArgument(int n, ZTInstallerError::MessageStream& stream) const override;

private:
    ZTInstallerError::ArgumentText m_name;
    long long m_value;
};

// %1 the object's type, %2 the name of what is missing.
class UninitializedObject : public ArdoInstallerError
{
public:
    static constexpr UINT MessageId = 10003;

    UninitializedObject(const char* file, int line, const std::type_info& type,
                        ZTInstallerError::ArgumentText name, const WCHAR* debugText = nullptr);
    bool WriteMessageArgument(int n, ZTInstallerError::MessageStream& stream) const override;

private:
    const std::type_info* m_type;
    ZTInstallerError::ArgumentText m_name;
};
