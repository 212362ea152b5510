/*
 * Binds two notification libraries at run time and forwards typed calls to them. Each library has
 * one process-wide binding that remembers the folder, the loaded library and its function table;
 * the load functions reuse or replace it, and the unload functions empty it. A method of a table
 * passes its arguments to a shared helper, which fetches the function's address and calls it, and
 * a second helper adds a VARIANT for functions that answer with text. A table pointer is good only
 * until its library is unloaded or loaded from another folder, so callers must not keep it beyond
 * that.
 */
#include "notifications/NotificationClient.h"

#include <phonehome.h>
#include <windows.h>

#include <memory>

#include "toolbox/BstrText.h"
#include "toolbox/Language.h"

using TavoToolbox::DynamicLib;

namespace
{

// The VARIANT's text when it holds a BSTR, else empty; the VARIANT is cleared.
std::u16string TakeText(VARIANT& value)
{
    std::u16string text;
    // A BSTR may be a null pointer, which counts as an empty text, so the pointer is tested as
    // well as the type.
    if (value.vt == VT_BSTR && value.bstrVal != nullptr)
    {
        // SysStringLen reads the length stored with the BSTR, so a text with a null character
        // inside is copied whole.
        text.assign(value.bstrVal, SysStringLen(value.bstrVal));
    }
    // Frees the BSTR, so it has to come after the copy. It runs for other types too, since those
    // may also own something.
    VariantClear(&value);
    return text;
}

// Fetches the address under the signature the caller names and calls it; a null address becomes
// UnknownError without a call. Arguments are taken by value, so results can come back only through
// pointers such as `&handle`.
template <typename Signature, typename... Args>
PhoneHomeStatus Call(TavoToolbox::DynamicFunc<PhoneHomeStatus>& function, Args... args)
{
    Signature* address = function.template As<Signature>();
    return address != nullptr ? address(args...) : PhoneHome::UnknownError;
}

// Calls the function with the address of a local VARIANT as its last argument, then moves the
// answer into `text`. The text is replaced whatever the status, so after a failure the caller
// doesn't see what it held before.
template <typename Signature, typename... Args>
PhoneHomeStatus CallForText(TavoToolbox::DynamicFunc<PhoneHomeStatus>& function, std::u16string& text,
                            Args... args)
{
    VARIANT value;
    // Makes the VARIANT empty first. If the function writes nothing, or no call is made, TakeText
    // then reads an empty value instead of random memory.
    VariantInit(&value);
    const PhoneHomeStatus status = Call<Signature>(function, args..., &value);
    text = TakeText(value);
    return status;
}

// The language's page for the narrow texts the libraries may hand back as BSTRs; stays set.
void SetBstrCodePageFor(WORD language)
{
    // One value serves the whole process, so the last open wins: opening with 1041 sets 932, and a
    // later open with 1033 changes it to 1252 for both libraries.
    TavoToolbox::BstrCodePage.store(TavoToolbox::GetAnsiCodePageForLocale(language));
}

// The library a binding owns; final, so that deleting it needs no virtual destructor.
class OwnedLibrary final : public DynamicLib
{
public:
    using DynamicLib::DynamicLib;
};

// One library of the process: the folder it came from, the library and its table.
template <typename Table>
struct Binding
{
    // The folder as the caller wrote it, or empty when the library came from the default search.
    std::u16string folder;
    // Declared before the table, so that it is destroyed after it: the table was built on this
    // library.
    std::unique_ptr<OwnedLibrary> library;
    // Null as long as nothing is loaded; Load and the Is...Loaded functions go by this pointer.
    std::unique_ptr<Table> table;
};

// The binding is created at the first call and shared by the whole process.
Binding<HeraldpostFunctions>& Heraldpost()
{
    static Binding<HeraldpostFunctions> binding;
    return binding;
}

// A binding of its own, so loading or unloading one library leaves the other as it was.
Binding<TidingsFunctions>& Tidings()
{
    static Binding<TidingsFunctions> binding;
    return binding;
}

// Returns the current table if the folder matches, else loads the library and swaps it in. The new
// library is held in a local until it has proved loadable, so a failure changes nothing in the
// binding.
template <typename Table>
Table* Load(Binding<Table>& binding, const WCHAR* name, const WCHAR* folder, bool& ok)
{
    ok = true;
    // A null folder and an empty one mean the same: the default search.
    const std::u16string wanted = folder != nullptr ? folder : u"";
    // The table test is needed because an unused binding has an empty folder too; without it, a
    // first load with an empty folder would match and return null with `ok` true. Only the
    // spelling is compared, so another path to the same folder counts as a different one.
    if (binding.table != nullptr && _wcsicmp(wanted.c_str(), binding.folder.c_str()) == 0)
    {
        return binding.table.get();
    }
    auto library = std::make_unique<OwnedLibrary>(name);
    if (wanted.empty())
    {
        // Never the current folder: setup runs elevated, and anyone may leave a library there.
        library->SetHandle(LoadLibraryExW(
            name, nullptr, LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32));
    }
    else
    {
        library->LoadQuietly(wanted.c_str());
    }
    if (library->GetHandle() == nullptr)
    {
        // The local library object goes away here, while the binding keeps the earlier table.
        // IsHeraldpostLoaded or IsTidingsLoaded can therefore still answer non-null after this
        // null.
        ok = false;
        return nullptr;
    }
    // Remembered only now: a failed load must not leave another folder's table under this name.
    auto table = std::make_unique<Table>(library.get());
    // The old table goes before the old library it was built on. Moving the unique_ptr doesn't
    // move the library object, so the pointer the new table was given stays good.
    binding.table = std::move(table);
    binding.library = std::move(library);
    binding.folder = wanted;
    return binding.table.get();
}

template <typename Table>
void Unload(Binding<Table>& binding)
{
    // Same order as in Load: first the table, then the library under it. A second unload finds
    // both pointers null and does nothing.
    binding.table.reset();
    binding.library.reset();  // frees the library
    binding.folder.clear();
}

}  // namespace

