// Storages: the engine environment, storage references, connections, queries, type listings,
// commits and closing.
#include "ExportFrame.h"
#include "HostBinding.h"
#include "Library.h"
#include "References.h"

namespace gvstorage
{

using namespace zt::qrs;

namespace
{

// Each table pairs engine error numbers with this library's own statuses and goes to EngineWork or
// StorageWork together with the work it covers. The tables are kept apart per operation because
// one number can mean different things: -1302 becomes kConnectFailed while connecting, but
// kUnknownType while creating or committing.
const CodeTable kGoneCodes = {{-4112, kObjectGone}, {-1304, kObjectGone}};
const CodeTable kConnectCodes = {{-4112, kObjectGone},        {-1304, kObjectGone},
                                 {-4104, kStorageNotFound},   {-1309, kStorageNotFound},
                                 {-1906, kEnvironmentFailed}, {-1302, kConnectFailed},
                                 {-1006, kEngineUnavailable}};
const CodeTable kOpenStoragesCodes = {
    {-4112, kObjectGone}, {-1304, kObjectGone}, {-4104, kStorageNotFound}, {-1906, kEnvironmentFailed}};
const CodeTable kPluginCacheCodes = {{-4112, kObjectGone},
                                     {-1304, kObjectGone},
                                     {-4104, kStorageNotFound},
                                     {-1906, kEnvironmentFailed},
                                     {-1006, kEngineUnavailable}};
const CodeTable kQueryCodes = {{-4112, kObjectGone},
                               {-1304, kObjectGone},
                               {-4108, kPropertyMissing},
                               {-1803, kPropertyMissing},
                               {-1500, kQueryFailed}};
const CodeTable kCreateCodes = {{-4112, kObjectGone}, {-1304, kObjectGone}, {-1302, kUnknownType}};
const CodeTable kKeyCodes = {{-4112, kObjectGone}, {-1304, kObjectGone}, {-1303, kUnknownKey}};
const CodeTable kCommitCodes = {
    {-4112, kObjectGone}, {-1304, kObjectGone}, {-1402, kCommitFailed}, {-1302, kUnknownType}};
const CodeTable kStoreTypeCodes = {{-4112, kObjectGone}, {-1304, kObjectGone}, {-1006, kEngineUnavailable}};

// Hands out the block's own pointer without adding a reference, so a caller must not release it.
// Nothing is checked here; callers establish that the storage is connected first.
IQrsStore* StoreOf(HostHandle storage)
{
    return static_cast<IQrsStore*>(StorageBlockOf(storage).object);
}

// A storage reference lists the references reached through it; one that has a list keeps it.
int32_t EnsureChildList(HostHandle storage)
{
    if (IsValid(StorageBlockOf(storage).children))
    {
        return kOk;
    }
    // Room for one element with a zeroed count word, so the new list reads as empty.
    HostHandle const children = host::AllocHandleZeroed(graphon::ArrayBytes(1));
    if (!IsValid(children))
    {
        return kOutOfMemory;
    }
    StorageBlockOf(storage).children = children;
    return kOk;
}

// A reference to a store another environment holds open: never committed by us, listing no children yet.
int32_t AttachOpenStore(HostHandle ref, IQrsStore* store, int32_t environment)
{
    // The block takes over the caller's reference to the store without an AddRef of its own;
    // Disconnect or FreeStorageRef releases it later. The store is put in place before the child
    // list is made, so if that allocation fails the reference still owns the store and closing it
    // gives the store back.
    StorageBlock& block = StorageBlockOf(ref);
    block.object = store;
    block.connectFlag = 0;
    block.environment = environment;
    return EnsureChildList(ref);
}

// What a reference about to be connected must be: a storage reference, not connected yet.
int32_t UnconnectedStorageStatus(HostHandle storage)
{
    // The mark is tested before the connection, so a handle of another kind is reported as an
    // invalid reference and not as an unconnected storage.
    if (!IsStorageRef(storage))
    {
        return kInvalidReference;
    }
    return IsConnected(storage) ? kAlreadyConnected : kOk;
}

// Whatever text the store reports: 1 its type name, 2 its version, 6 the location it came from.
QrsText StoreText(IQrsStore* store, uint32_t selector)
{
    switch (selector)
    {
        case 1:
            return store->TypeName();
        case 2:
            return store->Version();
        default:
            return store->Name();
    }
}

// Text handles in a record may be null, for instance when NewHostText found no memory or a
// property has no target type, so the record cleanups go through this check.
void FreeHandleIfValid(HostHandle handle)
{
    if (IsValid(handle))
    {
        host::FreeHandle(handle);
    }
}

// Frees a list of records whose fields own further handles: first what each counted record owns,
// then the list itself. Only records below the count word are visited, so a listing must count a
// record before its texts can be freed here. The caller's pointer is cleared at the end, which
// makes a second call do nothing.
template <class Record, class Each>
void FreeRecordList(HostHandle* list, Each&& freeRecord)
{
    if (!IsValid(*list))
    {
        return;
    }
    const graphon::HostCount count = graphon::ReadCount(**list);
    for (graphon::HostCount i = 0; i < count; ++i)
    {
        freeRecord(ReadRecord<Record>(**list, static_cast<size_t>(i)));
    }
    host::FreeHandle(*list);
    *list = nullptr;
}

void FreeStoreTypes(HostHandle* list)
{
    FreeRecordList<StoreTypeRecord>(list,
                                    [](const StoreTypeRecord& r)
                                    {
                                        FreeHandleIfValid(r.name);
                                        FreeHandleIfValid(r.version);
                                        FreeHandleIfValid(r.description);
                                        FreeHandleIfValid(r.alias);
                                    });
}

void FreeObjectTypes(HostHandle* list)
{
    FreeRecordList<ObjectTypeRecord>(list,
                                     [](const ObjectTypeRecord& r)
                                     {
                                         FreeHandleIfValid(r.name);
                                         FreeHandleIfValid(r.baseName);
                                     });
}

// Besides its texts, a property record owns an array of handles with the allowed values, which
// needs FreeHandleArray rather than a plain free. The record arrives const, so the array handle is
// copied to a local whose address can be passed on.
void FreePropertyTypes(HostHandle* list)
{
    FreeRecordList<PropertyTypeRecord>(list,
                                       [](const PropertyTypeRecord& r)
                                       {
                                           FreeHandleIfValid(r.name);
                                           FreeHandleIfValid(r.text);
                                           FreeHandleIfValid(r.targetType);
                                           HostHandle texts = r.valueTexts;
                                           FreeHandleArray(&texts);
                                       });
}

// A new host string holding wide text; null when the host has no memory.
HostHandle NewHostText(const char16_t* text)
{
    // The zeroed count word makes this an empty string before SetHostWide fills it.
    HostHandle handle = host::AllocHandleZeroed(graphon::kCountWordSize);
    if (!IsValid(handle))
    {
        return nullptr;
    }
    SetHostWide(text, &handle);
    return handle;
}

// Lists the store types known to the engine, which needs no storage reference, only an
// environment. If none is running, one is started for this call alone and released afterwards. The
// old list in out is freed only once the engine has delivered the count, so an earlier engine
// failure leaves it as it was.
int32_t ListStoreTypes(HostHandle* out)
{
    LibraryState& library = Library();
    bool made = false;
    const int32_t status =
        EngineWork(kStoreTypeCodes,
                   [&]
                   {
                       if (!library.environment)
                       {
                           if (!InitQrsEngine())
                           {
                               // A failed start has still counted a load of the engine, which is
                               // given back here.
                               UnloadQrsEngine();
                               return kEngineUnavailable;
                           }
                           // Set before the environment is made, so that a failure inside
                           // EnsureEnvironment still leads to the release after the work.
                           made = true;
                           EnsureEnvironment();
                       }
                       Held<IQrsStore> config(library.environment->OpenByName(u"zt.qrs.config.datastore", 0));
                       Held<IQrsInstanceAccess> access(QueryInstanceAccess(config.get()));
                       Held<IQrsInstList> types(
                           access->RelatedInstances(u"/#data_store_manager(version='1.0.1').storetypes"));
                       const int32_t n = types->Count();
                       // The new list has room for n + 1 records, so even n = 0 allocates a whole
                       // record; the count word, not the size, says how many are in use.
                       FreeStoreTypes(out);
                       *out = host::AllocHandleZeroed(
                           RecordArrayBytes(static_cast<size_t>(n) + 1, sizeof(StoreTypeRecord)));
                       if (!IsValid(*out))
                       {
                           return kOutOfMemory;
                       }
                       int32_t result = kOk;
                       for (int32_t i = 0; i < n; ++i)
                       {
                           Held<IQrsInstance> type(types->Item(i));
                           Held<IQrsInstanceAccess> typeAccess(QueryInstanceAccess(type.get()));
                           // The record is counted while it is still zeroed. If reading an
                           // attribute throws before WriteRecord, a later FreeStoreTypes finds
                           // only null handles in it and skips them.
                           graphon::WriteCount(**out, i + 1);
                           StoreTypeRecord record{};
                           // The two arrays run in parallel: texts[t] receives the attribute
                           // names[t]. Adding an attribute means extending both in the same place
                           // and raising the loop bound of 4.
                           HostHandle* const texts[] = {&record.name, &record.version, &record.description,
                                                        &record.alias};
                           const char16_t* const names[] = {u"name", u"version", u"description", u"alias"};
                           for (size_t t = 0; t < 4; ++t)
                           {
                               *texts[t] = NewHostText(typeAccess->TextAttribute(names[t]).c_str());
                               if (!*texts[t])
                               {
                                   // The break ends only the texts of this record. The record is
                                   // still written with what it has, the remaining types are still
                                   // listed, and the failure is kept in result until the end.
                                   result = kGeneralFailure;
                                   break;
                               }
                           }
                           record.importSupported = typeAccess->BooleanAttribute(u"importsupported") ? 1 : 0;
                           record.exportSupported = typeAccess->BooleanAttribute(u"exportsupported") ? 1 : 0;
                           WriteRecord(**out, static_cast<size_t>(i), record);
                       }
                       return result;
                   });
    // This waits until the lambda has returned, because its Held objects must release the config
    // store, the access and the type list before the environment they came from goes away.
    if (made)
    {
        ReleaseEnvironment();
    }
    return status;
}

// Opens a store by one of three engine calls and records it in the storage's block. modeA = 0 uses
// Open whatever modeB says; modeA = 1 with modeB = 0 uses OpenExisting; both non-zero use
// OpenByName, which takes the location as the name and ignores the type. The caller has checked
// that the storage is unconnected and both handles are valid.
int32_t Connect(HostHandle storage, HostHandle first, HostHandle second, int32_t flag, int32_t modeA,
                int32_t modeB)
{
    EnsureEnvironment();
    const zt::hvx::DLLWString location = WideFromHost(first);
    const zt::hvx::DLLWString type = WideFromHost(second);
    IQrsEnvironment* const environment = Library().environment;
    IQrsStore* const store = modeA == 0 ? environment->Open(u"QRS", type.c_str(), location.c_str(), 0, 0)
                             : modeB == 0
                                 ? environment->OpenExisting(u"QRS", type.c_str(), location.c_str(), 0)
                                 : environment->OpenByName(location.c_str(), 0);
    // The block is touched only after the engine has returned a store, so an exception from
    // opening leaves the reference unconnected.
    StorageBlock& block = StorageBlockOf(storage);
    block.object = store;
    // Going through uint32_t keeps a negative flag from being sign-extended into a wider
    // uintptr_t: -1 is stored as 0xFFFFFFFF. Commit and GetStorageProps look only at the lowest
    // bit.
    block.connectFlag = static_cast<uintptr_t>(static_cast<uint32_t>(flag));
    // The selector in force is remembered with the storage, because Commit later decides by it.
    block.environment = Library().selector;
    // A storage connected again keeps the references it listed.
    return EnsureChildList(storage);
}

// Takes the engine objects away from the storage and from the data references listed under it, but
// frees no handle. The references stay listed and stay the caller's to close, and the storage can
// be connected again. Nothing is committed here; a caller that wants changes kept must commit
// first.
void Disconnect(HostHandle storage)
{
    HostHandle const children = StorageBlockOf(storage).children;
    if (IsValid(children))
    {
        const graphon::HostCount count = graphon::ReadCount(*children);
        for (graphon::HostCount i = 0; i < count; ++i)
        {
            HostHandle const child = graphon::ArrayElements(*children)[i];
            // Entries that are not data object handles are passed over; their blocks must not be
            // read as DataObjBlock.
            if (IsDataObjHandle(child))
            {
                DataObjBlock& block = DataBlockOf(child);
                // The pointer is cleared before the release, so the block never holds a pointer
                // whose reference has been given up, and a second disconnect finds nothing to
                // release.
                if (auto* const list = static_cast<IUnknown*>(std::exchange(block.object, nullptr)))
                {
                    list->Release();
                }
                if (auto* const aux = static_cast<IUnknown*>(std::exchange(block.aux, nullptr)))
                {
                    aux->Release();
                }
            }
        }
    }
    // The store goes last, after the objects that were reached through it.
    if (auto* const store = static_cast<IQrsStore*>(std::exchange(StorageBlockOf(storage).object, nullptr)))
    {
        store->Release();
    }
}

// Commits the store unless the storage opted out, and reports kOk in both cases, so kOk alone does
// not prove that anything was written. Failures of the engine leave as exceptions for the caller
// to handle. The storage must be connected.
int32_t Commit(HostHandle storage)
{
    const StorageBlock& block = StorageBlockOf(storage);
    // A set lowest bit of connectFlag turns committing off, as does the plugin cache environment.
    // With flag 1 the call is skipped; with flag 2 the lowest bit is clear and the store is
    // committed.
    if ((block.connectFlag & 1) == 0 && block.environment != kEnvironmentPluginCache)
    {
        StoreOf(storage)->Commit();
    }
    return kOk;
}

// Runs the query relative to the store and turns each instance found into a data reference of the
// storage. The engine has answered before the old result in out is closed. A partly filled array
// may be left on failure; StorageQuery closes it.
int32_t Query(HostHandle storage, HostHandle query, HostHandle* out)
{
    Held<IQrsInstanceAccess> access(QueryInstanceAccess(StoreOf(storage)));
    Held<IQrsInstList> found(access->RelatedInstances(WideFromHost(query).c_str()));
    const int32_t n = found->Count();
    CloseRefArray(out);
    *out = host::AllocHandleZeroed(graphon::ArrayBytes(static_cast<size_t>(n) + 1));
    if (!IsValid(*out))
    {
        return kOutOfMemory;
    }
    // The new references enter the storage's list together.
    int32_t status = kOk;
    for (int32_t i = 0; i < n; ++i)
    {
        // Held gives up the loop's own reference to the instance at the end of each pass.
        Held<IQrsInstance> instance(found->Item(i));
        HostHandle element = nullptr;
        status = NewUnlistedRefForObject(instance.get(), storage, &element);
        graphon::ArrayElements(**out)[i] = element;
        // The count grows with each element, so if a later Item call throws, CloseRefArray sees
        // the references made so far and no unused slots.
        graphon::WriteCount(**out, i + 1);
    }
    // Unlisted references would be missed by Disconnect and FreeStorageRef, which find a storage's
    // references through its child list. A failure to list them overrides the status of the loop.
    if (const int32_t listed = AddChildren(storage, graphon::ArrayElements(**out), static_cast<size_t>(n)))
    {
        status = listed;
    }
    return status;
}

// Fills out with one record per type of the store's catalogue. Running out of memory for the list
// is reported as kGeneralFailure here, unlike in Query. On any failure StorageGetObjectTypes
// replaces what is left in out with an empty list.
int32_t ListObjectTypes(HostHandle storage, HostHandle* out)
{
    Held<IQrsTypeCatalogue> catalogue(StoreOf(storage)->TypeCatalogue());
    const int32_t n = catalogue->TypeCount();
    FreeObjectTypes(out);
    *out = host::AllocHandleZeroed(RecordArrayBytes(static_cast<size_t>(n) + 1, sizeof(ObjectTypeRecord)));
    if (!IsValid(*out))
    {
        return kGeneralFailure;
    }
    for (int32_t i = 0; i < n; ++i)
    {
        Held<IQrsType> type(catalogue->TypeAt(i));
        // Counted before it is filled, as in ListStoreTypes: the zeroed record can be freed if the
        // engine throws on the type's name.
        graphon::WriteCount(**out, i + 1);
        ObjectTypeRecord record{};
        record.name = NewHostText(type->Name().c_str());
        // Asking a type without a base for its base type throws, which is an expected answer and
        // must not end the listing, so it is caught for each type.
        try
        {
            Held<IQrsType> base(type->BaseType());
            record.baseName = NewHostText(base->Name().c_str());
            // A type whose base carries its own name counts as a base type. If either text could
            // not be allocated the names are not compared and the result is 0.
            record.isBase = IsValid(record.name) && IsValid(record.baseName) &&
                                    host::CompareStrings(*record.name, *record.baseName) == 0
                                ? 1
                                : 0;
        }
        catch (const Exception& e)
        {
            // No base type at all also makes it a base type, with baseName left null when BaseType
            // itself threw. Any other engine error gives 0, and the listing goes on with the next
            // type.
            record.isBase = e.Code() == kNoBaseType ? 1 : 0;
        }
        // From here the list owns the text handles held in the record, and FreeObjectTypes frees
        // them.
        WriteRecord(**out, static_cast<size_t>(i), record);
    }
    return kOk;
}

// Looks the type up by name in the store's catalogue and fills out with one record per property.
// The type and its property names are fetched before the old list is freed, so an error in the
// lookup does not disturb it inside this function.
int32_t ListPropertyTypes(HostHandle storage, HostHandle name, HostHandle* out)
{
    Held<IQrsTypeCatalogue> catalogue(StoreOf(storage)->TypeCatalogue());
    Held<IQrsType> type(catalogue->TypeByName(WideFromHost(name).c_str()));
    Held<IQrsValues> properties(type->PropertyNames());
    const int32_t n = properties->Count();
    FreePropertyTypes(out);
    *out = host::AllocHandleZeroed(RecordArrayBytes(static_cast<size_t>(n) + 1, sizeof(PropertyTypeRecord)));
    if (!IsValid(*out))
    {
        return kGeneralFailure;
    }
    for (int32_t i = 0; i < n; ++i)
    {
        const QrsText property = properties->GetText(i);
        graphon::WriteCount(**out, i + 1);
        PropertyTypeRecord record{};
        // One call yields two fields: the type code is returned and record.number is filled
        // through the pointer. The code must be known before the test for enumerated strings
        // below.
        record.typeCode = type->PropertyDefinition(property.c_str(), &record.number);
        record.name = NewHostText(property.c_str());
        record.text = NewHostText(type->PropertyText(property.c_str()).c_str());
        // Only a reference property has a target type; for the others targetType stays null from
        // the zeroed record, and FreePropertyTypes skips it.
        if (type->PropertyKind(property.c_str()) == kKindReference)
        {
            record.targetType = NewHostText(type->TargetTypeName(property.c_str()).c_str());
        }
        // The list of allowed values is fetched only for enumerated strings and is null for other
        // type codes.
        if (record.typeCode == kTypeEnumString)
        {
            StringsToHostArray(type->ValueTexts(property.c_str()), &record.valueTexts);
        }
        WriteRecord(**out, static_cast<size_t>(i), record);
    }
    return kOk;
}

// An empty list of records in place of what a failed listing left.
void EmptyRecordList(HostHandle* out, size_t recordSize)
{
    *out = host::AllocHandleZeroed(RecordArrayBytes(1, recordSize));
}

}  // namespace

// Makes an unconnected storage reference and starts the engine environment if none exists. Only
// kOutOfMemory leaves out unset. With kEngineUnavailable the handle exists and is counted all the
// same, so the caller has to close it even though the call failed.
int32_t NewStorageRef(HostHandle* out)
{
    HostHandle const storage = host::AllocHandleZeroed(sizeof(StorageBlock));
    if (!IsValid(storage))
    {
        return kOutOfMemory;
    }
    *out = storage;
    StorageBlock& block = StorageBlockOf(storage);
    block.storageMark = kStorageMark;
    // One use to begin with; CloseStorage takes it off again and frees the reference when it
    // reaches zero.
    block.useCount = 1;
    int32_t status = kOk;
    LibraryState& library = Library();
    if (!library.environment)
    {
        try
        {
            if (!InitQrsEngine())
            {
                // The failed start gives back the load it counted.
                UnloadQrsEngine();
                status = kEngineUnavailable;
            }
            else
            {
                EnsureEnvironment();
            }
        }
        catch (const Exception&)
        {
            // The engine did start but the environment could not be made, so whatever was set up
            // is released before the failure is reported.
            ReleaseEnvironment();
            status = kEngineUnavailable;
        }
    }
    // The handle is the caller's to close either way.
    ++library.openReferences;
    return status;
}

// Frees a storage reference together with the data references listed under it, and does nothing
// for a handle of another kind. It neither commits nor looks at useCount. The storage's own place
// in openReferences is left to the caller, while the children's places are given back here.
void FreeStorageRef(HostHandle* storage)
{
    if (!IsStorageRef(*storage))
    {
        return;
    }
    if (auto* const store = static_cast<IQrsStore*>(std::exchange(StorageBlockOf(*storage).object, nullptr)))
    {
        store->Release();
    }
    HostHandle children = StorageBlockOf(*storage).children;
    if (IsValid(children))
    {
        const graphon::HostCount count = graphon::ReadCount(*children);
        for (graphon::HostCount i = 0; i < count; ++i)
        {
            HostHandle child = graphon::ArrayElements(*children)[i];
            if (IsDataObjHandle(child))
            {
                FreeRef(&child);
                // Data references are counted like storages. Freeing a storage with three of them
                // lowers the count by three here and by one more in the caller.
                --Library().openReferences;
            }
        }
        host::FreeHandle(children);
    }
    host::FreeHandle(*storage);
    *storage = nullptr;
}

}  // namespace gvstorage

