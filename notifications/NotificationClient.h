#pragma once
// The client of the maker's two product-notification libraries, bound by name at run time from a
// folder the caller names: heraldpost.dll brings the notification library up to date and says where
// it lies, tidings.dll answers the questions about products and distributions. Every function
// answers a PhoneHomeStatus; a function missing from a loaded library raises the toolbox error -12
// at its first call. Texts pass as UTF-16; out texts come back in VARIANTs, and anything but a BSTR
// reads as empty.
#include <string>

#include "toolbox/DynamicFunc.h"
#include "toolbox/WinApi.h"

// 0 success (or finished), 1 in progress, 3 server unreachable, 4 server error, 5 unknown error.
using PhoneHomeStatus = LONG;

namespace PhoneHome
{
constexpr PhoneHomeStatus Success = 0;
constexpr PhoneHomeStatus InProgress = 1;
constexpr PhoneHomeStatus ServerUnreachable = 3;
constexpr PhoneHomeStatus ServerError = 4;
constexpr PhoneHomeStatus UnknownError = 5;
}  // namespace PhoneHome

class HeraldpostFunctions
{
public:
    explicit HeraldpostFunctions(TavoToolbox::DynamicLib* library);

    // Also sets the toolbox's BSTR code page to the language's ANSI page, for the process.
    PhoneHomeStatus WsOpen2Call(const WCHAR* framework, const WCHAR* version, const WCHAR* productId,
                                const WCHAR* productVersion, WORD language, DWORD flags, DWORD& handle);
    PhoneHomeStatus PingServerCall(DWORD handle, DWORD timeout);
    PhoneHomeStatus WsStartPhoneHomeUpdateCall(DWORD handle);
    PhoneHomeStatus WsCheckPhoneHomeUpdateCall(DWORD handle);
    PhoneHomeStatus WsCancelPhoneHomeUpdateCall(DWORD handle);
    PhoneHomeStatus WsGetPathToDllCall(DWORD handle, std::u16string& folder);
    PhoneHomeStatus WsGetErrorMessageCall(DWORD handle, WORD language, std::u16string& message);
    PhoneHomeStatus WsCloseCall(DWORD handle);

    TavoToolbox::DynamicFunc<PhoneHomeStatus> WsOpen;
    TavoToolbox::DynamicFunc<PhoneHomeStatus> WsOpen2;
    TavoToolbox::DynamicFunc<PhoneHomeStatus> WsClose;
    TavoToolbox::DynamicFunc<PhoneHomeStatus> PingServer;
    TavoToolbox::DynamicFunc<PhoneHomeStatus> WsGetPathToDll;
    TavoToolbox::DynamicFunc<PhoneHomeStatus> WsGetErrorMessage;
    TavoToolbox::DynamicFunc<PhoneHomeStatus> WsStartPhoneHomeUpdate;
    TavoToolbox::DynamicFunc<PhoneHomeStatus> WsCheckPhoneHomeUpdate;
    TavoToolbox::DynamicFunc<PhoneHomeStatus> WsCancelPhoneHomeUpdate;
};

class TidingsFunctions
{
public:
    explicit TidingsFunctions(TavoToolbox::DynamicLib* library);

