/*
 * Moves texts and arrays between the engine's types and memory owned by the host. A handle points
 * to a block pointer, so it is dereferenced afresh after an allocation or resize instead of
 * keeping the block's address. Arrays of handles are allocated zeroed and given their count before
 * they are filled, so a slot not yet filled is null and FreeHandleArray passes over it. IsValid is
 * the gate for incoming handles, null included.
 */
#include "HostData.h"

#include <algorithm>
#include <new>
#include <string_view>

#include "HostBinding.h"

namespace gvstorage
{

// The null test comes first, so the host is asked only about non-null handles.
bool IsValid(HostHandle handle)
{
    return handle && host::CheckHandle(handle) == graphon::kHostOk;
}

zt::hvx::DLLWString WideFromHost(HostHandle string)
{
    if (!IsValid(string))
    {
        return {};
    }
    const graphon::HostCount length = graphon::ReadCount(*string);
    if (length <= 0)
    {
        return {};
    }
    // ASCII (most names and texts) reads the same in every ANSI code page: widened straight from the
    // handle, up to its first nul as the conversion below reads it.
    std::string_view text = graphon::StringText(*string);
    // find gives npos when there is no nul, and min then keeps the whole text.
    text = text.substr(0, std::min(text.find('\0'), text.size()));
    // Where char is signed, byte 0xE9 is -23 and would pass a plain < 0x80 test; the cast makes it
    // 233.
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    {
        zt::hvx::DLLWString wide(text.size(), u'\0');
        for (size_t i = 0; i < text.size(); ++i)
        {
            wide[i] = static_cast<char16_t>(text[i]);
        }
        return wide;
    }
    auto* const buffer = static_cast<char*>(host::AllocPointerZeroed(static_cast<size_t>(length) + 1));
    if (!buffer)
    {
        throw std::bad_alloc();
    }
    host::FormatBuffer()(buffer, "%H", string);
    zt::hvx::DLLWString wide;
    try
    {
        wide = zt::hvx::WideFromNarrow(buffer);
    }
    catch (...)
    {
        // The buffer came from the host's allocator and has no owner object, so both paths free it
        // by hand.
        host::FreePointer(buffer);
        throw;
    }
    host::FreePointer(buffer);
    return wide;
}

void SetHostText(const char* text, size_t length, HostHandle* handle)
{
    const size_t size = length + graphon::kStringExtraBytes;
    if (!IsValid(*handle))
    {
        *handle = host::AllocHandle(size);
        if (!IsValid(*handle))
        {
            throw std::bad_alloc();
        }
    }
    else if (host::ResizeHandle(*handle, size) != graphon::kHostOk)
    {
        throw std::bad_alloc();
    }
    // The block is reached through the handle only now, after the allocation or resize that may
    // have moved it.
    graphon::WriteCount(**handle, static_cast<graphon::HostCount>(length));
    std::memcpy(**handle + graphon::kStringBytesOffset, text, length);
    (**handle)[graphon::kStringBytesOffset + length] = 0;
}

void SetHostText(const zt::hvx::DLLString& text, HostHandle* handle)
{
    SetHostText(text.c_str(), text.length(), handle);
}

void SetHostWide(const char16_t* text, HostHandle* handle)
{
    SetHostText(zt::hvx::NarrowFromWide(zt::hvx::DLLWString(text)), handle);
}

int32_t WriteErrorText(HostHandle* errText, const char* context, int32_t status)
{
    return status == kOk ? status : WriteContextText(errText, context, status);
}

int32_t WriteContextText(HostHandle* errText, const char* context, int32_t status)
{
    if (!errText)
    {
        return kGeneralFailure;
    }
    if (!IsValid(*errText))
    {
        *errText = host::AllocHandleZeroed(graphon::kCountWordSize);
        if (!IsValid(*errText))
        {
            return kGeneralFailure;
        }
    }
    // Passed through "%s" so that a percent sign in the context is not read as a format.
    host::FormatString()(*errText, "%s", context);
    return status;
}

// For count 3 and size 8 the array holds one handle to a zeroed string whose count is 24. The
// result points into that string's block, so use it before anything resizes or frees the string.
uint8_t* MakeValueArray(HostHandle* out, size_t count, size_t size)
{
    if (IsValid(*out))
    {
        FreeHandleArray(out);
    }
    *out = host::AllocHandleZeroed(graphon::ArrayBytes(1));
    if (!IsValid(*out))
    {
        return nullptr;
    }
    graphon::WriteCount(**out, 1);
    const size_t bytes = count * size;
    HostHandle const string = host::AllocHandleZeroed(bytes + graphon::kStringExtraBytes);
    if (!IsValid(string))
    {
        return nullptr;
    }
    graphon::ArrayElements(**out)[0] = string;
    graphon::WriteCount(*string, static_cast<graphon::HostCount>(bytes));
    return *string + graphon::kStringBytesOffset;
}

void StringsToHostArray(zt::qrs::IQrsValues* texts, HostHandle* out)
{
    // Releases the container on each way out, including the early return and a throw from the
    // conversion.
    struct Release
    {
        zt::qrs::IQrsValues* values;
        ~Release() { values->Release(); }
    } release{texts};
    const int32_t count = texts->Count();
    if (IsValid(*out))
    {
        FreeHandleArray(out);
    }
    *out = host::AllocHandleZeroed(graphon::ArrayBytes(static_cast<size_t>(count) + 1));
    if (!IsValid(*out))
    {
        return;
    }
    graphon::WriteCount(**out, count);
    for (int32_t i = 0; i < count; ++i)
    {
        HostHandle element = host::AllocHandleZeroed(graphon::kCountWordSize);
        if (!IsValid(element))
        {
            continue;
        }
        // Stored before it is filled, so a throw from SetHostWide leaves the element owned by the
        // array.
        graphon::ArrayElements(**out)[i] = element;
        SetHostWide(texts->GetText(i).c_str(), &element);
        // The block may have moved while the element was filled; the element handle did not.
    }
}

int32_t FreeHandleArray(HostHandle* array)
{
    if (!IsValid(*array))
    {
        return 0;
    }
    // Elements go first, because their handles are read from the array's own block.
    const graphon::HostCount count = graphon::ReadCount(**array);
    for (graphon::HostCount i = 0; i < count; ++i)
    {
        HostHandle const element = graphon::ArrayElements(**array)[i];
        if (IsValid(element))
        {
            host::FreeHandle(element);
        }
    }
    host::FreeHandle(*array);
    *array = nullptr;
    return 0;
}

bool ResizeOutputArray(HostHandle* array, size_t count, size_t elementSize)
{
    // For count 3 the block has room for 4 elements, while the count written below stays 3.
    const size_t bytes = graphon::ArrayBytes(count + 1, elementSize);
    if (IsValid(*array))
    {
        if (host::ResizeHandle(*array, bytes) != graphon::kHostOk)
        {
            return false;
        }
    }
    else
    {
        *array = host::AllocHandleZeroed(bytes);
        if (!IsValid(*array))
        {
            return false;
        }
    }
    graphon::WriteCount(**array, static_cast<graphon::HostCount>(count));
    return true;
}

}  // namespace gvstorage