using namespace gvstorage;

// Chooses the environment for later work, which is possible only while none is running. It returns
// 0 when the selector was taken and 1 when an environment already exists, in which case the old
// selector stays.
GVS_EXPORT int32_t SetEnvironment(int32_t selector)
{
    return Barrier(
        [&]
        {
            LibraryLock lock;
            if (Library().environment)
            {
                return 1;
            }
            Library().selector = selector;
            return 0;
        });
}

// The call is counted even when NewStorageRef fails, and a failure other than lack of memory still
// gives the caller a handle to close.
GVS_EXPORT int32_t OpenStorage(void*, HostHandle* out)
{
    return Barrier(
        [&]
        {
            LibraryLock lock;
            ++Library().openStorageCalls;
            return NewStorageRef(out);
        });
}

// The selector decides what out points to: a string handle for 1, 2 and 6, an int32_t for 3 and 4,
// a list of store types for 5. An unknown selector returns kOk and leaves out untouched, so the
// caller cannot tell it from success by the status.
GVS_EXPORT int32_t GetStorageProps(HostHandle storage, void*, uint32_t selector, void* out)
{
    return Barrier(
        [&]() -> int32_t
        {
            LibraryLock lock;
            switch (selector)
            {
                case 1:
                case 2:
                case 6:
                {
                    if (!IsConnected(storage))
                    {
                        return kInvalidReference;
                    }
                    return EngineWork(kGoneCodes,
                                      [&]
                                      {
                                          auto* const text = static_cast<HostHandle*>(out);
                                          // A string handle the caller already has is reused; only
                                          // a null one is allocated.
                                          if (!*text)
                                          {
                                              *text = host::AllocHandleZeroed(graphon::kCountWordSize);
                                              if (!IsValid(*text))
                                              {
                                                  return kGeneralFailure;
                                              }
                                          }
                                          SetHostWide(StoreText(StoreOf(storage), selector).c_str(), text);
                                          return kOk;
                                      });
                }
                case 3:
                    // The flag can be read from an unconnected reference too. Only its lowest bit
                    // is reported, so a stored flag of 3 reads as 1 and 2 reads as 0.
                    if (!IsStorageRef(storage))
                    {
                        return kInvalidReference;
                    }
                    *static_cast<int32_t*>(out) =
                        static_cast<int32_t>(StorageBlockOf(storage).connectFlag & 1);
                    return kOk;
                case 4:
                {
                    if (!IsConnected(storage))
                    {
                        return kInvalidReference;
                    }
                    // This is the length of the child list, and a missing list counts as 0.
                    HostHandle const children = StorageBlockOf(storage).children;
                    *static_cast<int32_t*>(out) = IsValid(children) ? graphon::ReadCount(*children) : 0;
                    return kOk;
                }
                case 5:
                    // The storage argument is not looked at for this selector.
                    return ListStoreTypes(static_cast<HostHandle*>(out));
                default:
                    return kOk;
            }
        });
}

