// References, and the exports that make, read and close them.
#include "References.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "ExportFrame.h"
#include "HostBinding.h"
#include "Library.h"

namespace gvstorage
{

using zt::qrs::IQrsInstance;
using zt::qrs::IQrsInstList;

// Validity is tested first because the marks lie behind the handle. Requiring the other mark to be
// zero keeps the two kinds of reference apart.
bool IsDataObjHandle(HostHandle ref)
{
    return IsValid(ref) && DataBlockOf(ref).objectMark == 1 && DataBlockOf(ref).storageMark == 0;
}

bool IsStorageRef(HostHandle ref)
{
    return IsValid(ref) && StorageBlockOf(ref).storageMark == kStorageMark &&
           StorageBlockOf(ref).objectMark == 0;
}

// A storage reference can exist without an engine object behind it; code that uses the object
// needs this test, not just IsStorageRef.
bool IsConnected(HostHandle storage)
{
    return IsStorageRef(storage) && StorageBlockOf(storage).object != nullptr;
}

bool IsValidDataObjRef(HostHandle ref)
{
    if (!IsDataObjHandle(ref) || !DataBlockOf(ref).object)
    {
        return false;
    }
    try
    {
        // A list that is empty or holds several objects is not valid, and an engine exception
        // while counting is answered as false, so callers can test outside EngineWork.
        return static_cast<IQrsInstList*>(DataBlockOf(ref).object)->Count() == 1;
    }
    catch (const zt::qrs::Exception&)
    {
        return false;
    }
}

int32_t GetterReferenceStatus(HostHandle ref)
{
    if (IsValidDataObjRef(ref))
    {
        return kOk;
    }
    // Separates "nothing there" from "not a reference": a handle from NewEmptyRef with a storage
    // gives kNoValue, while one made without a storage gives kInvalidReference. A list whose count
    // is not 1 is also invalid, since its object pointer is set.
    return IsDataObjHandle(ref) && !DataBlockOf(ref).object && StorageOf(ref) ? kNoValue : kInvalidReference;
}

// Call only after IsValidDataObjRef: the list pointer is used unchecked. The caller must release
// the result, usually by putting it in a Held.
IQrsInstance* ObjectOf(HostHandle ref)
{
    return static_cast<IQrsInstList*>(DataBlockOf(ref).object)->Item(0);
}

HostHandle StorageOf(HostHandle ref)
{
    // The reference itself is not checked, only its parent, so callers must have established that
    // ref is a data-object handle.
    HostHandle const parent = DataBlockOf(ref).parent;
    return IsStorageRef(parent) ? parent : nullptr;
}

int32_t NewDataObjRef(HostHandle* out)
{
    // The host answers null when it has no memory.
    HostHandle const ref = host::AllocHandleZeroed(sizeof(DataObjBlock));
    if (!ref)
    {
        return kOutOfMemory;
    }
    *out = ref;
    // The zeroed block already has a null object, aux and parent and a clear storage mark, so this
    // one mark is enough to make it pass IsDataObjHandle.
    DataBlockOf(ref).objectMark = 1;
    // Each reference counted here must be counted down once when it is closed; FreeRef does not do
    // that itself.
    ++Library().openReferences;
    return kOk;
}

int32_t NewChildDataObjRef(HostHandle parent, HostHandle* out)
{
    if (const int32_t status = NewDataObjRef(out))
    {
        return status;
    }
    DataBlockOf(*out).parent = parent;
    // When listing fails, *out still holds a live, counted reference that knows its parent, so it
    // remains to be closed.
    return AddChild(parent, *out);
}

int32_t NewEmptyRef(HostHandle storage, HostHandle* out)
{
    return storage ? NewChildDataObjRef(storage, out) : NewDataObjRef(out);
}

int32_t NewRefForObject(IQrsInstance* object, HostHandle parent, HostHandle* out)
{
    if (const int32_t status = NewUnlistedRefForObject(object, parent, out))
    {
        return status;
    }
    return AddChild(parent, *out);
}

int32_t NewUnlistedRefForObject(IQrsInstance* object, HostHandle parent, HostHandle* out)
{
    if (const int32_t status = NewDataObjRef(out))
    {
        return status;
    }
    IQrsInstList* const list = CallQrsCreateInstList();
    DataObjBlock& block = DataBlockOf(*out);
    if (block.object)
    {
        static_cast<IQrsInstList*>(block.object)->Release();
    }
    // The block takes the list before Append runs, so if Append throws, the list is still released
    // when the reference in *out is closed.
    block.object = list;
    list->Append(object);
    list->Reset();
    // Only the back link is set. The storage does not list the reference until the caller passes
    // it to AddChild or AddChildren.
    DataBlockOf(*out).parent = parent;
    return kOk;
}

int32_t AddChild(HostHandle parent, HostHandle child)
{
    if (!IsValid(child))
    {
        return kOk;
    }
    return AddChildren(parent, &child, 1);
}

int32_t AddChildren(HostHandle parent, const HostHandle* children, size_t count)
{
    // A parent that is no storage reference, or has no list, is not an error: the reference simply
    // goes unlisted.
    if (count == 0 || !IsStorageRef(parent) || !IsValid(StorageBlockOf(parent).children))
    {
        return kOk;
    }
    HostHandle const list = StorageBlockOf(parent).children;
    const graphon::HostCount listed = graphon::ReadCount(*list);
    // Room is made for one element more than is stored. With 3 listed and 2 new, the block is
    // sized for 6, the new ones go to indexes 3 and 4, and the count becomes 5.
    if (host::ResizeHandle(list, graphon::ArrayBytes(static_cast<size_t>(listed) + count + 1)) !=
        graphon::kHostOk)
    {
        return kGeneralFailure;
    }
    // The handle is dereferenced again here because resizing may have moved its block; an element
    // pointer taken before the resize could be stale.
    std::memcpy(graphon::ArrayElements(*list) + listed, children, count * sizeof(HostHandle));
    graphon::WriteCount(*list, listed + static_cast<graphon::HostCount>(count));
    return kOk;
}

int32_t RemoveChild(HostHandle parent, HostHandle child)
{
    if (!IsStorageRef(parent) || !IsValid(child) || !IsValid(StorageBlockOf(parent).children))
    {
        return kOk;
    }
    DataObjBlock& block = DataBlockOf(child);
    // Swapping in null before the release lets FreeRef run on the same child afterwards without
    // releasing twice. This happens even if the child turns out not to be in the list.
    if (auto* const list = static_cast<IQrsInstList*>(std::exchange(block.object, nullptr)))
    {
        list->Release();
    }
    if (auto* const aux = static_cast<IUnknown*>(std::exchange(block.aux, nullptr)))
    {
        aux->Release();
    }
    // The list is rebuilt in a new handle and swapped in at the end, so a failed allocation or
    // resize leaves the old list in place.
    HostHandle const old = StorageBlockOf(parent).children;
    const graphon::HostCount count = graphon::ReadCount(*old);
    HostHandle const fresh = host::AllocHandleZeroed(graphon::ArrayBytes(static_cast<size_t>(count) + 1));
    if (!IsValid(fresh))
    {
        return kGeneralFailure;
    }
    graphon::HostCount kept = 0;
    for (graphon::HostCount i = 0; i < count; ++i)
    {
        HostHandle const entry = graphon::ArrayElements(*old)[i];
        if (entry != child)
        {
            graphon::ArrayElements(*fresh)[kept++] = entry;
        }
    }
    graphon::WriteCount(*fresh, kept);
    // The new block was sized for the old count. With 4 listed and one match, 3 are kept and the
    // block shrinks from 5 elements to 4. If nothing matched or nothing is left, the size is kept.
    if (kept > 0 && kept == count - 1 &&
        host::ResizeHandle(fresh, graphon::ArrayBytes(static_cast<size_t>(kept) + 1)) != graphon::kHostOk)
    {
        host::FreeHandle(fresh);
        return kGeneralFailure;
    }
    host::FreeHandle(old);
    StorageBlockOf(parent).children = fresh;
    return kOk;
}

namespace
{

// A reference known to be a live handle: what it holds is released and the handle freed.
void ReleaseAndFree(HostHandle ref)
{
    DataObjBlock& block = DataBlockOf(ref);
    if (auto* const list = static_cast<IQrsInstList*>(std::exchange(block.object, nullptr)))
    {
        list->Release();
    }
    if (auto* const aux = static_cast<IUnknown*>(std::exchange(block.aux, nullptr)))
    {
        aux->Release();
    }
    host::FreeHandle(ref);
}

}  // namespace

// Frees the handle but neither unlists it from its storage nor lowers openReferences; the caller
// does both, as CloseDataObj shows. The caller's variable keeps its old value.
int32_t FreeRef(HostHandle* ref)
{
    if (!IsValid(*ref))
    {
        return kOk;
    }
    DataObjBlock& block = DataBlockOf(*ref);
    if (auto* const list = static_cast<IQrsInstList*>(std::exchange(block.object, nullptr)))
    {
        list->Release();
    }
    if (auto* const aux = static_cast<IUnknown*>(std::exchange(block.aux, nullptr)))
    {
        aux->Release();
    }
    block.parent = nullptr;
    host::FreeHandle(*ref);
    return kOk;
}

int32_t FreeRefArray(HostHandle* array)
{
    if (!IsValid(*array))
    {
        return kOk;
    }
    int32_t status = kOk;
    const graphon::HostCount count = graphon::ReadCount(**array);
    for (graphon::HostCount i = 0; i < count && status == kOk; ++i)
    {
        // FreeRef gets a local copy, so the array's elements are not written to. As in FreeRef,
        // storage lists and the open count are left to the caller.
        HostHandle element = graphon::ArrayElements(**array)[i];
        status = FreeRef(&element);
    }
    host::FreeHandle(*array);
    return status;
}

namespace
{

// Takes references out of a storage's list. References made together were entered as one run in
// the order they have here (a query's, say): that run is cut out in one pass. Otherwise each
// entry is looked up among them.
void UnlistFromStorage(HostHandle storage, const HostHandle* closing, size_t count)
{
    if (!IsStorageRef(storage) || !IsValid(StorageBlockOf(storage).children))
    {
        return;
    }
    HostHandle const list = StorageBlockOf(storage).children;
    HostHandle* const entries = graphon::ArrayElements(*list);
    const size_t listed = static_cast<size_t>(graphon::ReadCount(*list));
    HostHandle* const end = entries + listed;
    // Needs count to be at least 1, since closing[0] is read. If it is not listed, run equals end,
    // the length test fails and the lookup below takes over.
    HostHandle* const run = std::find(entries, end, closing[0]);
    if (static_cast<size_t>(end - run) >= count && std::equal(closing, closing + count, run))
    {
        // With A B C D E listed and B C closing, run is at index 1, the 2 entries D E move down to
        // it and the count becomes 3. The ranges may overlap, hence memmove. The block keeps its
        // size; only the count shrinks.
        std::memmove(run, run + count, static_cast<size_t>(end - run - count) * sizeof(HostHandle));
        graphon::WriteCount(*list, static_cast<graphon::HostCount>(listed - count));
        return;
    }
    std::vector<HostHandle> sorted(closing, closing + count);
    std::sort(sorted.begin(), sorted.end());
    // Keeps the remaining entries in their order, and closing references that were never listed
    // have no effect.
    const HostHandle* const kept = std::remove_if(
        entries, end,
        [&](HostHandle entry) { return std::binary_search(sorted.begin(), sorted.end(), entry); });
    graphon::WriteCount(*list, static_cast<graphon::HostCount>(kept - entries));
}

}  // namespace

void CloseRefArray(HostHandle* array)
{
    if (!IsValid(*array))
    {
        return;
    }
    // Each live reference is claimed by clearing its mark, so one that the array holds twice is
    // closed once; the marks are not looked at again before the handles are freed.
    std::vector<std::pair<HostHandle, HostHandle>> closing;  // storage, reference; in array order
    const graphon::HostCount count = graphon::ReadCount(**array);
    // A negative count would turn into a huge size here; the loop below simply does not run for
    // one.
    closing.reserve(static_cast<size_t>(std::max<graphon::HostCount>(count, 0)));
    bool oneStorage = true;
    for (graphon::HostCount i = 0; i < count; ++i)
    {
        HostHandle const element = graphon::ArrayElements(**array)[i];
        // Elements that are not live data-object references, storage references among them, are
        // passed over and left open.
        if (IsDataObjHandle(element))
        {
            DataObjBlock& block = DataBlockOf(element);
            block.objectMark = 0;
            oneStorage = oneStorage && (closing.empty() || closing.front().first == block.parent);
            closing.emplace_back(block.parent, element);
        }
    }
    if (!oneStorage)
    {
        // The sort brings each storage's references together; stability keeps their array order,
        // which the one-run path of UnlistFromStorage depends on. With a and c from one storage
        // and b from another, a b c becomes the groups a c and b.
        std::stable_sort(closing.begin(), closing.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
    }
    // Each storage's list is rebuilt once, however many of its references go.
    std::vector<HostHandle> references;
    references.reserve(closing.size());
    for (auto first = closing.begin(); first != closing.end();)
    {
        references.clear();
        auto last = first;
        for (; last != closing.end() && last->first == first->first; ++last)
        {
            references.push_back(last->second);
        }
        // A group whose parent is no storage reference comes through here as well and returns at
        // once.
        UnlistFromStorage(first->first, references.data(), references.size());
        first = last;
    }
    // Freeing waits until all lists are updated, so no storage list still names a handle that is
    // already gone.
    for (const auto& [storage, element] : closing)
    {
        ReleaseAndFree(element);
        // Reaching zero here does not release the engine; ReleaseEngineWhenUnused is not called on
        // this path.
        --Library().openReferences;
    }
    host::FreeHandle(*array);
    *array = nullptr;
}

}  // namespace gvstorage

using namespace gvstorage;

GVS_EXPORT int32_t OpenDataObj(void*, HostHandle* out)
{
    return Barrier(
        [&]
        {
            LibraryLock lock;
            return NewDataObjRef(out);
        });
}

GVS_EXPORT int32_t CloseDataObj(HostHandle ref)
{
    return Barrier(
        [&]
        {
            LibraryLock lock;
            LibraryState& library = Library();
            // With nothing open the call succeeds without looking at the handle, so a late or
            // repeated close is harmless at this point and the count cannot drop below zero.
            if (library.openReferences == 0)
            {
                return kOk;
            }
            return EngineWork({{-4112, kObjectGone}, {-1304, kObjectGone}},
                              [&]
                              {
                                  // Only a live reference of ours is counted down, so the engine
                                  // never goes while references to it are open.
                                  if (IsDataObjHandle(ref))
                                  {
                                      --library.openReferences;
                                      // Unlisting comes first because it reads the parent from the
                                      // block that FreeRef then frees. Without a storage parent
                                      // RemoveChild does nothing, and FreeRef does the releasing.
                                      RemoveChild(DataBlockOf(ref).parent, ref);
                                      FreeRef(&ref);
                                  }
                                  else if (IsStorageRef(ref))
                                  {
                                      --library.openReferences;  // storages are closed by CloseStorage
                                  }
                                  else
                                  {
                                      return kInvalidReference;
                                  }
                                  // Comes last: the engine objects held by the reference must be
                                  // released while the engine is still loaded.
                                  ReleaseEngineWhenUnused();
                                  return kOk;
                              });
        });
}

GVS_EXPORT int32_t GetDataObj(HostHandle ref, void*, uint32_t selector, void* out)
{
    return Barrier(
        [&]() -> int32_t
        {
            // The selectors are 16 for the type's name, 17 for the object's text, 18 for the
            // storage reference and 19 for the base type's name.
            if (selector < 16 || selector > 19)
            {
                return kGeneralFailure;
            }
            LibraryLock lock;
            if (selector == 18)
            {
                auto* const storageOut = static_cast<HostHandle*>(out);
                if (!IsValidDataObjRef(ref) || !StorageOf(ref))
                {
                    // The caller gets a new storage reference in the output even though the status
                    // reports an invalid reference.
                    NewStorageRef(storageOut);
                    return kInvalidReference;
                }
                HostHandle const storage = StorageOf(ref);
                *storageOut = storage;
                // No new handle is made: the caller shares the existing storage reference, so both
                // its use count and the library's open count rise to cover the extra holder.
                ++StorageBlockOf(storage).useCount;
                ++Library().openReferences;
                return kOk;
            }
            if (!IsValidDataObjRef(ref))
            {
                return kInvalidReference;
            }
            return EngineWork(
                {{-4112, kObjectGone}, {-1304, kObjectGone}},
                [&]
                {
                    Held<zt::qrs::IQrsInstance> object(ObjectOf(ref));
                    zt::qrs::QrsText text;
                    if (selector == 17)
                    {
                        Held<zt::qrs::IQrsInstanceAccess> access(QueryInstanceAccess(object.get()));
                        text = object->Text();
                    }
                    else
                    {
                        Held<zt::qrs::IQrsStore> store(object->Store());
                        Held<zt::qrs::IQrsTypeCatalogue> catalogue(store->TypeCatalogue());
                        Held<zt::qrs::IQrsType> type(catalogue->TypeOf(object.get()));
                        if (selector == 19)
                        {
                            // BaseType is called before the assignment releases the derived type,
                            // so the old pointer is still alive when it is used.
                            type = type->BaseType();
                        }
                        text = type->Name();
                    }
                    auto* const string = static_cast<HostHandle*>(out);
                    // The caller must pass either null or an existing host string. Null gets a
                    // block holding only a zero count, an empty string for SetHostWide to fill.
                    // The engine calls come first, so an exception from them leaves the output
                    // untouched.
                    if (!*string)
                    {
                        *string = host::AllocHandleZeroed(graphon::kCountWordSize);
                        if (!IsValid(*string))
                        {
                            return kGeneralFailure;
                        }
                    }
                    SetHostWide(text.c_str(), string);
                    return kOk;
                });
        });
}

// One function under both names: there is nothing to set.
GVS_EXPORT int32_t SetStorageProps()
{
    return kOk;
}

// The alias attribute works on symbol names and needs its target defined in the same translation
// unit, so the two functions must stay together.
GVS_EXPORT int32_t SetDataObj() __attribute__((alias("SetStorageProps")));
