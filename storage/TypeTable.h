#pragma once
// The eight host data types of the typed families: their values, engine codes and names, and the
// value conversions the value, array and channel families share.
#include <cstdint>
#include <type_traits>

#include "GvStorageBlocks.h"
#include "qrsex.h"

namespace gvstorage
{

// The engine's name of a data type code; "DT_UNKNOWN" for codes without one.
constexpr const char16_t* DataTypeName(int32_t code)
{
    switch (code)
    {
        case zt::qrs::kTypeI16:
            return u"DT_SHORT";
        case zt::qrs::kTypeI32:
            return u"DT_LONG";
        case zt::qrs::kTypeI64:
            return u"DT_LONGLONG";
        case zt::qrs::kTypeU8:
            return u"DT_BYTE";
        case zt::qrs::kTypeFloat:
            return u"DT_FLOAT";
        case zt::qrs::kTypeDouble:
            return u"DT_DOUBLE";
        case zt::qrs::kTypeString:
            return u"DT_STRING";
        case zt::qrs::kTypeTime:
            return u"DT_DATE";
        default:
            return u"DT_UNKNOWN";
    }
}

// A host data type: the host's value, the engine's code and the engine's name.
template <class V, int32_t Code>
struct HostType
{
    using Value = V;
    static constexpr int32_t kCode = Code;
    static constexpr const char16_t* kName = DataTypeName(Code);
};

using DblType = HostType<double, zt::qrs::kTypeDouble>;
using SglType = HostType<float, zt::qrs::kTypeFloat>;
using I64Type = HostType<int64_t, zt::qrs::kTypeI64>;
using I32Type = HostType<int32_t, zt::qrs::kTypeI32>;
using I16Type = HostType<int16_t, zt::qrs::kTypeI16>;
using U8Type = HostType<uint8_t, zt::qrs::kTypeU8>;
using TimeType = HostType<HostTime, zt::qrs::kTypeTime>;
using StringType = HostType<HostHandle, zt::qrs::kTypeString>;  // a host string handle

template <class M>
inline constexpr bool kIsString = std::is_same_v<M, StringType>;

// An attribute's single-value interface, with a reference of its own; -1100 when it has none.
zt::qrs::IQrsValue* ValueInterface(zt::qrs::IQrsAttribute* attribute);

// One value through an attribute's value interface (index 0).
template <class M>
typename M::Value ReadValue(zt::qrs::IQrsValue* value);
template <class M>
void WriteValue(zt::qrs::IQrsValue* value, const typename M::Value& v);

// Ordering for minimum and maximum: time stamps by seconds, then fraction.
template <class V>
bool Less(const V& a, const V& b)
{
    return a < b;
}
template <>
inline bool Less<HostTime>(const HostTime& a, const HostTime& b)
{
    return a.seconds != b.seconds ? a.seconds < b.seconds : a.fraction < b.fraction;
}

}  // namespace gvstorage
