// Properties of any engine data type, read and written as host strings of raw bytes or texts.
#include <cstring>
#include <vector>

#include "ExportFrame.h"
#include "HostBinding.h"
#include "Library.h"
#include "References.h"
#include "TypeTable.h"
#include "TypedRuns.h"
#include "ValueArrayInput.h"

namespace gvstorage
{
namespace
{

using namespace zt::qrs;

// Pairs of code and status handed to PropertyWork for a plain write. Of the three tables here only
// this one lists -1500 and -1002, so only a plain write can get kPropertyReadOnly from its table.
const CodeTable kSetCodes = {
    {-4112, kObjectGone},      {-4110, kPropertyMissing}, {-4108, kPropertyMissing},
    {-1803, kPropertyMissing}, {-1601, kPropertyMissing}, {-1500, kPropertyMissing},
    {-1304, kObjectGone},      {-1302, kUnknownType},     {-1002, kPropertyReadOnly}};
const CodeTable kSetRefCodes = {{-4112, kObjectGone},      {-4110, kPropertyMissing},
                                {-4108, kPropertyMissing}, {-1803, kPropertyMissing},
                                {-1601, kPropertyMissing}, {-1304, kObjectGone},
                                {-1302, kUnknownType}};
// Shorter than the other two: -4110 and -1803 have no entry for array writes.
const CodeTable kSetArrayCodes = {{-4112, kObjectGone},
                                  {-4108, kPropertyMissing},
                                  {-1601, kPropertyMissing},
                                  {-1304, kObjectGone},
                                  {-1302, kUnknownType}};

// One text as the single element of a value array.
int32_t TextValueArray(const char16_t* text, HostHandle* value)
{
    // Starts from an array whose one element is a string of 4 zero bytes. SetHostWide below then
    // resizes that same string to the text, so the size asked for here does not limit the text.
    if (!MakeValueArray(value, 1, 4))
    {
        return kOutOfMemory;
    }
    HostHandle element = graphon::ArrayElements(**value)[0];
    if (!IsValid(element))
    {
        element = host::AllocHandleZeroed(graphon::kCountWordSize);
        if (!IsValid(element))
        {
            return kGeneralFailure;
        }
        graphon::ArrayElements(**value)[0] = element;
    }
    // The local copy of the handle is enough: for a valid handle SetHostText resizes the block and
    // leaves the handle as it is, so the array's slot stays right.
    SetHostWide(text, &element);
    return kOk;
}

// Reads a property that has exactly one value. The type goes out before any check, so the caller
// learns it even when the status is kNoValue or kUnsupportedType. A text becomes a host string of
// its own; other types are copied as raw bytes.
int32_t ReadProperty(HostHandle ref, HostHandle name, int32_t* type, HostHandle* value)
{
    Held<IQrsInstance> instance(ObjectOf(ref));
    Held<IQrsInstanceAccess> access(QueryInstanceAccess(instance.get()));
    Held<IQrsValues> values(access->AttributeValue(WideFromHost(name).c_str()));
    *type = values->TypeCode();
    // Covers both an empty property and one with several values; the latter are read with
    // ReadArray.
    if (values->Count() != 1)
    {
        return kNoValue;
    }
    if (IsText(*type))
    {
        return TextValueArray(values->GetText(0).c_str(), value);
    }
    // The list differs from the one in ReadArray: type 4 is refused here and accepted there, while
    // 1, 6, 7 and 8 are accepted here and refused there.
    if (!Accepts({1, 2, 3, 5, 6, 7, 8, 9, 10, 30}, *type))
    {
        return kUnsupportedType;
    }
    uint8_t* const bytes = MakeValueArray(value, 1, ValueSize(*type));
    if (!bytes)
    {
        return kOutOfMemory;
    }
    // The engine writes straight into the host string that MakeValueArray made, so there is no
    // copy to hand over afterwards.
    values->GetFirst(*type, bytes);
    return kOk;
}

// Reads a run of values from a zero-based start. The result has two shapes: texts give an array
// with one host string per value, while other types give an array of one string holding all values
// end to end. A *type of 0 asks for the attribute's own type, which is written back; another value
// makes the attribute deliver in that type.
int32_t ReadArray(HostHandle ref, HostHandle name, int32_t* type, HostHandle* value, const uint32_t* start,
                  uint32_t* count)
{
    Held<IQrsInstance> instance(ObjectOf(ref));
    Held<IQrsAttribute> attribute(instance->Attribute(WideFromHost(name).c_str()));
    if (*type == 0)
    {
        *type = attribute->TypeCode();
    }
    else
    {
        attribute->DeliverAs(*type);
    }
    const int64_t n = attribute->ValueCount();
    // A start beyond the end is not an error: the old array is freed and the status is kOk. A
    // start equal to n goes on and yields an empty run.
    if (*start > n)
    {
        FreeHandleArray(value);
        return kOk;
    }
    const uint64_t left = static_cast<uint64_t>(n) - *start;
    // A count of 0 means all the rest, and too large a count is cut down. With 10 values and start
    // 4, left is 6: count 3 reads 3, while count 0 or 9 reads 6.
    const uint64_t wanted = (*count != 0 && *count <= left) ? *count : left;
    Held<IQrsValues> run(attribute->Range(*start, static_cast<int64_t>(wanted)));
    // The size of the run actually delivered, not the size wanted, sets the size of the output and
    // the count reported back.
    const int32_t m = run->Count();
    if (IsText(*type))
    {
        FreeHandleArray(value);
        *value = host::AllocHandleZeroed(graphon::ArrayBytes(static_cast<size_t>(m) + 1));
        if (!IsValid(*value))
        {
            return kOutOfMemory;
        }
        // The full count is set while the slots are still null. If an element cannot be made, the
        // array stays well formed and the caller's cleanup frees the elements already stored.
        graphon::WriteCount(**value, m);
        for (int32_t i = 0; i < m; ++i)
        {
            HostHandle element = host::AllocHandleZeroed(graphon::kCountWordSize);
            if (!IsValid(element))
            {
                return kGeneralFailure;
            }
            graphon::ArrayElements(**value)[i] = element;
            SetHostWide(run->GetText(i).c_str(), &element);
        }
    }
    else if (Accepts({2, 3, 4, 5, 9, 10, 30}, *type))
    {
        uint8_t* const bytes = MakeValueArray(value, static_cast<size_t>(m), ValueSize(*type));
        if (!bytes)
        {
            return kOutOfMemory;
        }
        // An empty run leaves an array with one string of length 0, and the engine is not asked to
        // copy anything.
        if (m > 0)
        {
            run->GetAll(*type, bytes);
        }
    }
    else
    {
        return kUnsupportedType;
    }
    *count = static_cast<uint32_t>(m);
    return kOk;
}

// Copies the bytes instead of casting the pointer, because a position inside a host string need
// not be aligned for T. The caller must have checked that sizeof(T) bytes are there.
template <class T>
T ValueFrom(const uint8_t* bytes)
{
    T value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

// Each numeric type has its own setter; the value is read as the setter's own parameter type.
template <class T>
T SetterParameter(void (IQrsInstanceAccess::*)(const char16_t*, T));
// SetterParameter has no body and is used only inside decltype, where it deduces T from the
// setter's signature. The number of bytes read thus follows the setter itself and cannot drift
// from it.
template <auto Setter>
void SetNumber(IQrsInstanceAccess* access, const char16_t* name, const uint8_t* bytes)
{
    (access->*Setter)(name, ValueFrom<decltype(SetterParameter(Setter))>(bytes));
}
using NumberSetter = void (*)(IQrsInstanceAccess*, const char16_t*, const uint8_t*);
// Searched from front to back by type code, so the order of the rows does not matter.
// WriteProperty treats a sized type that is absent here as a time stamp, so a new numeric type
// needs its own row.
const std::pair<int32_t, NumberSetter> kNumberSetters[] = {
    {1, SetNumber<&IQrsInstanceAccess::SetI8>},    {5, SetNumber<&IQrsInstanceAccess::SetU8>},
    {2, SetNumber<&IQrsInstanceAccess::SetI16>},   {6, SetNumber<&IQrsInstanceAccess::SetU16>},
    {3, SetNumber<&IQrsInstanceAccess::SetI32>},   {7, SetNumber<&IQrsInstanceAccess::SetU32>},
    {4, SetNumber<&IQrsInstanceAccess::SetI64>},   {8, SetNumber<&IQrsInstanceAccess::SetU64>},
    {9, SetNumber<&IQrsInstanceAccess::SetFloat>}, {10, SetNumber<&IQrsInstanceAccess::SetDouble>}};

// Writes one value, adding the property first when the object's type does not define it and create
// is 1. A type of 0 stands for the declared type, and from then on the local type decides how the
// value's bytes are read.
int32_t WriteProperty(HostHandle ref, HostHandle name, HostHandle value, int32_t type, int32_t create)
{
    Held<IQrsInstance> instance(ObjectOf(ref));
    Held<IQrsInstanceAccess> access(QueryInstanceAccess(instance.get()));
    const zt::hvx::DLLWString wide = WideFromHost(name);
    Held<IQrsStore> store(instance->Store());
    Held<IQrsTypeCatalogue> catalogue(store->TypeCatalogue());
    Held<IQrsType> objectType(catalogue->TypeOf(instance.get()));
    // An undefined property has no declared type to fall back on, so adding one needs an explicit
    // type; with create 1 and type 0 the call stops before it changes the object.
    if (!objectType->Defines(wide.c_str()))
    {
        if (create != 1)
        {
            return kNotDefined;
        }
        if (type == 0)
        {
            return kUnsupportedType;
        }
        try
        {
            instance->AddAttribute(wide.c_str(), type);
        }
        catch (const Exception&)
        {
            // Already added earlier, or refused: the write below decides.
        }
    }
    else if (type == 0)
    {
        type = objectType->DeclaredDataType(wide.c_str());
    }
    if (IsText(type))
    {
        access->SetText(wide.c_str(), WideFromHost(value).c_str());
        return kOk;
    }
    const size_t size = ValueSize(type);
    // A size of 0 marks a type without a fixed-size value, which cannot be taken from raw bytes.
    if (size == 0)
    {
        return kUnsupportedType;
    }
    // Never read past the value the caller gave.
    if (graphon::ReadCount(*value) < static_cast<graphon::HostCount>(size))
    {
        return kInvalidHandle;
    }
    // A value longer than the type is accepted, and only its leading bytes are used: for a type of
    // 4 bytes, a string of 10 bytes has its first 4 read.
    const uint8_t* const bytes = *value + graphon::kStringBytesOffset;
    for (const auto& [code, set] : kNumberSetters)
    {
        if (code == type)
        {
            set(access.get(), wide.c_str(), bytes);
            return kOk;
        }
    }
    // The one other type with a size is the time stamp.
    const QrsTime time = ValueFrom<QrsTime>(bytes);
    access->SetTime(wide.c_str(), &time);
    return kOk;
}

// Packs the whole input into a new engine container and hands it to WriteRun in one call, together
// with the position and mode. The result of WriteRun is narrowed to 32 bits for *total.
int32_t WriteArray(HostHandle ref, HostHandle name, int32_t type, const ArrayInput& input,
                   const int32_t* position, int32_t mode, int32_t* total)
{
    Held<IQrsInstance> instance(ObjectOf(ref));
    Held<IQrsInstanceAccess> access(QueryInstanceAccess(instance.get()));
    Held<IQrsValues> container(CallQrsCreateContainer());
    if (IsText(type))
    {
        // These pointers borrow the buffers of input.texts, which the caller keeps alive for the
        // whole call.
        std::vector<const char16_t*> pointers;
        for (const zt::hvx::DLLWString& text : input.texts)
        {
            pointers.push_back(text.c_str());
        }
        container->SetTexts(pointers.data(), static_cast<int32_t>(input.count));
    }
    else
    {
        container->SetAll(type, input.bytes.data(), static_cast<int32_t>(input.count));
    }
    Held<IQrsAttribute> attribute(instance->Attribute(WideFromHost(name).c_str()));
    *total = static_cast<int32_t>(WriteRun(attribute.get(), container.get(), *position, mode));
    return kOk;
}

}  // namespace
}  // namespace gvstorage

using namespace gvstorage;

// Reads a single value under the library lock. The inner block ends the lock's scope before the
// error text is written, so the lock is not held during that host work. The other exports here
// that fill errText follow the same pattern.
GVS_EXPORT int32_t DataObjGetProperty(HostHandle ref, HostHandle name, int32_t* type, HostHandle* value,
                                      HostHandle* errText)
{
    return Barrier(
        [&]
        {
            int32_t status;
            {
                LibraryLock lock;
                status = PropertyWork(ref, name, kPropertyGetCodes,
                                      [&] { return ReadProperty(ref, name, type, value); });
                if (status != kOk)
                {
                    // A failed read still gives the caller an array to look at: one string of 4
                    // zero bytes in place of an old or half-made result. The status already tells
                    // of the failure, so the result of this call is not checked.
                    MakeValueArray(value, 1, 4);
                }
            }
            return WriteErrorText(errText, "Get property", status);
        });
}

// Like DataObjGetProperty, but for a run of values. ReadArray may write type and count as well as
// value, so these serve as both input and output.
GVS_EXPORT int32_t DataObjGetArray(HostHandle ref, HostHandle name, int32_t* type, HostHandle* value,
                                   uint32_t* start, uint32_t* count, HostHandle* errText)
{
    return Barrier(
        [&]
        {
            int32_t status;
            {
                LibraryLock lock;
                status = PropertyWork(ref, name, kRunGetCodes,
                                      [&] { return ReadArray(ref, name, type, value, start, count); });
                if (status != kOk)
                {
                    // Replaces whatever ReadArray left behind, such as a text array filled only in
                    // part, and frees its elements.
                    MakeValueArray(value, 1, 4);
                }
            }
            return WriteErrorText(errText, "Get property", status);
        });
}

// Returns the related objects as an array of new references, which the caller then has to close.
// An object without related objects gives kNoValue and an empty array.
GVS_EXPORT int32_t DataObjGetRef(HostHandle ref, HostHandle name, HostHandle* refs, HostHandle* errText)
{
    return Barrier(
        [&]
        {
            int32_t status;
            {
                LibraryLock lock;
                status = PropertyWork(
                    ref, name, kPropertyGetCodes,
                    [&]
                    {
                        Held<IQrsInstance> instance(ObjectOf(ref));
                        Held<IQrsInstanceAccess> access(QueryInstanceAccess(instance.get()));
                        Held<IQrsInstList> related(access->RelatedInstances(WideFromHost(name).c_str()));
                        const int32_t n = related->Count();
                        // The references of the array being replaced are closed, not lost.
                        CloseRefArray(refs);
                        *refs = host::AllocHandleZeroed(graphon::ArrayBytes(static_cast<size_t>(n) + 1));
                        if (!IsValid(*refs))
                        {
                            return kOutOfMemory;
                        }
                        // Leaves through the failure branch below, which swaps the array for one
                        // without a spare slot and with count 0.
                        if (n == 0)
                        {
                            return kNoValue;
                        }
                        int32_t last = kOk;
                        for (int32_t i = 0; i < n; ++i)
                        {
                            Held<IQrsInstance> item(related->Item(i));
                            HostHandle element = nullptr;
                            // Each new reference gets the same parent as the reference it was
                            // reached from.
                            last = NewRefForObject(item.get(), DataBlockOf(ref).parent, &element);
                            graphon::ArrayElements(**refs)[i] = element;
                            // The count grows with each stored reference, so if a later item
                            // throws, the array counts exactly the slots already filled and the
                            // cleanup below can close them.
                            graphon::WriteCount(**refs, i + 1);
                        }
                        return last;
                    });
                if (status != kOk)
                {
                    // References already made are closed before the array is replaced, as freeing
                    // the array alone would lose them. The new block is zeroed, so its count is 0.
                    CloseRefArray(refs);
                    *refs = host::AllocHandleZeroed(graphon::ArrayBytes(1));
                }
            }
            return WriteErrorText(errText, "Get property (ref)", status);
        });
}

GVS_EXPORT int32_t DataObjSetProperty(HostHandle ref, HostHandle name, HostHandle value, int32_t type,
                                      int32_t create, HostHandle* errText)
{
    return Barrier(
        [&]
        {
            int32_t status;
            {
                LibraryLock lock;
                status = PropertyWork(ref, name, kSetCodes,
                                      [&] {
                                          // The value is checked before WriteProperty, which reads
                                          // its count and bytes without a check of its own.
                                          return IsValid(value)
                                                     ? WriteProperty(ref, name, value, type, create)
                                                     : kInvalidHandle;
                                      });
            }
            return WriteErrorText(errText, "Set property (prim)", status);
        });
}

GVS_EXPORT int32_t DataObjSetRef(HostHandle ref, HostHandle name, HostHandle refs, HostHandle* errText)
{
    return Barrier(
        [&]
        {
            int32_t status;
            {
                LibraryLock lock;
                // An invalid name or refs returns from the lambda at once, so no error text is
                // written; the lock's destructor still releases it. An invalid ref instead goes on
                // to WriteErrorText.
                if (!IsValid(name) || !IsValid(refs))
                {
                    return kInvalidHandle;
                }
                status =
                    !IsValidDataObjRef(ref)
                        ? kInvalidReference
                        : EngineWork(kSetRefCodes,
                                     [&]
                                     {
                                         Held<IQrsInstance> instance(ObjectOf(ref));
                                         Held<IQrsInstanceAccess> access(QueryInstanceAccess(instance.get()));
                                         Held<IQrsInstList> list(CallQrsCreateInstList());
                                         const graphon::HostCount count = graphon::ReadCount(*refs);
                                         for (graphon::HostCount i = 0; i < count; ++i)
                                         {
                                             HostHandle const element = graphon::ArrayElements(*refs)[i];
                                             // Elements that are not valid references are skipped
                                             // without an error: an array of three with one
                                             // invalid element sets two references.
                                             if (IsValidDataObjRef(element))
                                             {
                                                 Held<IQrsInstance> target(ObjectOf(element));
                                                 list->Append(target.get());
                                             }
                                         }
                                         // The list is set in one call after it has been built. An
                                         // empty array, or one with no valid element, passes an
                                         // empty list.
                                         access->SetReferences(WideFromHost(name).c_str(), list.get());
                                         return kOk;
                                     });
            }
            return WriteErrorText(errText, "Set property (ref)", status);
        });
}

// Writes a run of values from a host array. The input is read completely into ArrayInput before
// the engine is called, so a refused input changes nothing in the object.
GVS_EXPORT int32_t DataObjSetArray(HostHandle ref, HostHandle name, int32_t type, HostHandle value,
                                   const int32_t* position, int32_t mode, int32_t* total, HostHandle* errText)
{
    return Barrier(
        [&]
        {
            int32_t status;
            {
                LibraryLock lock;
                if (!IsValidDataObjRef(ref))
                {
                    status = kInvalidReference;
                }
                else
                {
                    // The reference is checked before the name, so with both invalid the caller
                    // gets kInvalidReference and an error text. An invalid name alone returns
                    // without text and before *total is reset.
                    if (!IsValid(name))
                    {
                        return kInvalidHandle;
                    }
                    *total = 0;
                    ArrayInput input;
                    status = ReadArrayInput(value, type, &input);
                    if (status != kOk && IsValid(value))
                    {
                        return status;  // a refused array: no error text
                    }
                    // A failed status gets this far only when value itself is invalid; the engine
                    // is then skipped and the status goes out with the error text.
                    if (status == kOk)
                    {
                        status =
                            EngineWork(kSetArrayCodes, [&]
                                       { return WriteArray(ref, name, type, input, position, mode, total); });
                    }
                }
            }
            return WriteErrorText(errText, "Set property (array)", status);
        });
}

// Lists the custom properties in two parallel arrays: the name at index i belongs to the type at
// index i. Names are host strings, types are plain 32-bit numbers in a typed array.
GVS_EXPORT int32_t DataObjGetCustomPropertyInfo(HostHandle ref, HostHandle* names, HostHandle* types,
                                                HostHandle* errText)
{
    return Barrier(
        [&]
        {
            int32_t status;
            {
                LibraryLock lock;
                if (!IsValidDataObjRef(ref))
                {
                    status = kInvalidReference;
                }
                else
                {
                    status = EngineWork(
                        kPropertyGetCodes,
                        [&]
                        {
                            Held<IQrsInstance> instance(ObjectOf(ref));
                            Held<IQrsValues> custom(instance->CustomAttributeNames());
                            const int32_t n = custom->Count();
                            // Without custom properties the call succeeds and leaves names and
                            // types as they were.
                            if (n == 0)
                            {
                                return kOk;
                            }
                            // Made before the names, so running out of memory here leaves the
                            // caller's names array unchanged.
                            if (!ResizeOutputArray(types, static_cast<size_t>(n), sizeof(int32_t)))
                            {
                                return kOutOfMemory;
                            }
                            // The names are copied first because StringsToHostArray releases the
                            // container, and the loop after it still needs them to ask for each
                            // type.
                            std::vector<zt::hvx::DLLWString> list;
                            for (int32_t i = 0; i < n; ++i)
                            {
                                list.emplace_back(custom->GetText(i).c_str());
                            }
                            // Detach gives up the holder's ownership, since StringsToHostArray
                            // does the release; keeping it would release the container twice.
                            StringsToHostArray(custom.Detach(), names);
                            for (int32_t i = 0; i < n; ++i)
                            {
                                TypedElements<int32_t>(**types)[i] =
                                    instance->CustomAttributeType(list[static_cast<size_t>(i)].c_str());
                            }
                            return kOk;
                        });
                    // Reports the context on success too, unlike the other exports here. Only an
                    // invalid reference takes the last return, where its nonzero status has the
                    // text written as well.
                    return WriteContextText(errText, "Get custom property info", status);
                }
            }
            return WriteErrorText(errText, "Get custom property info", status);
        });
}