    // Also sets the toolbox's BSTR code page to the language's ANSI page, for the process.
    PhoneHomeStatus WsPhoneHomeOpen2Call(const WCHAR* framework, const WCHAR* version,
                                         const WCHAR* distributionGuid, int number, const WCHAR* productId,
                                         const WCHAR* productVersion, WORD language, DWORD flags,
                                         DWORD& handle);
    PhoneHomeStatus PingServerCall(DWORD handle, DWORD timeout);
    PhoneHomeStatus SetInstallingProductCall(DWORD handle, const WCHAR* product, const WCHAR* version);
    PhoneHomeStatus SetInstallingDistributionCall(DWORD handle, const WCHAR* guid, const WCHAR* version,
                                                  const WCHAR* languages);
    PhoneHomeStatus StartGetNotificationsCall(DWORD handle);
    PhoneHomeStatus CheckGetNotificationsCall(DWORD handle);
    PhoneHomeStatus CancelGetNotificationsCall(DWORD handle);
    PhoneHomeStatus GetProductMessageCountCall(DWORD handle, const WCHAR* product, const WCHAR* version,
                                               LONG& count);
    PhoneHomeStatus GetProductMessageIdCall(DWORD handle, const WCHAR* product, const WCHAR* version,
                                            LONG index, std::u16string& id);
    PhoneHomeStatus GetDistributionMessageCountCall(DWORD handle, const WCHAR* guid, const WCHAR* version,
                                                    const WCHAR* languages, LONG& count);
    PhoneHomeStatus GetDistributionMessageIdCall(DWORD handle, const WCHAR* guid, const WCHAR* version,
                                                 const WCHAR* languages, LONG index, std::u16string& id);
    PhoneHomeStatus GetMessageTitleCall(DWORD handle, const WCHAR* id, std::u16string& title);
    PhoneHomeStatus GetMessageBodyCall(DWORD handle, const WCHAR* id, std::u16string& body);
    PhoneHomeStatus GetMessageUrlCall(DWORD handle, const WCHAR* id, std::u16string& url);
    PhoneHomeStatus GetMessageSeverityCall(DWORD handle, const WCHAR* id, LONG& severity);
    PhoneHomeStatus WsPhoneHomeCloseCall(DWORD handle);

    TavoToolbox::DynamicFunc<PhoneHomeStatus> WsPhoneHomeOpen;
    TavoToolbox::DynamicFunc<PhoneHomeStatus> WsPhoneHomeOpen2;
    TavoToolbox::DynamicFunc<PhoneHomeStatus> WsPhoneHomeClose;
    TavoToolbox::DynamicFunc<PhoneHomeStatus> PingServer;
    TavoToolbox::DynamicFunc<PhoneHomeStatus> SetInstallingProduct;
    TavoToolbox::DynamicFunc<PhoneHomeStatus> SetInstallingDistribution;
    TavoToolbox::DynamicFunc<PhoneHomeStatus> SetInstallingSuite;
    TavoToolbox::DynamicFunc<PhoneHomeStatus> StartGetNotifications;
    TavoToolbox::DynamicFunc<PhoneHomeStatus> CheckGetNotifications;
    TavoToolbox::DynamicFunc<PhoneHomeStatus> CancelGetNotifications;
    TavoToolbox::DynamicFunc<PhoneHomeStatus> GetProductMessageCount;
    TavoToolbox::DynamicFunc<PhoneHomeStatus> GetProductMessageId;
    TavoToolbox::DynamicFunc<PhoneHomeStatus> GetDistributionMessageCount;
    TavoToolbox::DynamicFunc<PhoneHomeStatus> GetDistributionMessageId;
    TavoToolbox::DynamicFunc<PhoneHomeStatus> GetSuiteMessageCount;
    TavoToolbox::DynamicFunc<PhoneHomeStatus> GetSuiteMessageId;
    TavoToolbox::DynamicFunc<PhoneHomeStatus> GetMessageTitle;
    TavoToolbox::DynamicFunc<PhoneHomeStatus> GetMessageBody;
    TavoToolbox::DynamicFunc<PhoneHomeStatus> GetMessageUrl;
    TavoToolbox::DynamicFunc<PhoneHomeStatus> GetMessageSeverity;
};

// The process's table of the library in `folder` (the same folder in any letter case gives the same
// table). An empty folder searches only the program's folder and the system folder, never the
// current one. A library that cannot be loaded answers null with ok false, and the table of the
// folder loaded before stays.
HeraldpostFunctions* LoadHeraldpostFunctions(const WCHAR* folder, bool& ok);
TidingsFunctions* LoadTidingsFunctions(const WCHAR* folder, bool& ok);
HeraldpostFunctions* IsHeraldpostLoaded();
TidingsFunctions* IsTidingsLoaded();
void UnloadHeraldpostFunctions();
void UnloadTidingsFunctions();
