// A channel's values in its group's value column: DataObjGet<T>Channel and DataObjSet<T>Channel.
// The writer keeps the channel's "datatype", "minimum" and "maximum".
#include <optional>

#include "Library.h"
#include "References.h"
#include "TypedRuns.h"

namespace gvstorage
{
namespace
{

using namespace zt::qrs;

// kChannelModeRefused has no entry because it does not come from the engine: Write returns it
// itself.
const CodeTable kSetCodes = {{-4112, kObjectGone},
                             {-1304, kObjectGone},
                             {-4108, kPropertyMissing},
                             {-1601, kPropertyMissing},
                             {-1302, kUnknownType}};

// Smallest and largest value of a run. Write keeps it in an optional, where empty means that there
// is nothing to store.
template <class V>
struct Extremes
{
    V minimum;
    V maximum;
};

// Both start at the first value; a value replaces the minimum unless it is greater, the maximum
// unless it is less (so a NaN replaces both).
template <class V>
Extremes<V> ExtremesOf(const V* values, size_t count)
{
    // Reads the first value unconditionally, so count must be at least 1; the callers test for
    // that before the call.
    Extremes<V> extremes{values[0], values[0]};
    for (size_t i = 1; i < count; ++i)
    {
        // Negating Less is not the same as swapping its arguments. With a NaN both orders are
        // false, so Less(values[i], extremes.minimum) would pass over a NaN that this form takes.
        // For the ordinary run 4, 2, 7 the minimum goes from 4 to 2 and the maximum from 4 to 7.
        if (!Less(extremes.minimum, values[i]))
        {
            extremes.minimum = values[i];
        }
        if (!Less(values[i], extremes.maximum))
        {
            extremes.maximum = values[i];
        }
    }
    return extremes;
}

// The reference is the channel itself. Its values are reached through the related measurement,
// that measurement's channel collection and the collection's value column for this channel; from
// there ReadRun applies the same start and count rules as for arrays.
template <class M>
int32_t Get(HostHandle ref, HostHandle* out, uint32_t* start, uint32_t* count, HostHandle* errText)
{
    int32_t status;
    {
        LibraryLock lock;
        status = GetterReferenceStatus(ref);
        if (status == kOk)
        {
            status = EngineWork(kRunGetCodes,
                                [&]
                                {
                                    Held<IQrsInstance> instance(ObjectOf(ref));
                                    Held<IQrsInstanceAccess> access(QueryInstanceAccess(instance.get()));
                                    Held<IQrsInstance> measurement(access->RelatedInstance(u"measurement"));
                                    DataObjBlock& block = DataBlockOf(ref);
                                    // The collection is fetched on the first read and kept in the
                                    // reference's block, so later reads through the same reference
                                    // reuse it. It is not put in a Held, which would drop it at
                                    // the end of this call. The cast below relies on aux of such a
                                    // reference holding a channel collection and nothing else.
                                    if (!block.aux)
                                    {
                                        block.aux = measurement->ChannelCollection();
                                    }
                                    auto* const channels = static_cast<IQrsChannelCollection*>(block.aux);
                                    Held<IQrsAttribute> column(channels->ValueColumn(instance.get()));
                                    *count = ReadRun<M>(column.get(), *start, *count, out);
                                    return kOk;
                                });
        }
        if (status != kOk)
        {
            ResizeOutputArray(out, 1, kIsString<M> ? sizeof(HostHandle) : sizeof(typename M::Value));
        }
    }
    return WriteErrorText(errText, "Get property", status);
}

// Writes the values, then brings "minimum", "maximum" and "datatype" into line with them. Mode 1
// writes at *start, mode 2 replaces the column's contents, and other modes append. count receives
// the number of values in the column after the write, so appending 3 values to 5 reports 8. The
// caller holds the library lock and translates engine exceptions.
template <class M>
int32_t Write(HostHandle ref, HostHandle array, const int32_t* start, int32_t mode, uint32_t* count,
              const char16_t* dataTypeName)
{
    using V = typename M::Value;
    Held<IQrsInstance> instance(ObjectOf(ref));
    // Tested before anything is changed, so a refused call leaves the channel and count as they
    // were. In such a store only the appending modes go on.
    if ((mode == 1 || mode == 2) && IsUniqueNameStore(StoreTypeOf(instance.get())))
    {
        return kChannelModeRefused;
    }
    Held<IQrsInstanceAccess> access(QueryInstanceAccess(instance.get()));
    // Set from the type passed in, before the column is known; the end of the function puts the
    // column's own type name here if the two differ.
    access->SetText(u"datatype", dataTypeName);
    Held<IQrsInstance> measurement(access->RelatedInstance(u"measurement"));
    Held<IQrsChannelCollection> channels(measurement->ChannelCollection());
    HostHandle const storage = StorageOf(ref);
    // StorageBlockOf is reached only with a non-null storage handle, so the order of these tests
    // matters. Configure runs before the value column is requested.
    if (Library().engineVersion > 0 && storage &&
        StorageBlockOf(storage).environment != kEnvironmentPluginCache)
    {
        channels->Configure(2, 1);
    }
    Held<IQrsAttribute> column(channels->ValueColumn(instance.get()));
    *count = 0;
    Held<IQrsValues> container(CallQrsCreateContainer());
    FillContainer<M>(container.get(), array);
    const size_t written = HostArrayCount<M>(array);

    Held<IQrsValue> minimum;
    Held<IQrsValue> maximum;
    Held<IQrsAttribute> minimumAttribute;
    Held<IQrsAttribute> maximumAttribute;
    // ReadValue and WriteValue have no definition for strings, so if constexpr keeps string
    // channels clear of them. For the other types both interfaces are fetched before the column is
    // written: if either is not to be had, the exception comes while the old values are still in
    // place.
    if constexpr (!kIsString<M>)
    {
        minimumAttribute = instance->Attribute(u"minimum");
        maximumAttribute = instance->Attribute(u"maximum");
        minimum = ValueInterface(minimumAttribute.get());
        maximum = ValueInterface(maximumAttribute.get());
    }

    int64_t n = 0;
    int64_t appendedAt = 0;
    std::optional<Extremes<V>> extremes;
    if (mode == 1)
    {
        // Overwriting can remove the old minimum or maximum, so the extremes are taken anew from
        // the whole column. If 2 is written at position 1 of the values 1, 9, 4, they become 1, 2,
        // 4 and the maximum falls from 9 to 4, which comparing with the stored maximum would miss.
        column->WriteAt(*start, container.get());
        n = column->ValueCount();
        if constexpr (!kIsString<M>)
        {
            // Must come before Values: the data is read below as an array of V, whatever type the
            // column itself has.
            column->DeliverAs(M::kCode);
            Held<IQrsValues> all(column->Values());
            if (n > 0)
            {
                extremes = ExtremesOf(static_cast<const V*>(all->Data()), static_cast<size_t>(n));
            }
        }
    }
    else if (mode == 2)
    {
        // Nothing of the old contents remains, so the new values alone decide the extremes, and
        // they can be read straight from the host array.
        column->Replace(container.get());
        n = container->Count();
        if constexpr (!kIsString<M>)
        {
            if (written > 0)
            {
                extremes = ExtremesOf(TypedElements<V>(*array), written);
            }
        }
    }
    else
    {
        // Serves as the append position, and later tells whether the column had values before this
        // write.
        appendedAt = column->ValueCount();
        column->WriteAt(appendedAt, container.get());
        n = appendedAt + container->Count();
        if constexpr (!kIsString<M>)
        {
            if (written > 0)
            {
                extremes = ExtremesOf(TypedElements<V>(*array), written);
                // The stored extremes count only if the column had values and both attributes hold
                // one, since ReadValue reads index 0. With 2 and 8 stored, appending 5 and 11
                // first gives 5 and 11; the old 2 then replaces 5, while 11 stays because 8 is
                // less, so 2 and 11 are stored.
                if (appendedAt > 0 && minimumAttribute->ValueCount() > 0 &&
                    maximumAttribute->ValueCount() > 0)
                {
                    const V oldMinimum = ReadValue<M>(minimum.get());
                    const V oldMaximum = ReadValue<M>(maximum.get());
                    if (!Less(extremes->minimum, oldMinimum))
                    {
                        extremes->minimum = oldMinimum;
                    }
                    if (!Less(oldMaximum, extremes->maximum))
                    {
                        extremes->maximum = oldMaximum;
                    }
                }
            }
        }
    }
    // An empty write leaves the extremes as they were.
    if constexpr (!kIsString<M>)
    {
        if (extremes)
        {
            WriteValue<M>(minimum.get(), extremes->minimum);
            WriteValue<M>(maximum.get(), extremes->maximum);
        }
    }
    *count = static_cast<uint32_t>(n);
    // Runs after a write at a position other than 0 or an append to a column with values, where
    // the column may keep its earlier type. If doubles are appended and the column still reports
    // kTypeFloat, "datatype" goes from DT_DOUBLE to DT_FLOAT. Other writes leave the name set at
    // the start.
    if ((mode == 1 && *start != 0) || (mode != 1 && mode != 2 && appendedAt != 0))
    {
        const char16_t* const columnType = DataTypeName(column->TypeCode());
        if (CompareExact(columnType, dataTypeName) != 0)
        {
            access->SetText(u"datatype", columnType);
        }
    }
    return kOk;
}

template <class M>
int32_t Set(HostHandle ref, HostHandle array, const int32_t* start, int32_t mode, uint32_t* count,
            const char16_t* dataTypeName, HostHandle* errText)
{
    int32_t status;
    {
        LibraryLock lock;
        // The reference is tested under the lock and before Write, which goes straight to the
        // object behind it.
        status = IsValidDataObjRef(ref)
                     ? EngineWork(kSetCodes,
                                  [&] { return Write<M>(ref, array, start, mode, count, dataTypeName); })
                     : kInvalidReference;
    }
    return WriteErrorText(errText, "Set property (channel)", status);
}

}  // namespace
}  // namespace gvstorage