// Checks the reference and both texts, connects, and writes the outcome to errText.
GVS_EXPORT int32_t StorageConnect(HostHandle storage, HostHandle first, HostHandle second, int32_t flag,
                                  int32_t modeA, int32_t modeB, HostHandle* errText)
{
    return Barrier(
        [&]
        {
            int32_t status;
            {
                // The inner block ends the lock before WriteErrorText runs.
                LibraryLock lock;
                if (const int32_t refused = UnconnectedStorageStatus(storage))
                {
                    status = refused;
                }
                else if (!IsValid(first) || !IsValid(second))
                {
                    status = kInvalidHandle;
                }
                else
                {
                    status = EngineWork(kConnectCodes,
                                        [&] { return Connect(storage, first, second, flag, modeA, modeB); });
                    if (status != kOk)
                    {
                        // Connect can fail after the store is already in the block, namely when
                        // the child list cannot be allocated. Releasing the store here keeps a
                        // failed call from leaving a connected reference. After a failed open
                        // there is no store to release.
                        if (auto* const store = static_cast<IQrsStore*>(
                                std::exchange(StorageBlockOf(storage).object, nullptr)))
                        {
                            store->Release();
                        }
                    }
                }
            }
            return WriteErrorText(errText, "Connect data storage", status);
        });
}