// Ties each member to an export by name. The names must match the library's exports letter for
// letter, and a missing one doesn't stop the load, as it shows only when that function is called.
HeraldpostFunctions::HeraldpostFunctions(DynamicLib* library)
    : WsOpen(library, "WsOpen"),
      WsOpen2(library, "WsOpen2"),
      WsClose(library, "WsClose"),
      PingServer(library, "PingServer"),
      WsGetPathToDll(library, "WsGetPathToDll"),
      WsGetErrorMessage(library, "WsGetErrorMessage"),
      WsStartPhoneHomeUpdate(library, "WsStartPhoneHomeUpdate"),
      WsCheckPhoneHomeUpdate(library, "WsCheckPhoneHomeUpdate"),
      WsCancelPhoneHomeUpdate(library, "WsCancelPhoneHomeUpdate")
{
}

// The code page is set before the call and stays set even if the open fails. `handle` is written
// only by the library, so it is meaningful only after success.
PhoneHomeStatus HeraldpostFunctions::WsOpen2Call(const WCHAR* framework, const WCHAR* version,
                                                 const WCHAR* productId, const WCHAR* productVersion,
                                                 WORD language, DWORD flags, DWORD& handle)
{
    SetBstrCodePageFor(language);
    return Call<PFN_WsOpen2>(WsOpen2, framework, version, productId, productVersion, language, flags,
                             &handle);
}

PhoneHomeStatus HeraldpostFunctions::PingServerCall(DWORD handle, DWORD timeout)
{
    return Call<PFN_PingServer>(PingServer, handle, timeout);
}

// Begins the update and may answer InProgress; the caller then repeats WsCheckPhoneHomeUpdateCall
// until the status is something else, or cancels.
PhoneHomeStatus HeraldpostFunctions::WsStartPhoneHomeUpdateCall(DWORD handle)
{
    return Call<PFN_WsHandle>(WsStartPhoneHomeUpdate, handle);
}

PhoneHomeStatus HeraldpostFunctions::WsCheckPhoneHomeUpdateCall(DWORD handle)
{
    return Call<PFN_WsHandle>(WsCheckPhoneHomeUpdate, handle);
}

PhoneHomeStatus HeraldpostFunctions::WsCancelPhoneHomeUpdateCall(DWORD handle)
{
    return Call<PFN_WsHandle>(WsCancelPhoneHomeUpdate, handle);
}

