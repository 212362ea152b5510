/*
 * Declares work on installer databases and on running install sessions, all through MSIHANDLE
 * values. Queries run in order: open a database, open a view on it, execute the view, then fetch
 * records until none remain. Records carry data both ways, as query parameters, fetched rows,
 * column descriptions and message contents. Session calls take an install handle instead, from
 * which MsiGetActiveDatabase leads back to the database calls. Since every kind of object shares
 * one integer type, the compiler cannot notice a view passed where a record belongs.
 */
#pragma once
// Windows Installer databases, views, records and summary information.
#include "msi.h"

// The smallest int, -2147483648, marks a null field, so that number cannot be told apart from null
// when read as an integer.
#define MSI_NULL_INTEGER ((int)0x80000000)

#ifndef ERROR_INVALID_DATATYPE
#define ERROR_INVALID_DATATYPE 1804L
#endif

// Persistence modes of MsiOpenDatabaseW; any other value is the path the database is saved to.
#define MSIDBOPEN_READONLY (reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(0)))
// The modes are small integers in pointer form, so compare them by value before treating szPersist
// as a path.
#define MSIDBOPEN_TRANSACT (reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(1)))
#define MSIDBOPEN_DIRECT (reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(2)))
#define MSIDBOPEN_CREATE (reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(3)))
#define MSIDBOPEN_CREATEDIRECT (reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(4)))
// Works out to 16, because it is meant to be added to a mode of type LPCWSTR: pointer arithmetic
// scales it by the 2-byte WCHAR, raising the address value by 32.
#define MSIDBOPEN_PATCHFILE (32 / sizeof(WCHAR))

typedef enum tagMSIDBSTATE : int
{
    MSIDBSTATE_ERROR = -1,
    MSIDBSTATE_READ = 0,
    MSIDBSTATE_WRITE = 1,
} MSIDBSTATE;

// The fixed int type lets a variable hold any int, so a switch over it needs a default for values
// outside this list. The VALIDATE modes check a record instead of storing it.
typedef enum tagMSIMODIFY : int
{
    MSIMODIFY_SEEK = -1,
    MSIMODIFY_REFRESH = 0,
    MSIMODIFY_INSERT = 1,
    MSIMODIFY_UPDATE = 2,
    MSIMODIFY_ASSIGN = 3,
    MSIMODIFY_REPLACE = 4,
    MSIMODIFY_MERGE = 5,
    MSIMODIFY_DELETE = 6,
    MSIMODIFY_INSERT_TEMPORARY = 7,
    MSIMODIFY_VALIDATE = 8,
    MSIMODIFY_VALIDATE_NEW = 9,
    MSIMODIFY_VALIDATE_FIELD = 10,
    MSIMODIFY_VALIDATE_DELETE = 11,
} MSIMODIFY;

typedef enum tagMSICOLINFO : int
{
    MSICOLINFO_NAMES = 0,
    MSICOLINFO_TYPES = 1,
} MSICOLINFO;

// NONE and ERROR are nonzero too, so compare with MSICONDITION_TRUE rather than using the value as
// a boolean. NONE stands for an empty condition.
typedef enum tagMSICONDITION : int
{
    MSICONDITION_FALSE = 0,
    MSICONDITION_TRUE = 1,
    MSICONDITION_NONE = 2,
    MSICONDITION_ERROR = 3,
} MSICONDITION;