// Returns one new storage reference for each store open in an environment, replacing the array in
// out. The storage argument only has to be an unconnected storage reference.
GVS_EXPORT int32_t GetOpenStorages(HostHandle storage, HostHandle* out, int32_t selector, HostHandle* errText)
{
    return Barrier(
        [&]
        {
            int32_t status;
            {
                LibraryLock lock;
                if (!IsStorageRef(storage))
                {
                    status = kInvalidReference;
                }
                else if (IsConnected(storage))
                {
                    // A connected storage ends the call at once with kOk; neither out nor errText
                    // is written.
                    return kOk;
                }
                else
                {
                    status = EngineWork(
                        kOpenStoragesCodes,
                        [&]
                        {
                            Held<IQrsEnvironment> environment;
                            if (selector == 0)
                            {
                                EnsureEnvironment();
                                // Held releases its pointer at the end of the work, so the
                                // library's own environment needs an extra reference to survive
                                // that.
                                Library().environment->AddRef();
                                environment = Library().environment;
                            }
                            else
                            {
                                environment = CallQrsGetEnvironment(selector, u"", kEnvironmentVersion);
                            }
                            // The number is fetched before the old array is taken apart, so an
                            // environment that cannot be reached leaves out as it was.
                            const int32_t n = environment->OpenStoreCount();
                            if (IsValid(*out))
                            {
                                const graphon::HostCount count = graphon::ReadCount(**out);
                                for (graphon::HostCount i = 0; i < count; ++i)
                                {
                                    HostHandle element = graphon::ArrayElements(**out)[i];
                                    if (IsStorageRef(element))
                                    {
                                        // The storages of the previous answer are freed outright,
                                        // whatever their useCount, and without a commit.
                                        // FreeStorageRef does not count the storage itself, hence
                                        // the decrement that follows.
                                        FreeStorageRef(&element);
                                        --Library().openReferences;
                                    }
                                }
                                host::FreeHandle(*out);
                            }
                            *out = host::AllocHandleZeroed(graphon::ArrayBytes(static_cast<size_t>(n) + 1));
                            if (!IsValid(*out))
                            {
                                return kOutOfMemory;
                            }
                            for (int32_t i = 0; i < n; ++i)
                            {
                                HostHandle element = nullptr;
                                if (const int32_t made = NewStorageRef(&element))
                                {
                                    return made;
                                }
                                // The reference enters the array and is counted before the store
                                // is attached, so if attaching fails the caller can still reach
                                // and close it.
                                graphon::ArrayElements(**out)[i] = element;
                                graphon::WriteCount(**out, i + 1);
                                if (const int32_t attached =
                                        AttachOpenStore(element, environment->OpenStore(i), selector))
                                {
                                    return attached;
                                }
                            }
                            return kOk;
                        });
                }
            }
            return WriteErrorText(errText, "GetOpenStorages", status);
        });
}