// The folder that comes back can be handed to LoadTidingsFunctions, which ties the two libraries
// together.
PhoneHomeStatus HeraldpostFunctions::WsGetPathToDllCall(DWORD handle, std::u16string& folder)
{
    return CallForText<PFN_WsGetPathToDll>(WsGetPathToDll, folder, handle);
}

// The library takes the VARIANT last, so `message` stands before the handle and language here only
// because CallForText wants it there.
PhoneHomeStatus HeraldpostFunctions::WsGetErrorMessageCall(DWORD handle, WORD language,
                                                           std::u16string& message)
{
    return CallForText<PFN_WsGetErrorMessage>(WsGetErrorMessage, message, handle, language);
}

PhoneHomeStatus HeraldpostFunctions::WsCloseCall(DWORD handle)
{
    return Call<PFN_WsHandle>(WsClose, handle);
}

// Both libraries export a PingServer; each table looks it up in its own library, so the two never
// mix.
TidingsFunctions::TidingsFunctions(DynamicLib* library)
    : WsPhoneHomeOpen(library, "WsPhoneHomeOpen"),
      WsPhoneHomeOpen2(library, "WsPhoneHomeOpen2"),
      WsPhoneHomeClose(library, "WsPhoneHomeClose"),
      PingServer(library, "PingServer"),
      SetInstallingProduct(library, "SetInstallingProduct"),
      SetInstallingDistribution(library, "SetInstallingDistribution"),
      SetInstallingSuite(library, "SetInstallingSuite"),
      StartGetNotifications(library, "StartGetNotifications"),
      CheckGetNotifications(library, "CheckGetNotifications"),
      CancelGetNotifications(library, "CancelGetNotifications"),
      GetProductMessageCount(library, "GetProductMessageCount"),
      GetProductMessageId(library, "GetProductMessageId"),
      GetDistributionMessageCount(library, "GetDistributionMessageCount"),
      GetDistributionMessageId(library, "GetDistributionMessageId"),
      GetSuiteMessageCount(library, "GetSuiteMessageCount"),
      GetSuiteMessageId(library, "GetSuiteMessageId"),
      GetMessageTitle(library, "GetMessageTitle"),
      GetMessageBody(library, "GetMessageBody"),
      GetMessageUrl(library, "GetMessageUrl"),
      GetMessageSeverity(library, "GetMessageSeverity")
{
}

// Sets the process's code page like the other library's open. The braces in LONG{number} let the
// compiler reject a conversion that could lose bits.
PhoneHomeStatus TidingsFunctions::WsPhoneHomeOpen2Call(const WCHAR* framework, const WCHAR* version,
                                                       const WCHAR* distributionGuid, int number,
                                                       const WCHAR* productId, const WCHAR* productVersion,
                                                       WORD language, DWORD flags, DWORD& handle)
{
    SetBstrCodePageFor(language);
    return Call<PFN_WsPhoneHomeOpen2>(WsPhoneHomeOpen2, framework, version, distributionGuid, LONG{number},
                                      productId, productVersion, language, flags, &handle);
}

PhoneHomeStatus TidingsFunctions::PingServerCall(DWORD handle, DWORD timeout)
{
    return Call<PFN_PingServer>(PingServer, handle, timeout);
}

PhoneHomeStatus TidingsFunctions::SetInstallingProductCall(DWORD handle, const WCHAR* product,
                                                           const WCHAR* version)
{
    return Call<PFN_SetInstallingProduct>(SetInstallingProduct, handle, product, version);
}

PhoneHomeStatus TidingsFunctions::SetInstallingDistributionCall(DWORD handle, const WCHAR* guid,
                                                                const WCHAR* version, const WCHAR* languages)
{
    return Call<PFN_SetInstallingDistribution>(SetInstallingDistribution, handle, guid, version, languages);
}

// Starts the query, which is then polled with CheckGetNotificationsCall in the same way as the
// update in the other library.
PhoneHomeStatus TidingsFunctions::StartGetNotificationsCall(DWORD handle)
{
    return Call<PFN_WsHandle>(StartGetNotifications, handle);
}

