// Runs of values of one multi-valued property: DataObjGet<T>Array and DataObjSet<T>Array.
#include "Library.h"
#include "References.h"
#include "TypedRuns.h"

namespace gvstorage
{
namespace
{

using namespace zt::qrs;

// Engine codes on the left, statuses for the host on the right. Pairs of codes share kObjectGone
// and kPropertyMissing, so the host cannot tell them apart by status.
const CodeTable kSetCodes = {{-4112, kObjectGone},      {-4108, kPropertyMissing}, {-2106, kReadFailed},
                             {-1601, kPropertyMissing}, {-1304, kObjectGone},      {-1302, kUnknownType}};

// count is both input and output. With 10 values in the property, start 4 and count 0 or 20
// delivers 6 and sets count to 6; start 12 delivers an empty array, count 0, and still succeeds.
// If the read throws, count keeps the caller's number, because it is assigned only after ReadRun
// returns.
template <class M>
int32_t Get(HostHandle ref, HostHandle name, HostHandle* out, uint32_t* start, uint32_t* count,
            HostHandle* errText)
{
    int32_t status;
    {
        LibraryLock lock;
        status =
            PropertyWork(ref, name, kRunGetCodes,
                         [&]
                         {
                             Held<IQrsInstance> instance(ObjectOf(ref));
                             Held<IQrsAttribute> attribute(instance->Attribute(WideFromHost(name).c_str()));
                             *count = ReadRun<M>(attribute.get(), *start, *count, out);
                             return kOk;
                         });
        if (status != kOk)
        {
            // A failed read still sets the shape of the output: one element, sized as a handle for
            // strings and as the value type otherwise.
            ResizeOutputArray(out, 1, kIsString<M> ? sizeof(HostHandle) : sizeof(typename M::Value));
        }
    }
    // The lock's scope has ended here, so the error text is written without holding it; status is
    // declared outside the block for that reason.
    return WriteErrorText(errText, "Get property", status);
}

// Reports in count how many values the property holds afterwards, not how many were written: 3
// values appended to 5 give 8. start is used as a position in mode 1 only, but it is dereferenced
// in every mode, so it must point to a number. Nothing here adds a missing property.
template <class M>
int32_t Set(HostHandle ref, HostHandle name, HostHandle array, const int32_t* start, int32_t mode,
            uint32_t* count, HostHandle* errText)
{
    int32_t status;
    {
        LibraryLock lock;
        if (!IsValidDataObjRef(ref))
        {
            status = kInvalidReference;
        }
        else if (!IsValid(name))
        {
            return kInvalidHandle;
        }
        else
        {
            *count = 0;
            // count is already zero at this point, so a write that throws reports 0 values.
            status = EngineWork(
                kSetCodes,
                [&]
                {
                    Held<IQrsInstance> instance(ObjectOf(ref));
                    Held<IQrsValues> container(CallQrsCreateContainer());
                    // The host array is converted in full before the property is looked up. An
                    // invalid or empty array gives an empty container, which in mode 2 replaces
                    // the old values by none.
                    FillContainer<M>(container.get(), array);
                    Held<IQrsAttribute> attribute(instance->Attribute(WideFromHost(name).c_str()));
                    *count = static_cast<uint32_t>(WriteRun(attribute.get(), container.get(), *start, mode));
                    return kOk;
                });
        }
    }
    return WriteErrorText(errText, "Set property (array)", status);
}

}  // namespace
}  // namespace gvstorage

using namespace gvstorage;

// T is pasted into the export name and the type tag alike: Dbl gives DataObjGetDblArray working on
// DblType.
#define GVS_ARRAY_EXPORTS(T)                                                                         \
    GVS_EXPORT int32_t DataObjGet##T##Array(HostHandle ref, HostHandle name, HostHandle* out,        \
                                            uint32_t* start, uint32_t* count, HostHandle* errText)   \
    {                                                                                                \
        return Barrier([&] { return Get<T##Type>(ref, name, out, start, count, errText); });         \
    }                                                                                                \
    GVS_EXPORT int32_t DataObjSet##T##Array(HostHandle ref, HostHandle name, HostHandle array,       \
                                            const int32_t* start, int32_t mode, uint32_t* count,     \
                                            HostHandle* errText)                                     \
    {                                                                                                \
        return Barrier([&] { return Set<T##Type>(ref, name, array, start, mode, count, errText); }); \
    }

GVS_ARRAY_EXPORTS(Dbl)
GVS_ARRAY_EXPORTS(Sgl)
GVS_ARRAY_EXPORTS(I64)
GVS_ARRAY_EXPORTS(I32)
GVS_ARRAY_EXPORTS(I16)
GVS_ARRAY_EXPORTS(U8)
GVS_ARRAY_EXPORTS(Time)
GVS_ARRAY_EXPORTS(String)
