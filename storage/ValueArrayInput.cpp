/*
 * Copies a value array held by the host into an ArrayInput. ReadArrayInput checks the type code
 * first, then IsText picks the path: texts are converted element by element, while other values
 * are unpacked from one string that carries its own count. ValueSize turns that count into bytes,
 * so an accepted code that is no text must have a size other than 0. Texts are appended without
 * clearing, so the caller passes an empty ArrayInput.
 */
#include "ValueArrayInput.h"

#include "HostData.h"
#include "qrsex.h"

namespace gvstorage
{

size_t ValueSize(int32_t code)
{
    switch (code)
    {
        case 1:
        case 5:
            return 1;
        case 2:
        case 6:
            return 2;
        case 3:
        case 7:
        case 9:
            return 4;
        case 4:
        case 8:
        case 10:
            return 8;
        case 30:
            return 16;
        default:
            return 0;
    }
}

bool IsText(int32_t code)
{
    return code == zt::qrs::kTypeString || code == zt::qrs::kTypeEnumString;
}

bool Accepts(std::initializer_list<int32_t> codes, int32_t code)
{
    for (const int32_t accepted : codes)
    {
        if (accepted == code)
        {
            return true;
        }
    }
    return false;
}

int32_t ReadArrayInput(HostHandle value, int32_t type, ArrayInput* input)
{
    const bool accepted = Accepts({1, 2, 3, 5, 6, 7, 8, 9, 10, 23, 24, 30}, type);
    if (!IsValid(value))
    {
        return accepted ? kOk : kUnsupportedType;
    }
    if (!accepted)
    {
        return kUnsupportedType;
    }
    const graphon::HostCount elements = graphon::ReadCount(*value);
    if (IsText(type))
    {
        if (elements <= 0)
        {
            return kInvalidHandle;
        }
        input->count = static_cast<size_t>(elements);
        for (graphon::HostCount i = 0; i < elements; ++i)
        {
            input->texts.push_back(WideFromHost(graphon::ArrayElements(*value)[i]));
        }
        return kOk;
    }
    // The count is tested first, so element 0 is read only when it exists.
    if (elements != 1 || !IsValid(graphon::ArrayElements(*value)[0]))
    {
        return kInvalidHandle;
    }
    HostHandle const string = graphon::ArrayElements(*value)[0];
    const graphon::HostCount length = graphon::ReadCount(*string);
    if (length < 4)
    {
        return kInvalidHandle;
    }
    const uint8_t* const bytes = *string + graphon::kStringBytesOffset;
    const uint32_t n =
        uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
    // The count must fit in the bytes that follow it.
    if (n > (static_cast<uint64_t>(length) - 4) / ValueSize(type))
    {
        // Dividing the room keeps a huge count from wrapping: 12 bytes of 4-byte values leave (12
        // - 4) / 4 = 2, so a count of 3 ends here.
        return kInvalidHandle;
    }
    input->count = n;
    input->bytes.assign(bytes + 4, bytes + 4 + n * ValueSize(type));
    return kOk;
}

}  // namespace gvstorage
