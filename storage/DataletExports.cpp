// Datalets: the engine's file-format plug-ins, registered, listed, described and installed
// through the environment's Datalet manager.
#include <vector>

#include "ExportFrame.h"
#include "HostBinding.h"
#include "Library.h"
#include "References.h"

namespace gvstorage
{
namespace
{

using namespace zt::qrs;

// Gives the Graphon run-time access to the engine's Datalet manager and its cache: registering,
// exporting, listing, describing and installing Datalets. The exports pass their work as a lambda
// to DataletFrame, mostly through DataletTextFrame, which converts the host's text first. The
// frame takes the lock, turns engine exceptions into the export's own failure status and writes
// the context text. Inside it, Manager fetches the manager on first use and keeps it in the shared
// LibraryState, so it must be called under that lock; callers borrow the pointer and do not
// release it. Results go back through FillText and ReturnNames.
IQrsDataletManager* Manager()
{
    // Must come first, because the fetch below goes through library.environment.
    EnsureEnvironment();
    LibraryState& library = Library();
    if (!library.datalets)
    {
        library.datalets = library.environment->DataletManager();
    }
    return library.datalets;
}

// The frame of every Datalet export: nothing at all for an invalid first argument; otherwise the
// work under the lock, a fixed status for any engine failure, and the context text always.
template <class Work>
int32_t DataletFrame(HostHandle first, HostHandle* errText, const char* context, int32_t failure, Work&& work)
{
    return Barrier(
        [&]
        {
            // Leaves before the lock and before any output: the caller sees kOk while errText and
            // the other out arguments keep their old contents.
            if (!IsValid(first))
            {
                return kOk;
            }
            int32_t status;
            {
                LibraryLock lock;
                try
                {
                    // Statuses returned by the work pass through unchanged; only an engine
                    // exception is replaced by the fixed failure status.
                    status = work();
                }
                catch (const Exception&)
                {
                    // The engine's own code is dropped here, unlike in EngineWork, which maps it
                    // through a table. Exceptions of other kinds go on to Barrier and become
                    // kGeneralFailure.
                    status = failure;
                }
            }
            // Written once the lock's scope has ended, for kOk as well as for failures.
            return WriteContextText(errText, context, status);
        });
}

// The frame of a Datalet export whose work is on a text the host names: an invalid handle for it is
// refused inside the frame, and the work gets the text.
template <class Work>
int32_t DataletTextFrame(HostHandle first, HostHandle text, HostHandle* errText, const char* context,
                         int32_t failure, Work&& work)
{
    // The check on first comes before the one on text, so with both invalid the result is kOk, not
    // kInvalidHandle.
    return DataletFrame(first, errText, context, failure,
                        [&] { return IsValid(text) ? work(WideFromHost(text)) : kInvalidHandle; });
}

// An out text: allocated when it is not a handle yet; false when the host has no memory.
bool FillText(HostHandle* out, const QrsText& text)
{
    // A valid handle from the host is reused and its text replaced; only an invalid one leads to
    // an allocation.
    if (!IsValid(*out))
    {
        *out = host::AllocHandleZeroed(graphon::kCountWordSize);
        if (!IsValid(*out))
        {
            return false;
        }
    }
    // Gets the address of the handle rather than the handle, as SetHostWide may have to store a
    // different one when the text needs more room.
    SetHostWide(text.c_str(), out);
    return true;
}

// Names replace the out array only when there is at least one.
void ReturnNames(IQrsValues* names, HostHandle* out)
{
    // Takes over the caller's reference to names on both paths: StringsToHostArray consumes it,
    // and the other branch releases it. Callers must not release it again.
    if (names->Count() > 0)
    {
        StringsToHostArray(names, out);
    }
    else
    {
        // With no names the host array is left as it was, so old entries in it are not cleared.
        names->Release();
    }
}

}  // namespace
}  // namespace gvstorage

using namespace gvstorage;

GVS_EXPORT int32_t StorageRegisterDatalets(HostHandle first, HostHandle location, HostHandle* names,
                                           HostHandle* errText)
{
    // An engine exception and the refusals in the work below share kRegisterFailed (-2588), so the
    // status does not tell them apart.
    return DataletTextFrame(first, location, errText, "Register Datalets from uri", kRegisterFailed,
                            [&](const zt::hvx::DLLWString& wide)
                            {
                                IQrsDataletManager* const manager = Manager();
                                Held<IQrsNameScan> scan(manager->Scan(wide.c_str()));
                                Held<IQrsValues> found(scan->Names());
                                // A location without Datalets counts as a failure, and the host's
                                // names array is not touched.
                                if (found->Count() == 0)
                                {
                                    return kRegisterFailed;
                                }
                                // Detach hands the reference to StringsToHostArray; without it
                                // Held would release the list a second time. The names are written
                                // before Register runs, so they are filled in even when it then
                                // returns false.
                                StringsToHostArray(found.Detach(), names);
                                return manager->Register(wide.c_str()) ? kOk : kRegisterFailed;
                            });
}