// Finds an open store by name in the plugin cache environment, or in the one selected, and returns
// a new storage reference to it. The storage argument is only checked for being an unconnected
// reference; the result is not tied to it.
GVS_EXPORT int32_t GetPluginCache(HostHandle storage, HostHandle name, HostHandle* out, int32_t selector,
                                  HostHandle* errText)
{
    return Barrier(
        [&]
        {
            int32_t status;
            {
                LibraryLock lock;
                if (const int32_t refused = UnconnectedStorageStatus(storage))
                {
                    status = refused;
                }
                else if (!IsValid(name))
                {
                    status = kInvalidHandle;
                }
                else
                {
                    status = EngineWork(
                        kPluginCacheCodes,
                        [&]
                        {
                            EnsureEnvironment();
                            // Selector 0 stands for the plugin cache environment.
                            Held<IQrsEnvironment> cache(CallQrsGetEnvironment(
                                selector ? selector : kEnvironmentPluginCache, u"", kEnvironmentVersion));
                            // The reference is made before the search, so a store that is not
                            // found leaves an unconnected reference in out, which the caller still
                            // has to close.
                            if (const int32_t made = NewStorageRef(out))
                            {
                                return made;
                            }
                            const zt::hvx::DLLWString wanted = WideFromHost(name);
                            Held<IQrsStore> found;
                            // The first name that matches without regard to case ends the search.
                            // Stores that do not match are released at the end of their pass; the
                            // match is detached so that found keeps it.
                            for (int32_t i = 0, n = cache->OpenStoreCount(); i < n && !found; ++i)
                            {
                                Held<IQrsStore> store(cache->OpenStore(i));
                                if (CompareIgnoreCase(store->Name().c_str(), wanted.c_str()) == 0)
                                {
                                    found = store.Detach();
                                }
                            }
                            if (!found)
                            {
                                return kStorageNotFound;
                            }
                            // The plugin cache is recorded even when another selector was given,
                            // and this is what makes Commit skip the store.
                            return AttachOpenStore(*out, found.Detach(), kEnvironmentPluginCache);
                        });
                }
            }
            return WriteErrorText(errText, "GetPluginCache", status);
        });
}

