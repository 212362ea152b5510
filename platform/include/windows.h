#pragma once
// The Windows facilities of the layer, as a Windows program sees them through <windows.h>.
// Each header below belongs to one facility folder of platform/.
#include "minwindef.h"
#include "winerror.h"

#if __has_include("winnt.h")
#include "winnt.h"
#endif
#if __has_include("errhandlingapi.h")
#include "errhandlingapi.h"
#endif
#if __has_include("handleapi.h")
#include "handleapi.h"
#endif
#if __has_include("wincrt.h")
#include "wincrt.h"
#endif
#if __has_include("winnls.h")
#include "winnls.h"
#endif
#if __has_include("stringapiset.h")
#include "stringapiset.h"
#endif
#if __has_include("sysinfoapi.h")
#include "sysinfoapi.h"
#endif
#if __has_include("sysinfoapi_facts.h")
#include "sysinfoapi_facts.h"
#endif
#if __has_include("timezoneapi.h")
#include "timezoneapi.h"
#endif
#if __has_include("profileapi.h")
#include "profileapi.h"
#endif
#if __has_include("debugapi.h")
#include "debugapi.h"
#endif
#if __has_include("winbase.h")
#include "winbase.h"
#endif
#include "winbase_format.h"
#if __has_include("fileapi.h")
#include "fileapi.h"
#endif
#if __has_include("processenv.h")
#include "processenv.h"
#endif
#if __has_include("processthreadsapi.h")
#include "processthreadsapi.h"
#endif
#if __has_include("synchapi.h")
#include "synchapi.h"
#endif
#if __has_include("libloaderapi.h")
#include "libloaderapi.h"
#endif
#if __has_include("winreg.h")
#include "winreg.h"
#endif
#if __has_include("securitybaseapi.h")
#include "securitybaseapi.h"
#endif
#if __has_include("winsvc.h")
#include "winsvc.h"
#endif
#if __has_include("winver.h")
#include "winver.h"
#endif
#if __has_include("winuser.h")
#include "winuser.h"
#endif
#if __has_include("wingdi.h")
#include "wingdi.h"
#endif
#if __has_include("commdlg.h")
#include "commdlg.h"
#endif
