#pragma once
// Runs of values of one host type between host arrays and the engine's containers, shared by the
// array and channel families.
#include <cstdint>
#include <vector>

#include "ExportFrame.h"
#include "HostBinding.h"
#include "HostData.h"
#include "QrsEngine.h"
#include "TypeTable.h"

namespace gvstorage
{

// Elements of a host array of the member's type; an invalid handle or a negative count is none.
template <class M>
size_t HostArrayCount(HostHandle array)
{
    if (!IsValid(array))
    {
        return 0;
    }
    const graphon::HostCount count = graphon::ReadCount(*array);
    return count > 0 ? static_cast<size_t>(count) : 0;
}

// Fills an empty container with the host array's values.
template <class M>
void FillContainer(zt::qrs::IQrsValues* container, HostHandle array)
{
    const size_t count = HostArrayCount<M>(array);
    if constexpr (kIsString<M>)
    {
        std::vector<zt::hvx::DLLWString> texts;
        texts.reserve(count);
        for (size_t i = 0; i < count; ++i)
        {
            texts.push_back(WideFromHost(graphon::ArrayElements(*array)[i]));
        }
        std::vector<const char16_t*> pointers;
        for (const zt::hvx::DLLWString& text : texts)
        {
            pointers.push_back(text.c_str());
        }
        container->SetTexts(pointers.data(), static_cast<int32_t>(count));
    }
    else
    {
        container->SetAll(M::kCode, count ? TypedElements<typename M::Value>(*array) : nullptr,
                          static_cast<int32_t>(count));
    }
}

// Replaces the output array by the container's values; the number delivered.
template <class M>
uint32_t CopyOut(zt::qrs::IQrsValues* values, HostHandle* out)
{
    const int32_t count = values->Count();
    if constexpr (kIsString<M>)
    {
        FreeHandleArray(out);
        *out = host::AllocHandleZeroed(graphon::ArrayBytes(static_cast<size_t>(count) + 1));
        if (!IsValid(*out))
        {
            return 0;
        }
        graphon::WriteCount(**out, count);
        for (int32_t i = 0; i < count; ++i)
        {
            HostHandle element = host::AllocHandleZeroed(graphon::kCountWordSize);
            if (IsValid(element))
            {
                graphon::ArrayElements(**out)[i] = element;
                SetHostWide(values->GetText(i).c_str(), &element);
            }
        }
    }
    else
    {
        if (!ResizeOutputArray(out, static_cast<size_t>(count), sizeof(typename M::Value)))
        {
            return 0;
        }
        if (count > 0)
        {
            values->GetAll(M::kCode, TypedElements<typename M::Value>(**out));
        }
    }
    return static_cast<uint32_t>(count);
}

// The run [start, start + count) of an attribute or column, delivered as the member's type: count 0,
// or more than is left, takes the rest; a start past the end gives an empty array.
template <class M>
uint32_t ReadRun(zt::qrs::IQrsAttribute* attribute, uint32_t start, uint32_t count, HostHandle* out)
{
    const int64_t n = attribute->ValueCount();
    attribute->DeliverAs(M::kCode);
    if (start > n)
    {
        return CopyOut<M>(Held<zt::qrs::IQrsValues>(CallQrsCreateContainer()).get(), out);
    }
    const uint64_t left = static_cast<uint64_t>(n) - start;
    const uint64_t wanted = (count != 0 && count <= left) ? count : left;
    Held<zt::qrs::IQrsValues> run(
        attribute->Range(static_cast<int64_t>(start), static_cast<int64_t>(wanted)));
    return CopyOut<M>(run.get(), out);
}

// Writes a container's values into an attribute: mode 1 at the position, mode 2 in place of all it
// held, any other appended; the number of values it then holds.
inline int64_t WriteRun(zt::qrs::IQrsAttribute* attribute, zt::qrs::IQrsValues* values, int32_t position,
                        int32_t mode)
{
    if (mode == 1)
    {
        attribute->WriteAt(position, values);
    }
    else if (mode == 2)
    {
        attribute->Replace(values);
    }
    else
    {
        attribute->WriteAt(attribute->ValueCount(), values);
    }
    return attribute->ValueCount();
}

}  // namespace gvstorage
