/*
 * Gives the wrappers typed access to msi.dll without needing its import library. The functions
 * keep the names of their exports and pass arguments and results through unchanged, so a caller
 * still has to check the returned status. The SDK header supplies the types but also declares the
 * same names globally, which is why calls from outside the namespace need the msidll qualifier.
 */
#pragma once
// msi.dll as the wrappers reach it: every function is looked up by its export ordinal the first
// time it is called, so nothing of msi.dll is touched before the first wrapper call. A module or
// function that cannot be found raises the toolbox's delay-load failure (a structured exception,
// code -10) at that call.
#include "toolbox/WinApi.h"

#include <msiquery.h>

namespace msidll
{

// The address of msi.dll's export `ordinal`; `name` only labels a failure.
FARPROC Resolve(unsigned ordinal, const char* name);

// MsiDatabase calls this from its destructor, and from catch blocks where no object has taken the
// handle yet.
UINT MsiCloseHandle(MSIHANDLE handle);
UINT MsiConfigureProductW(LPCWSTR product, int installLevel, INSTALLSTATE state);
// Fields count from 1, and field 0 comes on top for the format template: a count of 2 gives fields
// 0, 1 and 2.
MSIHANDLE MsiCreateRecord(UINT fieldCount);
UINT MsiDatabaseApplyTransformW(MSIHANDLE database, LPCWSTR transform, int errorConditions);
UINT MsiDatabaseCommit(MSIHANDLE database);
UINT MsiDatabaseExportW(MSIHANDLE database, LPCWSTR table, LPCWSTR folder, LPCWSTR file);
UINT MsiDatabaseGenerateTransformW(MSIHANDLE database, MSIHANDLE reference, LPCWSTR transform, int reserved1,
                                   int reserved2);
UINT MsiDatabaseGetPrimaryKeysW(MSIHANDLE database, LPCWSTR table, MSIHANDLE* record);
UINT MsiDatabaseImportW(MSIHANDLE database, LPCWSTR folder, LPCWSTR file);
UINT MsiDatabaseMergeW(MSIHANDLE database, MSIHANDLE merge, LPCWSTR errorTable);
UINT MsiDatabaseOpenViewW(MSIHANDLE database, LPCWSTR query, MSIHANDLE* view);
UINT MsiDoActionW(MSIHANDLE install, LPCWSTR action);
MSICONDITION MsiEvaluateConditionW(MSIHANDLE install, LPCWSTR condition);
MSIHANDLE MsiGetLastErrorRecord();
MSIHANDLE MsiGetActiveDatabase(MSIHANDLE install);
UINT MsiGetComponentStateW(MSIHANDLE install, LPCWSTR component, INSTALLSTATE* installed,
                           INSTALLSTATE* action);
UINT MsiGetFeatureStateW(MSIHANDLE install, LPCWSTR feature, INSTALLSTATE* installed, INSTALLSTATE* action);
UINT MsiGetFeatureValidStatesW(MSIHANDLE install, LPCWSTR feature, DWORD* states);
UINT MsiGetProductInfoW(LPCWSTR product, LPCWSTR attribute, LPWSTR value, LPDWORD length);
// `length` goes in as the buffer size in characters, terminating null included, and comes back as
// the text length without it: a value of 5 characters needs a buffer of 6. Too small a buffer
// gives ERROR_MORE_DATA. MsiRecordGetStringW and MsiFormatRecordW work the same way.
UINT MsiGetPropertyW(MSIHANDLE install, LPCWSTR name, LPWSTR value, LPDWORD length);
UINT MsiGetSummaryInformationW(MSIHANDLE database, LPCWSTR path, UINT updateCount, MSIHANDLE* summary);
UINT MsiGetTargetPathW(MSIHANDLE install, LPCWSTR folder, LPWSTR path, LPDWORD length);
UINT MsiOpenDatabaseW(LPCWSTR path, LPCWSTR persist, MSIHANDLE* database);
UINT MsiOpenPackageW(LPCWSTR package, MSIHANDLE* install);
UINT MsiOpenProductW(LPCWSTR product, MSIHANDLE* install);
int MsiProcessMessage(MSIHANDLE install, INSTALLMESSAGE messageType, MSIHANDLE record);
INSTALLSTATE MsiQueryFeatureStateW(LPCWSTR product, LPCWSTR feature);
INSTALLSTATE MsiQueryProductStateW(LPCWSTR product);
UINT MsiRecordGetFieldCount(MSIHANDLE record);
// Has no separate status: a null or non-numeric field comes back as MSI_NULL_INTEGER.
int MsiRecordGetInteger(MSIHANDLE record, UINT field);
UINT MsiRecordGetStringW(MSIHANDLE record, UINT field, LPWSTR value, LPDWORD length);
UINT MsiRecordReadStream(MSIHANDLE record, UINT field, char* buffer, LPDWORD bytes);
UINT MsiRecordSetInteger(MSIHANDLE record, UINT field, int value);
UINT MsiRecordSetStreamW(MSIHANDLE record, UINT field, LPCWSTR path);
UINT MsiRecordSetStringW(MSIHANDLE record, UINT field, LPCWSTR value);
UINT MsiSequenceW(MSIHANDLE install, LPCWSTR table, int mode);
UINT MsiSetComponentStateW(MSIHANDLE install, LPCWSTR component, INSTALLSTATE state);
UINT MsiSetFeatureStateW(MSIHANDLE install, LPCWSTR feature, INSTALLSTATE state);
UINT MsiSetInstallLevel(MSIHANDLE install, int level);
UINT MsiSetPropertyW(MSIHANDLE install, LPCWSTR name, LPCWSTR value);
UINT MsiSetTargetPathW(MSIHANDLE install, LPCWSTR folder, LPCWSTR path);
UINT MsiSummaryInfoGetPropertyW(MSIHANDLE summary, UINT property, UINT* type, INT* value, FILETIME* time,
                                LPWSTR text, LPDWORD length);
UINT MsiSummaryInfoPersist(MSIHANDLE summary);
UINT MsiSummaryInfoSetPropertyW(MSIHANDLE summary, UINT property, UINT type, INT value, FILETIME* time,
                                LPCWSTR text);
UINT MsiViewClose(MSIHANDLE view);
UINT MsiViewExecute(MSIHANDLE view, MSIHANDLE parameters);
// The end of the rows is reported as ERROR_NO_MORE_ITEMS, which a fetch loop has to tell apart
// from real failures.
UINT MsiViewFetch(MSIHANDLE view, MSIHANDLE* record);
UINT MsiViewModify(MSIHANDLE view, MSIMODIFY mode, MSIHANDLE record);
UINT MsiViewGetColumnInfo(MSIHANDLE view, MSICOLINFO kind, MSIHANDLE* record);
UINT MsiFormatRecordW(MSIHANDLE install, MSIHANDLE record, LPWSTR text, LPDWORD length);
UINT MsiEnumPatchesW(LPCWSTR product, DWORD index, LPWSTR patch, LPWSTR transforms, LPDWORD length);
UINT MsiCreateTransformSummaryInfoW(MSIHANDLE database, MSIHANDLE reference, LPCWSTR transform,
                                    int errorConditions, int validation);
UINT MsiConfigureProductExW(LPCWSTR product, int installLevel, INSTALLSTATE state, LPCWSTR commandLine);
// `index` starts at 0 and goes up by one per call. `product` has no length argument: it needs 39
// characters, 38 for the braced GUID and one for the null.
UINT MsiEnumRelatedProductsW(LPCWSTR upgradeCode, DWORD reserved, DWORD index, LPWSTR product);

// The ordinals the wrappers import, with the export names they stand for.
struct ImportedFunction
{
    unsigned ordinal;
    const char* name;
};
// The rows come from the list that also generates the functions. There is no end marker and the
// array's size is not visible here, so loops need kImportedFunctionCount.
extern const ImportedFunction kImportedFunctions[];
extern const size_t kImportedFunctionCount;

}  // namespace msidll