PhoneHomeStatus TidingsFunctions::CheckGetNotificationsCall(DWORD handle)
{
    return Call<PFN_WsHandle>(CheckGetNotifications, handle);
}

PhoneHomeStatus TidingsFunctions::CancelGetNotificationsCall(DWORD handle)
{
    return Call<PFN_WsHandle>(CancelGetNotifications, handle);
}

// Gives the number of messages for this product and version. If no call can be made, `count` keeps
// the caller's value.
PhoneHomeStatus TidingsFunctions::GetProductMessageCountCall(DWORD handle, const WCHAR* product,
                                                             const WCHAR* version, LONG& count)
{
    return Call<PFN_GetProductMessageCount>(GetProductMessageCount, handle, product, version, &count);
}

// `index` counts from 0 up to one below the count: with messages 12 and 13, index 1 gives "13".
// The id comes back as text.
PhoneHomeStatus TidingsFunctions::GetProductMessageIdCall(DWORD handle, const WCHAR* product,
                                                          const WCHAR* version, LONG index,
                                                          std::u16string& id)
{
    return CallForText<PFN_GetProductMessageId>(GetProductMessageId, id, handle, product, version, index);
}

// Guid, version and language list together name the distribution, so the id call below needs the
// same three values.
PhoneHomeStatus TidingsFunctions::GetDistributionMessageCountCall(DWORD handle, const WCHAR* guid,
                                                                  const WCHAR* version,
                                                                  const WCHAR* languages, LONG& count)
{
    return Call<PFN_GetDistributionMessageCount>(GetDistributionMessageCount, handle, guid, version,
                                                 languages, &count);
}

PhoneHomeStatus TidingsFunctions::GetDistributionMessageIdCall(DWORD handle, const WCHAR* guid,
                                                               const WCHAR* version, const WCHAR* languages,
                                                               LONG index, std::u16string& id)
{
    return CallForText<PFN_GetDistributionMessageId>(GetDistributionMessageId, id, handle, guid, version,
                                                     languages, index);
}

// Takes an id that one of the message id calls returned. Title, body and URL share one signature
// and differ only in the function called.
PhoneHomeStatus TidingsFunctions::GetMessageTitleCall(DWORD handle, const WCHAR* id, std::u16string& title)
{
    return CallForText<PFN_GetMessageText>(GetMessageTitle, title, handle, id);
}

PhoneHomeStatus TidingsFunctions::GetMessageBodyCall(DWORD handle, const WCHAR* id, std::u16string& body)
{
    return CallForText<PFN_GetMessageText>(GetMessageBody, body, handle, id);
}

PhoneHomeStatus TidingsFunctions::GetMessageUrlCall(DWORD handle, const WCHAR* id, std::u16string& url)
{
    return CallForText<PFN_GetMessageText>(GetMessageUrl, url, handle, id);
}

// A number and not a text, so it comes back through a plain pointer and needs no VARIANT.
PhoneHomeStatus TidingsFunctions::GetMessageSeverityCall(DWORD handle, const WCHAR* id, LONG& severity)
{
    return Call<PFN_GetMessageSeverity>(GetMessageSeverity, handle, id, &severity);
}

PhoneHomeStatus TidingsFunctions::WsPhoneHomeCloseCall(DWORD handle)
{
    return Call<PFN_WsHandle>(WsPhoneHomeClose, handle);
}

HeraldpostFunctions* LoadHeraldpostFunctions(const WCHAR* folder, bool& ok)
{
    return Load(Heraldpost(), u"heraldpost.dll", folder, ok);
}

TidingsFunctions* LoadTidingsFunctions(const WCHAR* folder, bool& ok)
{
    return Load(Tidings(), u"tidings.dll", folder, ok);
}

// Only looks and never loads: null before the first successful load and again after an unload.
HeraldpostFunctions* IsHeraldpostLoaded()
{
    return Heraldpost().table.get();
}

TidingsFunctions* IsTidingsLoaded()
{
    return Tidings().table.get();
}

// Ends the life of the table, so pointers from LoadHeraldpostFunctions must no longer be used.
// Close open handles before this, as closing needs the table.
void UnloadHeraldpostFunctions()
{
    Unload(Heraldpost());
}

void UnloadTidingsFunctions()
{
    Unload(Tidings());
}
