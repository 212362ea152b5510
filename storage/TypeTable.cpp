/*
 * Moves single values between the host types and the engine's value interface. ValueInterface
 * obtains that interface from an attribute, and the ReadValue and WriteValue specializations then
 * pass one value through it at index 0, each calling the accessor of its own type. Strings have no
 * specialization here: their callers use GetText and SetText directly, because the host side is a
 * handle.
 */
#include "TypeTable.h"

namespace gvstorage
{

zt::qrs::IQrsValue* ValueInterface(zt::qrs::IQrsAttribute* attribute)
{
    void* value = nullptr;
    // A success code that leaves the pointer null counts as a failure too, so a caller can use the
    // result without a null check.
    if (FAILED(attribute->QueryInterface(zt::qrs::IID_IQrsValue, &value)) || !value)
    {
        throw zt::qrs::Exception(-1100);
    }
    return static_cast<zt::qrs::IQrsValue*>(value);
}

template <>
double ReadValue<DblType>(zt::qrs::IQrsValue* value)
{
    return value->GetDouble(0, 0);
}
template <>
float ReadValue<SglType>(zt::qrs::IQrsValue* value)
{
    return value->GetFloat(0, 0);
}
template <>
int64_t ReadValue<I64Type>(zt::qrs::IQrsValue* value)
{
    return value->GetI64(0, 0);
}
template <>
int32_t ReadValue<I32Type>(zt::qrs::IQrsValue* value)
{
    return value->GetI32(0, 0);
}
template <>
int16_t ReadValue<I16Type>(zt::qrs::IQrsValue* value)
{
    return value->GetI16(0, 0);
}
template <>
uint8_t ReadValue<U8Type>(zt::qrs::IQrsValue* value)
{
    return value->GetU8(0, 0);
}
template <>
HostTime ReadValue<TimeType>(zt::qrs::IQrsValue* value)
{
    zt::qrs::QrsTime time{};
    value->GetTime(0, 0, &time);
    // The initialiser is positional, so it relies on HostTime declaring its fraction before its
    // seconds.
    return {time.fraction, time.seconds};
}

template <>
void WriteValue<DblType>(zt::qrs::IQrsValue* value, const double& v)
{
    value->SetDouble(0, 0, v);
}
template <>
void WriteValue<SglType>(zt::qrs::IQrsValue* value, const float& v)
{
    value->SetFloat(0, 0, v);
}
template <>
void WriteValue<I64Type>(zt::qrs::IQrsValue* value, const int64_t& v)
{
    value->SetI64(0, 0, v);
}
template <>
void WriteValue<I32Type>(zt::qrs::IQrsValue* value, const int32_t& v)
{
    value->SetI32(0, 0, v);
}
template <>
void WriteValue<I16Type>(zt::qrs::IQrsValue* value, const int16_t& v)
{
    value->SetI16(0, 0, v);
}
template <>
void WriteValue<U8Type>(zt::qrs::IQrsValue* value, const uint8_t& v)
{
    value->SetU8(0, 0, v);
}
template <>
void WriteValue<TimeType>(zt::qrs::IQrsValue* value, const HostTime& v)
{
    const zt::qrs::QrsTime time{v.fraction, v.seconds};
    value->SetTime(0, 0, &time);
}

}  // namespace gvstorage