// Ends the connection but keeps the reference, which still has to be closed. Pending changes are
// not committed on this path, unlike in CloseStorage.
GVS_EXPORT int32_t StorageDisconnect(HostHandle storage, HostHandle* errText)
{
    return Barrier(
        [&]
        {
            int32_t status = kInvalidReference;
            {
                LibraryLock lock;
                if (IsConnected(storage))
                {
                    Disconnect(storage);
                    status = kOk;
                }
            }
            return WriteErrorText(errText, "Disconnect data storage", status);
        });
}

GVS_EXPORT int32_t StorageQuery(HostHandle storage, HostHandle query, HostHandle* out, HostHandle* errText)
{
    return Barrier(
        [&]
        {
            int32_t status;
            {
                LibraryLock lock;
                status = StorageWork(storage, query, kQueryCodes, [&] { return Query(storage, query, out); });
                if (status != kOk)
                {
                    // Whatever the failed query left, be it the previous result or a partly filled
                    // array, is closed and replaced by an array with a count of zero.
                    CloseRefArray(out);
                    *out = host::AllocHandleZeroed(graphon::ArrayBytes(1));
                }
            }
            return WriteErrorText(errText, "Storage query", status);
        });
}

GVS_EXPORT int32_t StorageGetObjectTypes(HostHandle storage, HostHandle* out, HostHandle* errText)
{
    return Barrier(
        [&]
        {
            int32_t status;
            {
                LibraryLock lock;
                status = !IsConnected(storage)
                             ? kInvalidReference
                             : EngineWork(kGoneCodes, [&] { return ListObjectTypes(storage, out); });
                if (status != kOk)
                {
                    // The list may be an old one or a partly filled one; its texts are freed with
                    // it before the empty list takes its place, which would otherwise lose the
                    // only pointer to them.
                    FreeObjectTypes(out);
                    EmptyRecordList(out, sizeof(ObjectTypeRecord));
                }
            }
            return WriteErrorText(errText, "Get object types", status);
        });
}

