// Changing the object tree: children, channels and deletion.
#include "ExportFrame.h"
#include "HostBinding.h"
#include "Library.h"
#include "References.h"

namespace gvstorage
{
namespace
{

using namespace zt::qrs;

// Creates child objects and channels under an existing data object, and deletes objects, for the
// Graphon run-time. Each export does its engine work under LibraryLock, has a code table turn
// engine exceptions into statuses, and writes the error text after the lock's scope has ended. The
// two creating exports hand back a reference with the same storage parent as the one passed in, or
// an empty reference when the work reports anything but kOk. The two deleting exports drop the
// cached channel collection, delete in the engine, call RemoveChild on the storage parent, and
// only then release the object.
const CodeTable kTreeCodes = {{-4112, kObjectGone}, {-1304, kObjectGone}, {-1302, kUnknownType}};
// Adds -2001 to the tree codes: here MapCode turns it into kChannelFailed (-2579), while with
// kTreeCodes it would find no entry and give kGeneralFailure (-2500).
const CodeTable kChannelCodes = {
    {-4112, kObjectGone}, {-1304, kObjectGone}, {-1302, kUnknownType}, {-2001, kChannelFailed}};

// A failed create still hands back a reference the host can close.
void EmptyReferenceFor(HostHandle parent, HostHandle* out)
{
    // Takes its own lock because both callers get here after the scope of their work lock has
    // closed.
    LibraryLock lock;
    // The parent may be the very argument that made the create fail, so its block is read only
    // after the handle check; otherwise the reference gets no storage parent.
    NewEmptyRef(IsDataObjHandle(parent) ? DataBlockOf(parent).parent : nullptr, out);
}

// After a delete: a reference outside any storage list still lets its object go.
void ReleaseDeletedObject(HostHandle ref)
{
    // RemoveChild has already run on this handle, so it is checked again before its block is
    // touched.
    if (!IsDataObjHandle(ref))
    {
        return;
    }
    // The field is cleared before the release, so the block never points at a released list and a
    // second call finds null and does nothing.
    if (auto* const list = static_cast<IQrsInstList*>(std::exchange(DataBlockOf(ref).object, nullptr)))
    {
        list->Release();
    }
}

// The export has already checked typeName. Engine failures leave as exceptions, so out is written
// only by the final NewRefForObject.
int32_t CreateChild(HostHandle parent, HostHandle relation, HostHandle* out, HostHandle typeName)
{
    Held<IQrsInstance> object(ObjectOf(parent));
    Held<IQrsInstanceAccess> access(QueryInstanceAccess(object.get()));
    const zt::hvx::DLLWString wideRelation = WideFromHost(relation);
    const zt::hvx::DLLWString wideType = WideFromHost(typeName);
    if (IsUniqueNameStore(StoreTypeOf(object.get())))
    {
        // One unnamed child at a time: it must be named before the next is made.
        Held<IQrsInstance> unnamed(object->Child(wideRelation.c_str(), u""));
        if (unnamed)
        {
            return kNameNotUnique;
        }
    }
    Held<IQrsInstance> child;
    // A type name equal to this literal skips the catalogue, and the engine gets a null type.
    if (CompareIgnoreCase(wideType.c_str(), u"") == 0)
    {
        child = object->CreateChild(wideRelation.c_str(), nullptr);
    }
    else
    {
        Held<IQrsStore> store(object->Store());
        Held<IQrsTypeCatalogue> catalogue(store->TypeCatalogue());
        Held<IQrsType> type(catalogue->TypeByName(wideType.c_str()));
        child = object->CreateChild(wideRelation.c_str(), type.get());
    }
    Held<IQrsInstanceAccess> childAccess(QueryInstanceAccess(child.get()));
    // Gives the child the same name text that the check above looks up, so in a unique-name store
    // the next create in this relation is refused until this child is renamed.
    childAccess->SetText(u"name", u"");
    return NewRefForObject(child.get(), DataBlockOf(parent).parent, out);
}

int32_t CreateOrGetChannel(HostHandle group, HostHandle name, HostHandle* out, int32_t getExisting)
{
    const zt::hvx::DLLWString wide = WideFromHost(name);
    Held<IQrsInstance> object(ObjectOf(group));
    DataObjBlock& block = DataBlockOf(group);
    // The collection is fetched once per reference and kept in aux; Empty clears it, after which
    // the next call fetches it again.
    if (!block.aux)
    {
        block.aux = object->ChannelCollection();
    }
    Held<IQrsChannelCollection> channels(static_cast<IQrsChannelCollection*>(block.aux));
    // Held releases its pointer at the end of the scope, so this extra count keeps the one in
    // block.aux alive. Without it the cache would point at a released collection.
    channels->AddRef();
    channels->Configure(8, 1);
    // Create also runs when getExisting is nonzero but the name is missing. With getExisting 0 the
    // name is not looked up first, and a new channel is always of type double.
    Held<IQrsInstance> channel(getExisting != 0 && channels->Contains(wide.c_str())
                                   ? channels->Get(wide.c_str())
                                   : channels->Create(wide.c_str(), kTypeDouble));
    return NewRefForObject(channel.get(), DataBlockOf(group).parent, out);
}

// Releases and clears what a reference holds; the handle stays, counted, until CloseDataObj.
void Empty(HostHandle ref)
{
    // Only aux goes; object stays until ReleaseDeletedObject, so a reference whose delete fails
    // still has its object.
    DataObjBlock& block = DataBlockOf(ref);
    if (auto* const aux = static_cast<IUnknown*>(std::exchange(block.aux, nullptr)))
    {
        aux->Release();
    }
}

}  // namespace
}  // namespace gvstorage