GVS_EXPORT int32_t StorageUnregisterDatalet(HostHandle first, HostHandle name, HostHandle* errText)
{
    // A false result from Unregister and an engine exception both end as kUnregisterFailed
    // (-2589).
    return DataletTextFrame(first, name, errText, "Unregister Datalet by name", kUnregisterFailed,
                            [&](const zt::hvx::DLLWString& text)
                            { return Manager()->Unregister(text.c_str()) ? kOk : kUnregisterFailed; });
}

GVS_EXPORT int32_t StorageExportDatalets(HostHandle first, HostHandle file, HostHandle names, int32_t form,
                                         HostHandle* errText)
{
    return DataletTextFrame(first, file, errText, "Export Datalets to a uri file", kExportFailed,
                            [&](const zt::hvx::DLLWString& wide)
                            {
                                IQrsDataletManager* const manager = Manager();
                                Held<IQrsValues> list(CallQrsCreateContainer());
                                std::vector<zt::hvx::DLLWString> texts;
                                // An invalid names handle counts as an empty array, so the export
                                // still runs, with an empty list.
                                const graphon::HostCount count =
                                    IsValid(names) ? graphon::ReadCount(*names) : 0;
                                for (graphon::HostCount i = 0; i < count; ++i)
                                {
                                    texts.push_back(WideFromHost(graphon::ArrayElements(*names)[i]));
                                }
                                // The pointers are collected only when texts is complete: a
                                // growing vector moves its strings, which could invalidate
                                // pointers taken earlier. With three names, the third push_back
                                // might already move the first two.
                                std::vector<const char16_t*> pointers;
                                for (const zt::hvx::DLLWString& text : texts)
                                {
                                    pointers.push_back(text.c_str());
                                }
                                // The pointers refer into texts, so both vectors have to stay
                                // alive and unchanged during this call.
                                list->SetTexts(pointers.data(), static_cast<int32_t>(pointers.size()));
                                // Any form other than 0 selects the flat export.
                                const bool done = form == 0 ? manager->Export(wide.c_str(), list.get())
                                                            : manager->ExportFlat(wide.c_str(), list.get());
                                return done ? kOk : kExportFailed;
                            });
}

GVS_EXPORT int32_t StorageGetDatalets(HostHandle first, HostHandle filter, HostHandle extension,
                                      HostHandle* names, HostHandle* errText)
{
    return DataletTextFrame(first, filter, errText, "Get Datalets", kEnvironmentFailed,
                            [&](const zt::hvx::DLLWString& text)
                            {
                                // The temporary made from extension lives until the end of the
                                // full expression, so its c_str() is valid throughout List.
                                ReturnNames(Manager()->List(text.c_str(), WideFromHost(extension).c_str()),
                                            names);
                                return kOk;
                            });
}

GVS_EXPORT int32_t StorageGetDataletsEx(HostHandle first, HostHandle filter, const int32_t* source,
                                        HostHandle extension, HostHandle* names, HostHandle* errText)
{
    return DataletTextFrame(
        first, filter, errText, "Get Datalets Ex", kEnvironmentFailed,
        [&](const zt::hvx::DLLWString& wideFilter)
        {
            const zt::hvx::DLLWString wideExtension = WideFromHost(extension);
            IQrsDataletManager* const manager = Manager();
            int32_t status = kOk;
            // 0 lists from the manager, 1 refreshes the cache and lists from it, 2 lists from the
            // cache as it stands. Any other value leaves names alone and returns kOk.
            if (*source == 0)
            {
                ReturnNames(manager->List(wideFilter.c_str(), wideExtension.c_str()), names);
            }
            else if (*source == 1 || *source == 2)
            {
                // Outside the inner try, so failing to get the cache gives kEnvironmentFailed, not
                // kCacheFailed.
                Held<IQrsDataletCache> cache(manager->Cache());
                if (*source == 1)
                {
                    try
                    {
                        cache->Lock();
                        cache->Refresh();
                        cache->Unlock();
                    }
                    catch (const Exception&)
                    {
                        // A failed refresh does not end the work: the listing below is still
                        // attempted, and the host can get names together with kCacheFailed
                        // (-2594). If the listing throws too, the frame's kEnvironmentFailed
                        // replaces it.
                        status = kCacheFailed;
                    }
                }
                ReturnNames(cache->List(wideFilter.c_str(), wideExtension.c_str()), names);
            }
            return status;
        });
}