GVS_EXPORT int32_t StorageGetPropertyTypes(HostHandle storage, HostHandle name, HostHandle* out,
                                           HostHandle* errText)
{
    return Barrier(
        [&]
        {
            int32_t status;
            {
                LibraryLock lock;
                // The type name is passed to StorageWork along with the storage, so both are its
                // concern before the listing runs.
                status = StorageWork(storage, name, kGoneCodes,
                                     [&] { return ListPropertyTypes(storage, name, out); });
                if (status != kOk)
                {
                    FreePropertyTypes(out);
                    EmptyRecordList(out, sizeof(PropertyTypeRecord));
                }
            }
            return WriteErrorText(errText, "List properties", status);
        });
}

namespace
{

// StorageCreateObject and StorageGetObjectFromKey: an instance made or found, as a reference of
// the storage; on failure an empty reference of it.
template <class Find>
int32_t ObjectOfStorage(HostHandle storage, HostHandle text, HostHandle* out, CodeTable codes, Find&& find)
{
    int32_t status;
    {
        LibraryLock lock;
        status = StorageWork(storage, text, codes,
                             [&]
                             {
                                 // The find callback must return a reference of its own, since
                                 // Held releases it once NewRefForObject is done.
                                 Held<IQrsInstance> instance(find(StoreOf(storage), WideFromHost(text)));
                                 return NewRefForObject(instance.get(), storage, out);
                             });
    }
    if (status != kOk)
    {
        // The first lock ended with its block, so the library is locked again for the empty
        // reference. A handle that is not a storage reference cannot be its parent, so null is
        // passed instead.
        LibraryLock lock;
        NewEmptyRef(IsStorageRef(storage) ? storage : nullptr, out);
    }
    return status;
}

}  // namespace