// Negative values mean that the error query itself failed, 0 that nothing is left to report, and
// positive values name what is wrong with a column's data.
typedef enum tagMSIDBERROR : int
{
    MSIDBERROR_INVALIDARG = -3,
    MSIDBERROR_MOREDATA = -2,
    MSIDBERROR_FUNCTIONERROR = -1,
    MSIDBERROR_NOERROR = 0,
    MSIDBERROR_DUPLICATEKEY = 1,
    MSIDBERROR_REQUIRED = 2,
    MSIDBERROR_BADLINK = 3,
    MSIDBERROR_OVERFLOW = 4,
    MSIDBERROR_UNDERFLOW = 5,
    MSIDBERROR_NOTINSET = 6,
    MSIDBERROR_BADVERSION = 7,
    MSIDBERROR_BADCASE = 8,
    MSIDBERROR_BADGUID = 9,
    MSIDBERROR_BADWILDCARD = 10,
    MSIDBERROR_BADIDENTIFIER = 11,
    MSIDBERROR_BADLANGUAGE = 12,
    MSIDBERROR_BADFILENAME = 13,
    MSIDBERROR_BADPATH = 14,
    MSIDBERROR_BADCONDITION = 15,
    MSIDBERROR_BADFORMATTED = 16,
    MSIDBERROR_BADTEMPLATE = 17,
    MSIDBERROR_BADDEFAULTDIR = 18,
    MSIDBERROR_BADREGPATH = 19,
    MSIDBERROR_BADCUSTOMSOURCE = 20,
    MSIDBERROR_BADPROPERTY = 21,
    MSIDBERROR_MISSINGDATA = 22,
    MSIDBERROR_BADCATEGORY = 23,
    MSIDBERROR_BADKEYTABLE = 24,
    MSIDBERROR_BADMAXMINVALUES = 25,
    MSIDBERROR_BADCABINET = 26,
    MSIDBERROR_BADSHORTCUT = 27,
    MSIDBERROR_STRINGOVERFLOW = 28,
    MSIDBERROR_BADLOCALIZEATTRIB = 29,
} MSIDBERROR;

// Databases
UINT WINAPI MsiOpenDatabaseW(LPCWSTR szDatabasePath, LPCWSTR szPersist, MSIHANDLE* phDatabase);
UINT WINAPI MsiDatabaseOpenViewW(MSIHANDLE hDatabase, LPCWSTR szQuery, MSIHANDLE* phView);
// A database opened in transacted mode keeps its changes pending until this call; closing it
// without a commit drops them.
UINT WINAPI MsiDatabaseCommit(MSIHANDLE hDatabase);
MSIDBSTATE WINAPI MsiGetDatabaseState(MSIHANDLE hDatabase);
UINT WINAPI MsiDatabaseGetPrimaryKeysW(MSIHANDLE hDatabase, LPCWSTR szTableName, MSIHANDLE* phRecord);
UINT WINAPI MsiDatabaseExportW(MSIHANDLE hDatabase, LPCWSTR szTableName, LPCWSTR szFolderPath,
                               LPCWSTR szFileName);
// Takes a folder and a file but no table name, because the exported text file itself names the
// table.
UINT WINAPI MsiDatabaseImportW(MSIHANDLE hDatabase, LPCWSTR szFolderPath, LPCWSTR szFileName);
UINT WINAPI MsiDatabaseMergeW(MSIHANDLE hDatabase, MSIHANDLE hDatabaseMerge, LPCWSTR szTableName);
UINT WINAPI MsiDatabaseApplyTransformW(MSIHANDLE hDatabase, LPCWSTR szTransformFile, int iErrorConditions);
// Compares hDatabase with hDatabaseReference; the transform holds what turns the reference into
// hDatabase, so swapping the two reverses it.
UINT WINAPI MsiDatabaseGenerateTransformW(MSIHANDLE hDatabase, MSIHANDLE hDatabaseReference,
                                          LPCWSTR szTransformFile, int iReserved1, int iReserved2);
UINT WINAPI MsiCreateTransformSummaryInfoW(MSIHANDLE hDatabase, MSIHANDLE hDatabaseReference,
                                           LPCWSTR szTransformFile, int iErrorConditions, int iValidation);

// Views
UINT WINAPI MsiViewExecute(MSIHANDLE hView, MSIHANDLE hRecord);
// Needs an executed view. Each successful fetch hands back a record handle that the caller must
// release with MsiCloseHandle, or a loop leaks one per row.
UINT WINAPI MsiViewFetch(MSIHANDLE hView, MSIHANDLE* phRecord);
UINT WINAPI MsiViewModify(MSIHANDLE hView, MSIMODIFY eModifyMode, MSIHANDLE hRecord);
UINT WINAPI MsiViewGetColumnInfo(MSIHANDLE hView, MSICOLINFO eColumnInfo, MSIHANDLE* phRecord);
// Follows a MsiViewModify validation that found bad data; call it repeatedly until it returns
// MSIDBERROR_NOERROR, as one record can have several faulty columns.
MSIDBERROR WINAPI MsiViewGetErrorW(MSIHANDLE hView, LPWSTR szColumnNameBuffer, DWORD* pcchBuf);
// Ends the result set so that the view can be executed again; the handle itself still needs
// MsiCloseHandle.
UINT WINAPI MsiViewClose(MSIHANDLE hView);