using namespace gvstorage;

// The setter passes kName of the same HostType whose kCode fills the container, so the "datatype"
// text and the type of the written values have one source.
#define GVS_CHANNEL_EXPORTS(T)                                                                             \
    GVS_EXPORT int32_t DataObjGet##T##Channel(HostHandle ref, HostHandle* out, uint32_t* start,            \
                                              uint32_t* count, HostHandle* errText)                        \
    {                                                                                                      \
        return Barrier([&] { return Get<T##Type>(ref, out, start, count, errText); });                     \
    }                                                                                                      \
    GVS_EXPORT int32_t DataObjSet##T##Channel(HostHandle ref, HostHandle array, const int32_t* start,      \
                                              int32_t mode, uint32_t* count, HostHandle* errText)          \
    {                                                                                                      \
        return Barrier([&]                                                                                 \
                       { return Set<T##Type>(ref, array, start, mode, count, T##Type::kName, errText); }); \
    }

GVS_CHANNEL_EXPORTS(Dbl)
GVS_CHANNEL_EXPORTS(Sgl)
GVS_CHANNEL_EXPORTS(I64)
GVS_CHANNEL_EXPORTS(I32)
GVS_CHANNEL_EXPORTS(I16)
GVS_CHANNEL_EXPORTS(U8)
GVS_CHANNEL_EXPORTS(Time)
GVS_CHANNEL_EXPORTS(String)