// Creates an instance of the named type in the store and returns a data reference to it. On
// failure out receives an empty reference from ObjectOfStorage.
GVS_EXPORT int32_t StorageCreateObject(HostHandle storage, HostHandle typeName, HostHandle* out,
                                       HostHandle* errText)
{
    return Barrier(
        [&]
        {
            const int32_t status =
                ObjectOfStorage(storage, typeName, out, kCreateCodes,
                                [](IQrsStore* store, const zt::hvx::DLLWString& type)
                                {
                                    IQrsInstance* const made = store->CreateInstance(type.c_str());
                                    // The access is a separate reference that ends with the
                                    // callback; the one in made is returned and passes to
                                    // ObjectOfStorage.
                                    Held<IQrsInstanceAccess> access(QueryInstanceAccess(made));
                                    access->SetText(u"name", u"");
                                    return made;
                                });
            return WriteErrorText(errText, "Storage query", status);
        });
}

// Looks up an existing instance by its key and creates none. The engine's -1303 is reported as
// kUnknownKey, and out then holds an empty reference.
GVS_EXPORT int32_t StorageGetObjectFromKey(HostHandle storage, HostHandle key, HostHandle* out,
                                           HostHandle* errText)
{
    return Barrier(
        [&]
        {
            const int32_t status = ObjectOfStorage(storage, key, out, kKeyCodes,
                                                   [](IQrsStore* store, const zt::hvx::DLLWString& text)
                                                   { return store->InstanceByKey(text.c_str()); });
            return WriteErrorText(errText, "ID to refnum", status);
        });
}

// Also succeeds for a storage that Commit skips because of its flag or its environment.
GVS_EXPORT int32_t StorageCommitTransaction(HostHandle storage, HostHandle* errText)
{
    return Barrier(
        [&]
        {
            int32_t status;
            {
                LibraryLock lock;
                status = IsConnected(storage) ? EngineWork(kCommitCodes, [&] { return Commit(storage); })
                                              : kInvalidReference;
            }
            return WriteErrorText(errText, "Flush to disk", status);
        });
}

// Gives up one use of a storage, and with the last use commits, disconnects and frees it along
// with its data references. The result of the work is dropped and kOk is returned whatever
// happens, so a caller who needs to know about a failed commit must call StorageCommitTransaction
// first.
GVS_EXPORT int32_t CloseStorage(HostHandle storage)
{
    Barrier(
        [&]
        {
            LibraryLock lock;
            LibraryState& library = Library();
            if (library.openReferences == 0 || !IsStorageRef(storage))
            {
                return kOk;
            }
            // With two data references listed, openReferences stands at 3: this line makes it 2,
            // and FreeStorageRef takes off the other two.
            --library.openReferences;
            if (--StorageBlockOf(storage).useCount <= 0)
            {
                if (IsConnected(storage))
                {
                    try
                    {
                        // An engine error while committing is swallowed, because the storage must
                        // still be disconnected and freed.
                        Commit(storage);
                    }
                    catch (const Exception&)
                    {
                    }
                    // Must follow the commit, which needs the store, and precede the freeing of
                    // the handles whose blocks it clears.
                    Disconnect(storage);
                }
                FreeStorageRef(&storage);
            }
            // Comes last, because freeing the storage also lowers the count for its data
            // references.
            ReleaseEngineWhenUnused();
            return kOk;
        });
    return kOk;
}

// Counts storage and data references together, so it can stay above zero after one storage is
// closed while others are open.
GVS_EXPORT int32_t getQrsRefCount()
{
    LibraryLock lock;
    return Library().openReferences;
}
