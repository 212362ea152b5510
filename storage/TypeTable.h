#pragma once
// The eight host data types of the typed families: their values, engine codes and names, and the
// value conversions the value, array and channel families share.
#include <cstdint>

#include "GvStorageBlocks.h"
#include "qrsex.h"

namespace gvstorage
{

// The engine's name of a data type code; "DT_UNKNOWN" for codes without one.
const char16_t* DataTypeName(int32_t code);

struct DblType
{
    using Value = double;
    static constexpr int32_t kCode = zt::qrs::kTypeDouble;
    static constexpr const char16_t* kName = u"DT_DOUBLE";
};
struct SglType
{
    using Value = float;
    static constexpr int32_t kCode = zt::qrs::kTypeFloat;
    static constexpr const char16_t* kName = u"DT_FLOAT";
};
struct I64Type
{
    using Value = int64_t;
    static constexpr int32_t kCode = zt::qrs::kTypeI64;
    static constexpr const char16_t* kName = u"DT_LONGLONG";
};
struct I32Type
{
    using Value = int32_t;
    static constexpr int32_t kCode = zt::qrs::kTypeI32;
    static constexpr const char16_t* kName = u"DT_LONG";
};
struct I16Type
{
    using Value = int16_t;
    static constexpr int32_t kCode = zt::qrs::kTypeI16;
    static constexpr const char16_t* kName = u"DT_SHORT";
};
struct U8Type
{
    using Value = uint8_t;
    static constexpr int32_t kCode = zt::qrs::kTypeU8;
    static constexpr const char16_t* kName = u"DT_BYTE";
};
struct TimeType
{
    using Value = HostTime;
    static constexpr int32_t kCode = zt::qrs::kTypeTime;
    static constexpr const char16_t* kName = u"DT_DATE";
};
struct StringType
{
    using Value = HostHandle;  // a host string handle
    static constexpr int32_t kCode = zt::qrs::kTypeString;
    static constexpr const char16_t* kName = u"DT_STRING";
};

template <class M>
inline constexpr bool kIsString = std::is_same_v<M, StringType>;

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