using namespace gvstorage;

GVS_EXPORT int32_t DataObjCreateChild(HostHandle parent, HostHandle relation, HostHandle* out,
                                      HostHandle typeName, HostHandle* errText)
{
    return Barrier(
        [&]
        {
            int32_t status;
            {
                LibraryLock lock;
                status = PropertyWork(parent, relation, kTreeCodes,
                                      [&] {
                                          // An invalid type name is refused here, before any
                                          // engine call, and so still gets an empty reference and
                                          // an error text.
                                          return IsValid(typeName)
                                                     ? CreateChild(parent, relation, out, typeName)
                                                     : kInvalidHandle;
                                      });
            }
            if (status != kOk)
            {
                // Runs outside the lock scope above, since EmptyReferenceFor locks for itself.
                EmptyReferenceFor(parent, out);
            }
            return WriteErrorText(errText, "Create child object", status);
        });
}

GVS_EXPORT int32_t DataObjCreateOrGetChannel(HostHandle group, HostHandle name, HostHandle* out,
                                             int32_t getExisting, HostHandle* errText)
{
    return Barrier(
        [&]
        {
            int32_t status;
            {
                LibraryLock lock;
                status = PropertyWork(group, name, kChannelCodes,
                                      [&] { return CreateOrGetChannel(group, name, out, getExisting); });
            }
            if (status != kOk)
            {
                EmptyReferenceFor(group, out);
            }
            return WriteErrorText(errText, "Create or get channel", status);
        });
}

GVS_EXPORT int32_t DataObjDel(HostHandle ref, HostHandle* errText)
{
    return Barrier(
        [&]
        {
            int32_t status;
            {
                LibraryLock lock;
                status = !IsValidDataObjRef(ref)
                             ? kInvalidReference
                             : EngineWork(kTreeCodes,
                                          [&]
                                          {
                                              // Holds the instance for the whole lambda,
                                              // independently of what happens to the reference's
                                              // block.
                                              Held<IQrsInstance> object(ObjectOf(ref));
                                              // The cached channel collection came from this
                                              // object, so it is let go before the object is
                                              // deleted.
                                              Empty(ref);
                                              object->Delete();
                                              // Reached only if Delete did not throw; its result
                                              // becomes the status, so a failure here also keeps
                                              // ReleaseDeletedObject from running.
                                              return RemoveChild(DataBlockOf(ref).parent, ref);
                                          });
                if (status == kOk)
                {
                    ReleaseDeletedObject(ref);
                }
            }
            return WriteErrorText(errText, "DeleteObject", status);
        });
}

GVS_EXPORT int32_t DataObjDelChild(HostHandle parent, HostHandle child, HostHandle relation,
                                   HostHandle* errText)
{
    return Barrier(
        [&]
        {
            int32_t status;
            {
                LibraryLock lock;
                // Both references are checked before either block is read; one bad handle gives
                // kInvalidReference and changes nothing.
                status = !IsValidDataObjRef(parent) || !IsValidDataObjRef(child)
                             ? kInvalidReference
                             : EngineWork(kTreeCodes,
                                          [&]
                                          {
                                              Held<IQrsInstance> parentObject(ObjectOf(parent));
                                              Held<IQrsInstance> childObject(ObjectOf(child));
                                              Empty(child);
                                              // Here the engine unlinks the child from the named
                                              // relation of its parent object; the RemoveChild
                                              // below is a different function that works on
                                              // references.
                                              parentObject->RemoveChild(WideFromHost(relation).c_str(),
                                                                        childObject.get());
                                              // Uses the storage parent recorded in the child's
                                              // own block, not the parent argument, which is a
                                              // data object.
                                              return RemoveChild(DataBlockOf(child).parent, child);
                                          });
                if (status == kOk)
                {
                    ReleaseDeletedObject(child);
                }
            }
            return WriteErrorText(errText, "DeleteChildObject", status);
        });
}