// Records
MSIHANDLE WINAPI MsiCreateRecord(UINT cParams);
UINT WINAPI MsiRecordGetFieldCount(MSIHANDLE hRecord);
BOOL WINAPI MsiRecordIsNull(MSIHANDLE hRecord, UINT iField);
UINT WINAPI MsiRecordDataSize(MSIHANDLE hRecord, UINT iField);
// Has no separate error result: a null or non-numeric field gives MSI_NULL_INTEGER.
int WINAPI MsiRecordGetInteger(MSIHANDLE hRecord, UINT iField);
UINT WINAPI MsiRecordSetInteger(MSIHANDLE hRecord, UINT iField, int iValue);
// The count goes in as the buffer size with the terminator and comes out as the length without it,
// so add one before allocating: a length of 5 needs 6 characters.
UINT WINAPI MsiRecordGetStringW(MSIHANDLE hRecord, UINT iField, LPWSTR szValueBuf, DWORD* pcchValueBuf);
UINT WINAPI MsiRecordSetStringW(MSIHANDLE hRecord, UINT iField, LPCWSTR szValue);
// Counts bytes, not characters, and continues where the last read stopped; a returned count of 0
// marks the end of the stream.
UINT WINAPI MsiRecordReadStream(MSIHANDLE hRecord, UINT iField, char* szDataBuf, DWORD* pcbDataBuf);
UINT WINAPI MsiRecordSetStreamW(MSIHANDLE hRecord, UINT iField, LPCWSTR szFilePath);
UINT WINAPI MsiRecordClearData(MSIHANDLE hRecord);
UINT WINAPI MsiFormatRecordW(MSIHANDLE hInstall, MSIHANDLE hRecord, LPWSTR szResultBuf, DWORD* pcchResultBuf);
// Returns a new record handle, or 0 when there is no error record; the caller closes it.
MSIHANDLE WINAPI MsiGetLastErrorRecord();

// Sessions
UINT WINAPI MsiGetPropertyW(MSIHANDLE hInstall, LPCWSTR szName, LPWSTR szValueBuf, DWORD* pcchValueBuf);
UINT WINAPI MsiSetPropertyW(MSIHANDLE hInstall, LPCWSTR szName, LPCWSTR szValue);
MSICONDITION WINAPI MsiEvaluateConditionW(MSIHANDLE hInstall, LPCWSTR szCondition);
UINT WINAPI MsiDoActionW(MSIHANDLE hInstall, LPCWSTR szAction);
UINT WINAPI MsiSequenceW(MSIHANDLE hInstall, LPCWSTR szTable, INT iSequenceMode);
int WINAPI MsiProcessMessage(MSIHANDLE hInstall, INSTALLMESSAGE eMessageType, MSIHANDLE hRecord);
MSIHANDLE WINAPI MsiGetActiveDatabase(MSIHANDLE hInstall);

// What a session is doing (MsiGetMode) and the two modes a caller may set (MsiSetMode).
typedef enum tagMSIRUNMODE : int
{
    MSIRUNMODE_ADMIN = 0,
    MSIRUNMODE_ADVERTISE = 1,
    MSIRUNMODE_MAINTENANCE = 2,
    MSIRUNMODE_ROLLBACKENABLED = 3,
    MSIRUNMODE_LOGENABLED = 4,
    MSIRUNMODE_OPERATIONS = 5,
    MSIRUNMODE_REBOOTATEND = 6,
    MSIRUNMODE_REBOOTNOW = 7,
    MSIRUNMODE_CABINET = 8,
    MSIRUNMODE_SOURCESHORTNAMES = 9,
    MSIRUNMODE_TARGETSHORTNAMES = 10,
    MSIRUNMODE_RESERVED11 = 11,
    MSIRUNMODE_WINDOWS9X = 12,
    MSIRUNMODE_ZAWENABLED = 13,
    MSIRUNMODE_RESERVED14 = 14,
    MSIRUNMODE_RESERVED15 = 15,
    MSIRUNMODE_SCHEDULED = 16,
    MSIRUNMODE_ROLLBACK = 17,
    MSIRUNMODE_COMMIT = 18,
} MSIRUNMODE;

