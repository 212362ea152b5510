/*
 * Converts, slices, overwrites and serialises typed runs of values. A run's type code decides
 * whether its data sits in `bytes` or in `texts`, so the methods test IsTextType before they touch
 * either. As sends each number through Convert, where a floating type on either side means
 * saturating conversion by way of double, while integers wrap. WriteAt passes incoming values
 * through As first, and EncodeRun and DecodeRun mirror each other's layout.
 */
#include "Values.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <type_traits>

#include "qrsex.h"

namespace qrsex
{
namespace
{

using zt::qrs::Exception;

// Copies with memcpy because the address may be unaligned for T: in a stored run, a first text of
// one unit puts the next length word at offset 8 + 4 + 2 = 14.
template <class T>
T Read(const uint8_t* p)
{
    T value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

template <class T>
void Write(uint8_t* p, T value)
{
    std::memcpy(p, &value, sizeof value);
}

bool IsFloating(int32_t type)
{
    return type == zt::qrs::kTypeFloat || type == zt::qrs::kTypeDouble;
}

// Calls f with the type tag of the number a type code stands for; any other code gives f's result
// type value-initialised.
template <class F>
auto WithNumberType(int32_t type, F&& f)
{
    using Result = std::invoke_result_t<F, std::type_identity<int8_t>>;
    switch (type)
    {
        case zt::qrs::kTypeI8:
            return f(std::type_identity<int8_t>{});
        case zt::qrs::kTypeI16:
            return f(std::type_identity<int16_t>{});
        case zt::qrs::kTypeI32:
            return f(std::type_identity<int32_t>{});
        case zt::qrs::kTypeI64:
            return f(std::type_identity<int64_t>{});
        case zt::qrs::kTypeU8:
            return f(std::type_identity<uint8_t>{});
        case zt::qrs::kTypeU16:
            return f(std::type_identity<uint16_t>{});
        case zt::qrs::kTypeU32:
            return f(std::type_identity<uint32_t>{});
        case zt::qrs::kTypeU64:
            return f(std::type_identity<uint64_t>{});
        case zt::qrs::kTypeFloat:
            return f(std::type_identity<float>{});
        case zt::qrs::kTypeDouble:
            return f(std::type_identity<double>{});
        default:
            return Result();
    }
}

// Goes through double, so 64-bit integers beyond 2^53 may be rounded; Convert calls this only when
// one side is floating.
double ReadDouble(int32_t type, const uint8_t* p)
{
    return WithNumberType(type,
                          [p]<class T>(std::type_identity<T>) { return static_cast<double>(Read<T>(p)); });
}

// Integers widen to 64 bits with their sign; the codes of floating values read as 0.
uint64_t ReadInteger(int32_t type, const uint8_t* p)
{
    return WithNumberType(type,
                          [p]<class T>(std::type_identity<T>) -> uint64_t
                          {
                              if constexpr (std::is_integral_v<T>)
                              {
                                  // The step through int64_t extends the sign: an int8_t of -1
                                  // becomes 64 one bits, while a uint8_t of 255 stays 255.
                                  return static_cast<uint64_t>(static_cast<int64_t>(Read<T>(p)));
                              }
                              else
                              {
                                  return 0;
                              }
                          });
}

// Cuts the fraction toward zero: for uint8_t, 2.9 gives 2, 300.0 gives 255 and -3.5 gives 0. NaN,
// the one value unequal to itself, gives 0.
template <class T>
T Clamp(double value)
{
    // Out-of-range values saturate instead of invoking undefined conversions.
    if (!(value == value))
    {
        return 0;
    }
    if (value <= static_cast<double>(std::numeric_limits<T>::lowest()))
    {
        return std::numeric_limits<T>::lowest();
    }
    // The maximum of int64_t, 2^63 - 1, rounds up to 2^63 as a double. With > instead of >=, a
    // value of exactly 2^63 would reach the cast, whose type cannot hold it.
    if (value >= static_cast<double>(std::numeric_limits<T>::max()))
    {
        return std::numeric_limits<T>::max();
    }
    return static_cast<T>(value);
}

void Convert(int32_t from, const uint8_t* in, int32_t to, uint8_t* out)
{
    if (IsFloating(from) || IsFloating(to))
    {
        const double value = ReadDouble(from, in);
        WithNumberType(to,
                       [&]<class T>(std::type_identity<T>)
                       {
                           if constexpr (std::is_floating_point_v<T>)
                           {
                               Write<T>(out, static_cast<T>(value));
                           }
                           else
                           {
                               Write<T>(out, Clamp<T>(value));
                           }
                       });
        return;
    }
    // Integers keep their low bytes, as a cast between integer types does.
    const uint64_t value = ReadInteger(from, in);
    // Relies on the low bytes of `value` coming first in memory. An int16_t of 300 (0x012C)
    // written as uint8_t keeps 0x2C, which is 44; a float of 300 would saturate to 255.
    std::memcpy(out, &value, ElementSize(to));
}

}  // namespace

size_t ElementSize(int32_t type)
{
    switch (type)
    {
        case zt::qrs::kTypeI8:
        case zt::qrs::kTypeU8:
            return 1;
        case zt::qrs::kTypeI16:
        case zt::qrs::kTypeU16:
            return 2;
        case zt::qrs::kTypeI32:
        case zt::qrs::kTypeU32:
        case zt::qrs::kTypeFloat:
            return 4;
        case zt::qrs::kTypeI64:
        case zt::qrs::kTypeU64:
        case zt::qrs::kTypeDouble:
            return 8;
        case zt::qrs::kTypeTime:
            return 16;
        default:
            return 0;
    }
}

bool IsTextType(int32_t type)
{
    return type == zt::qrs::kTypeString || type == zt::qrs::kTypeEnumString;
}

// kTypeAny counts as unknown here, so As refuses it as the target for a run of another type that
// holds values.
bool IsKnownType(int32_t type)
{
    return ElementSize(type) != 0 || IsTextType(type);
}

size_t Run::Count() const
{
    if (IsTextType(type))
    {
        return texts.size();
    }
    // Rounds down, so trailing bytes short of a whole element are not counted; a code without an
    // element size gives 0 instead of a division by zero.
    const size_t size = ElementSize(type);
    return size ? bytes.size() / size : 0;
}

Run Run::As(int32_t target) const
{
    // An empty run takes on any target type, since there is nothing to convert. Past this point
    // the run holds values, so its own type is a known one.
    if (target == type || Count() == 0)
    {
        Run copy = target == type ? *this : Run{};
        copy.type = target;
        return copy;
    }
    if (!IsKnownType(target) || IsTextType(target) != IsTextType(type) ||
        (target == zt::qrs::kTypeTime) != (type == zt::qrs::kTypeTime))
    {
        throw Exception(zt::qrs::kConversion);
    }
    Run converted;
    converted.type = target;
    if (IsTextType(target))
    {
        converted.texts = texts;
        return converted;
    }
    const size_t count = Count();
    const size_t fromSize = ElementSize(type);
    const size_t toSize = ElementSize(target);
    converted.bytes.resize(count * toSize);
    for (size_t i = 0; i < count; ++i)
    {
        Convert(type, bytes.data() + i * fromSize, target, converted.bytes.data() + i * toSize);
    }
    return converted;
}

Run Run::Slice(size_t start, size_t count) const
{
    Run slice;
    slice.type = type;
    const size_t total = Count();
    if (start >= total)
    {
        return slice;
    }
    // Clipping against total - start avoids the overflow start + count could have. With 5 values,
    // start 3 and count 10 give 2 values.
    count = std::min(count, total - start);
    if (IsTextType(type))
    {
        slice.texts.assign(texts.begin() + static_cast<ptrdiff_t>(start),
                           texts.begin() + static_cast<ptrdiff_t>(start + count));
    }
    else
    {
        const size_t size = ElementSize(type);
        slice.bytes.assign(bytes.begin() + static_cast<ptrdiff_t>(start * size),
                           bytes.begin() + static_cast<ptrdiff_t>((start + count) * size));
    }
    return slice;
}

void Run::WriteAt(size_t at, const Run& values)
{
    const size_t count = Count();
    // Index `count` itself appends; anything further would leave a gap without values.
    if (at > count)
    {
        throw Exception(zt::qrs::kRange);
    }
    // An empty run takes the type of what is written first.
    if (count == 0 && values.type != zt::qrs::kTypeAny)
    {
        type = values.type;
    }
    // Conversion comes before any resize, so the stored values are unchanged when As throws. The
    // result is a separate run, so `values` may be this run itself.
    const Run converted = values.As(type);
    if (IsTextType(type))
    {
        if (texts.size() < at + converted.texts.size())
        {
            texts.resize(at + converted.texts.size());
        }
        std::copy(converted.texts.begin(), converted.texts.end(), texts.begin() + static_cast<ptrdiff_t>(at));
        return;
    }
    // Grows the run but never shrinks it: 4 int32_t values take 16 bytes, and writing 2 at index 3
    // needs 3 * 4 + 8 = 20, so one is replaced and one added.
    const size_t size = ElementSize(type);
    if (bytes.size() < (at * size) + converted.bytes.size())
    {
        bytes.resize(at * size + converted.bytes.size());
    }
    // An empty vector may return a null data(), which memcpy must not be given even for zero
    // bytes.
    if (!converted.bytes.empty())
    {
        std::memcpy(bytes.data() + at * size, converted.bytes.data(), converted.bytes.size());
    }
}

std::vector<uint8_t> EncodeRun(const Run& run)
{
    std::vector<uint8_t> out(8);
    Write<int32_t>(out.data(), run.type);
    Write<uint32_t>(out.data() + 4, static_cast<uint32_t>(run.Count()));
    if (IsTextType(run.type))
    {
        for (const std::u16string& text : run.texts)
        {
            // Keeps an offset rather than a pointer, since resize may move the buffer.
            const size_t at = out.size();
            out.resize(at + 4 + text.size() * 2);
            Write<uint32_t>(out.data() + at, static_cast<uint32_t>(text.size()));
            std::memcpy(out.data() + at + 4, text.data(), text.size() * 2);
        }
    }
    else if (!run.bytes.empty())
    {
        out.resize(8 + run.bytes.size());
        std::memcpy(out.data() + 8, run.bytes.data(), run.bytes.size());
    }
    return out;
}

// `at` is the read position and never exceeds `size`, so size - at cannot wrap. The checks divide
// the remaining bytes instead of multiplying a number taken from the data.
Run DecodeRun(const uint8_t* data, size_t size)
{
    if (size < 8)
    {
        throw Exception(zt::qrs::kNotAStore);
    }
    Run run;
    run.type = Read<int32_t>(data);
    const uint32_t count = Read<uint32_t>(data + 4);
    size_t at = 8;
    if (IsTextType(run.type))
    {
        // Each text needs at least its length word: a count beyond that is a damaged record.
        if (count > (size - at) / 4)
        {
            throw Exception(zt::qrs::kNotAStore);
        }
        run.texts.reserve(count);
        for (uint32_t i = 0; i < count; ++i)
        {
            // The check before the loop allowed for length words only; the units of earlier texts
            // may have used up the room for this one.
            if (size - at < 4)
            {
                throw Exception(zt::qrs::kNotAStore);
            }
            const uint32_t length = Read<uint32_t>(data + at);
            at += 4;
            if (length > (size - at) / 2)
            {
                throw Exception(zt::qrs::kNotAStore);
            }
            std::u16string text(length, u'\0');
            std::memcpy(text.data(), data + at, size_t{length} * 2);
            at += size_t{length} * 2;
            run.texts.push_back(std::move(text));
        }
    }
    else if (run.type == zt::qrs::kTypeAny)
    {
        // `at` stays 8 here, so the final check also rejects bytes after the header.
        if (count != 0)
        {
            throw Exception(zt::qrs::kNotAStore);
        }
    }
    else
    {
        const size_t element = ElementSize(run.type);
        // A zero element size must be ruled out before the divisions. The count must fit exactly:
        // 3 kTypeI32 values need 12 bytes, and 13 leave a remainder of 1.
        if (element == 0 || (size - at) / element != count || (size - at) % element != 0)
        {
            throw Exception(zt::qrs::kNotAStore);
        }
        run.bytes.assign(data + at, data + size);
        at = size;
    }
    // Catches bytes left over after the last text or after a kTypeAny header.
    if (at != size)
    {
        throw Exception(zt::qrs::kNotAStore);
    }
    return run;
}

}  // namespace qrsex
