// msi.dll as a built-in module: programs bound at run time find its functions by name and by the
// ordinals Windows gives them.
#include "errhandlingapi.h"
#include "libloaderapi.h"
#include "modules/BuiltinModules.h"
#include "msiquery.h"
#include "winerror.h"
#include "winreg.h"

namespace
{

using winplatform::Export;

// The engine's registration as the 32-bit msi.dll writes it: its own path as the Windows
// Installer class's server, in the view of the calling program.
HRESULT WINAPI DllRegisterServer()
{
    // The buffer holds MAX_PATH characters with the terminator, so the longest path that can be
    // registered is 259 characters.
    WCHAR path[MAX_PATH] = {};
    // The handle is looked up by name because a null module would give the path of the running
    // program, not of this library. GetModuleHandleW adds no reference, so there is nothing to
    // free afterwards.
    const DWORD length = GetModuleFileNameW(GetModuleHandleW(u"msi.dll"), path, MAX_PATH);
    // Zero means the call failed, and a length equal to the buffer size means the path was cut
    // short. Both stop here, before the registry is touched, so a truncated path is never written
    // as the server.
    if (length == 0 || length >= MAX_PATH)
    {
        return HRESULT_FROM_WIN32(GetLastError());
    }
    HKEY key = nullptr;
    // RegCreateKeyExW opens the key when it already exists, so registering twice simply writes the
    // value again. Only the right to set values is asked for, and no registry view flag is given,
    // which leaves the choice of view to the calling process.
    LSTATUS status =
        RegCreateKeyExW(HKEY_CLASSES_ROOT, u"CLSID\\{000C1090-0000-0000-C000-000000000046}\\InprocServer32",
                        0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr);
    if (status == ERROR_SUCCESS)
    {
        // The null value name selects the key's default value, where COM looks for the server's
        // path. The size is in bytes and must count the terminator, which length leaves out: a
        // path of 27 characters is written as (27 + 1) * 2 = 56 bytes.
        status = RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(path),
                                (length + 1) * sizeof(WCHAR));
        // The key is closed whether or not the value was written; status still holds the result of
        // the write.
        RegCloseKey(key);
    }
    // One status serves both registry calls, so the first failure is the one reported. An access
    // denied error, 5, comes back as 0x80070005.
    return status == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(status);
}

// Initialising this constant is what makes the registration call, during static initialisation.
// Each entry pairs an export name with its function and, where a third argument is given, its
// ordinal. A program that imports by ordinal carries only the number, so a changed ordinal would
// bind it to the wrong function or to none. The name is a plain string that the compiler does not
// check against the function beside it, so the two must be kept in step by hand. Entries with
// ordinals run in ascending order, which makes a duplicate easy to spot.
const bool g_registered = winplatform::RegisterBuiltinModule(
    u"msi.dll", {
                    Export("MsiCloseHandle", &MsiCloseHandle, 8),
                    Export("MsiCreateRecord", &MsiCreateRecord, 17),
                    Export("MsiDatabaseApplyTransformW", &MsiDatabaseApplyTransformW, 19),
                    Export("MsiDatabaseCommit", &MsiDatabaseCommit, 20),
                    Export("MsiDatabaseExportW", &MsiDatabaseExportW, 22),
                    Export("MsiDatabaseGenerateTransformW", &MsiDatabaseGenerateTransformW, 24),
                    Export("MsiDatabaseGetPrimaryKeysW", &MsiDatabaseGetPrimaryKeysW, 26),
                    Export("MsiDatabaseIsTablePersistentW", &MsiDatabaseIsTablePersistentW),
                    Export("MsiDatabaseImportW", &MsiDatabaseImportW, 28),
                    Export("MsiDatabaseMergeW", &MsiDatabaseMergeW, 30),
                    Export("MsiDatabaseOpenViewW", &MsiDatabaseOpenViewW, 32),
                    Export("MsiEnumClientsW", &MsiEnumClientsW, 37),
                    Export("MsiEnumFeaturesW", &MsiEnumFeaturesW, 43),
                    Export("MsiGetLastErrorRecord", &MsiGetLastErrorRecord, 48),
                    Export("MsiGetProductInfoW", &MsiGetProductInfoW, 70),
                    Export("MsiGetSummaryInformationW", &MsiGetSummaryInformationW, 78),
                    Export("MsiOpenDatabaseW", &MsiOpenDatabaseW, 92),
                    Export("MsiQueryFeatureStateW", &MsiQueryFeatureStateW, 111),
                    Export("MsiQueryProductStateW", &MsiQueryProductStateW, 113),
                    Export("MsiRecordGetFieldCount", &MsiRecordGetFieldCount, 115),
                    Export("MsiRecordGetInteger", &MsiRecordGetInteger, 116),
                    Export("MsiRecordGetStringW", &MsiRecordGetStringW, 118),
                    Export("MsiRecordReadStream", &MsiRecordReadStream, 120),
                    Export("MsiRecordSetInteger", &MsiRecordSetInteger, 121),
                    Export("MsiRecordSetStreamW", &MsiRecordSetStreamW, 123),
                    Export("MsiRecordSetStringW", &MsiRecordSetStringW, 125),
                    Export("MsiSummaryInfoGetPropertyW", &MsiSummaryInfoGetPropertyW, 150),
                    Export("MsiSummaryInfoPersist", &MsiSummaryInfoPersist, 151),
                    Export("MsiSummaryInfoSetPropertyW", &MsiSummaryInfoSetPropertyW, 153),
                    Export("MsiViewClose", &MsiViewClose, 158),
                    Export("MsiViewExecute", &MsiViewExecute, 159),
                    Export("MsiViewFetch", &MsiViewFetch, 160),
                    Export("MsiViewModify", &MsiViewModify, 163),
                    Export("MsiViewGetColumnInfo", &MsiViewGetColumnInfo, 166),
                    Export("MsiFormatRecordW", &MsiFormatRecordW, 171),
                    Export("MsiGetComponentPathW", &MsiGetComponentPathW, 173),
                    Export("MsiGetPatchInfoW", &MsiGetPatchInfoW, 179),
                    Export("MsiEnumPatchesW", &MsiEnumPatchesW, 181),
                    Export("MsiCreateTransformSummaryInfoW", &MsiCreateTransformSummaryInfoW, 186),
                    Export("MsiEnumRelatedProductsW", &MsiEnumRelatedProductsW, 205),
                    // Functions the system calls directly, by name.
                    Export("MsiCloseAllHandles", &MsiCloseAllHandles),
                    Export("MsiGetDatabaseState", &MsiGetDatabaseState),
                    Export("MsiRecordIsNull", &MsiRecordIsNull),
                    Export("MsiRecordDataSize", &MsiRecordDataSize),
                    Export("MsiRecordClearData", &MsiRecordClearData),
                    Export("MsiViewGetErrorW", &MsiViewGetErrorW),
                    Export("MsiSummaryInfoGetPropertyCount", &MsiSummaryInfoGetPropertyCount),
                    Export("MsiEnumProductsW", &MsiEnumProductsW),
                    Export("MsiGetProductInfoExW", &MsiGetProductInfoExW),
                    Export("DllRegisterServer", &DllRegisterServer),
                });

}  // namespace