GVS_EXPORT int32_t StorageGetDataletInfo(HostHandle first, HostHandle name, HostHandle* t1, HostHandle* t5,
                                         HostHandle* t3, HostHandle* t4, int32_t* number, HostHandle* list,
                                         HostHandle* errText)
{
    return DataletTextFrame(
        first, name, errText, "Get Datalet Info by name", kEnvironmentFailed,
        [&](const zt::hvx::DLLWString& text)
        {
            // An engine failure while looking up the name reaches the frame and becomes
            // kEnvironmentFailed, before any out argument is written.
            Held<IQrsDataletDescription> description(Manager()->Info(text.c_str()));
            // The texts are filled from left to right and the first failed allocation stops the
            // chain: if t3 fails, t1 and t5 are already set, while t4, number and list stay as
            // they were.
            if (!FillText(t1, description->Name()) || !FillText(t5, description->Extension()) ||
                !FillText(t3, description->Description()) || !FillText(t4, description->Vendor()))
            {
                return kGeneralFailure;
            }
            *number = description->Flags();
            // Extensions is passed on without a Held because ReturnNames takes over the reference.
            ReturnNames(description->Extensions(), list);
            return kOk;
        });
}

GVS_EXPORT int32_t StorageGetDataletInfoEx(HostHandle first, HostHandle name, const int32_t* source,
                                           HostHandle* t1, HostHandle* t5, HostHandle* t3, HostHandle* t4,
                                           int32_t* number, HostHandle* list, HostHandle* t2, HostHandle* t6,
                                           int32_t* cacheNumber, int64_t* size, HostHandle* errText)
{
    return DataletTextFrame(
        first, name, errText, "Get Datalet Info Ex by name", kEnvironmentFailed,
        [&](const zt::hvx::DLLWString& wide)
        {
            IQrsDataletManager* const manager = Manager();
            Held<IQrsDataletDescription> description;
            // Only 0 asks the manager; every other value reads the cache, unlike
            // StorageGetDataletsEx, which accepts just 1 and 2 for it. On this path cacheNumber is
            // not written.
            if (*source == 0)
            {
                description = manager->Info(wide.c_str());
            }
            else
            {
                // Gives cache failures their own status, kCacheInfoFailed (-2595); without this
                // try the frame would report them as kEnvironmentFailed (-2564).
                try
                {
                    Held<IQrsDataletCache> cache(manager->Cache());
                    // The description has to outlive the cache pointer, which is released at the
                    // end of this block, so it is kept in the outer Held.
                    description = cache->Info(wide.c_str());
                    *cacheNumber = cache->CacheNumber(wide.c_str());
                }
                catch (const Exception&)
                {
                    return kCacheInfoFailed;
                }
            }
            // As in StorageGetDataletInfo, a failed allocation ends the chain; size, number and
            // list are set only after all six texts are in place.
            if (!FillText(t2, description->Version()) || !FillText(t1, description->Name()) ||
                !FillText(t5, description->Extension()) || !FillText(t3, description->Description()) ||
                !FillText(t4, description->Vendor()) || !FillText(t6, description->File()))
            {
                return kGeneralFailure;
            }
            *size = description->Size();
            *number = description->Flags();
            ReturnNames(description->Extensions(), list);
            return kOk;
        });
}

GVS_EXPORT int32_t StorageInstallDatalet(HostHandle first, HostHandle path, int32_t* result,
                                         HostHandle* errText)
{
    // An engine exception during the installation comes back as kInstallFailed (-2593).
    return DataletTextFrame(first, path, errText, "Storage Install Datalet", kInstallFailed,
                            [&](const zt::hvx::DLLWString& wide)
                            {
                                Held<IQrsDataletCache> cache(Manager()->Cache());
                                cache->Lock();
                                *result = cache->Install(wide.c_str());
                                cache->Unlock();
                                // The frame's status says only that the engine calls completed;
                                // what Install itself returned is in result, which the host has to
                                // read separately.
                                return kOk;
                            });
}

GVS_EXPORT int32_t StorageGetLastUpdate(HostHandle first, int64_t* firstHalf, int64_t* secondHalf,
                                        HostHandle* errText)
{
    // Uses DataletFrame directly, because this export takes no text from the host that would need
    // checking or converting.
    return DataletFrame(first, errText, "Get Last Update", kEnvironmentFailed,
                        [&]
                        {
                            Held<IQrsDataletCache> cache(Manager()->Cache());
                            // One reading, so the two halves belong to the same time stamp.
                            QrsTime time{};
                            // Fills both fields in one call; the fraction then goes to firstHalf
                            // and the seconds to secondHalf, the same order as in HostTime.
                            cache->LastUpdate(&time);
                            *firstHalf = static_cast<int64_t>(time.fraction);
                            *secondHalf = time.seconds;
                            return kOk;
                        });
}