BOOL WINAPI MsiGetMode(MSIHANDLE hInstall, MSIRUNMODE eRunMode);
UINT WINAPI MsiSetMode(MSIHANDLE hInstall, MSIRUNMODE eRunMode, BOOL fState);
LANGID WINAPI MsiGetLanguage(MSIHANDLE hInstall);
MSICONDITION WINAPI MsiDatabaseIsTablePersistentW(MSIHANDLE hDatabase, LPCWSTR szTableName);

// Directories, feature and component states and costs of a session
typedef enum tagMSICOSTTREE : int
{
    MSICOSTTREE_SELFONLY = 0,
    MSICOSTTREE_CHILDREN = 1,
    MSICOSTTREE_PARENTS = 2,
    MSICOSTTREE_RESERVED = 3,
} MSICOSTTREE;

UINT WINAPI MsiGetTargetPathW(MSIHANDLE hInstall, LPCWSTR szFolder, LPWSTR szPathBuf, DWORD* pcchPathBuf);
UINT WINAPI MsiSetTargetPathW(MSIHANDLE hInstall, LPCWSTR szFolder, LPCWSTR szFolderPath);
UINT WINAPI MsiGetSourcePathW(MSIHANDLE hInstall, LPCWSTR szFolder, LPWSTR szPathBuf, DWORD* pcchPathBuf);
// piInstalled receives the current state and piAction the state requested for this session, so the
// two differ when a change is planned.
UINT WINAPI MsiGetFeatureStateW(MSIHANDLE hInstall, LPCWSTR szFeature, INSTALLSTATE* piInstalled,
                                INSTALLSTATE* piAction);
UINT WINAPI MsiSetFeatureStateW(MSIHANDLE hInstall, LPCWSTR szFeature, INSTALLSTATE iState);
// The result is a bit mask indexed by INSTALLSTATE: bit 3 (value 8) set means that
// INSTALLSTATE_LOCAL is allowed.
UINT WINAPI MsiGetFeatureValidStatesW(MSIHANDLE hInstall, LPCWSTR szFeature, DWORD* lpInstallStates);
UINT WINAPI MsiGetComponentStateW(MSIHANDLE hInstall, LPCWSTR szComponent, INSTALLSTATE* piInstalled,
                                  INSTALLSTATE* piAction);
UINT WINAPI MsiSetComponentStateW(MSIHANDLE hInstall, LPCWSTR szComponent, INSTALLSTATE iState);
UINT WINAPI MsiSetInstallLevel(MSIHANDLE hInstall, int iInstallLevel);
// Cost is counted in units of 512 bytes, so 4 means 2048 bytes, and is negative when the change
// frees space.
UINT WINAPI MsiGetFeatureCostW(MSIHANDLE hInstall, LPCWSTR szFeature, MSICOSTTREE iCostTree,
                               INSTALLSTATE iState, INT* piCost);
// dwIndex starts at 0 and rises by one for each drive until no more items are reported.
UINT WINAPI MsiEnumComponentCostsW(MSIHANDLE hInstall, LPCWSTR szComponent, DWORD dwIndex,
                                   INSTALLSTATE iState, LPWSTR szDriveBuf, DWORD* pcchDriveBuf, INT* piCost,
                                   INT* piTempCost);

// Summary information
UINT WINAPI MsiGetSummaryInformationW(MSIHANDLE hDatabase, LPCWSTR szDatabasePath, UINT uiUpdateCount,
                                      MSIHANDLE* phSummaryInfo);
UINT WINAPI MsiSummaryInfoGetPropertyCount(MSIHANDLE hSummaryInfo, UINT* puiPropertyCount);
// Read puiDataType first, as it tells which of the integer, time or string outputs was filled.
UINT WINAPI MsiSummaryInfoGetPropertyW(MSIHANDLE hSummaryInfo, UINT uiProperty, UINT* puiDataType,
                                       INT* piValue, FILETIME* pftValue, LPWSTR szValueBuf,
                                       DWORD* pcchValueBuf);
// uiDataType likewise selects which one of iValue, pftValue and szValue is used.
UINT WINAPI MsiSummaryInfoSetPropertyW(MSIHANDLE hSummaryInfo, UINT uiProperty, UINT uiDataType, INT iValue,
                                       FILETIME* pftValue, LPCWSTR szValue);
// Writes the set properties back to the summary stream; for a transacted database,
// MsiDatabaseCommit must still follow.
UINT WINAPI MsiSummaryInfoPersist(MSIHANDLE hSummaryInfo);
