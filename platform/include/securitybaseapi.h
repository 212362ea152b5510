/*
 * Lets a program inspect its own token, switch privileges on or off, test group membership and
 * take security descriptors apart. Privilege work goes from OpenProcessToken through
 * LookupPrivilegeValueW, which turns a name into a LUID, to AdjustTokenPrivileges. Membership
 * tests build a SID from an authority and relative ids, pass it to CheckTokenMembership and
 * release it with FreeSid. Several structures end in a one-element array that stands for a longer
 * one, so their sizeof is not the size of the data.
 */
#pragma once
// Tokens, privileges, SIDs and security descriptors (platform/security). The machine says whether
// the user is an administrator; a process's token holds the privileges Windows gives such a user.
#include "minwindef.h"

// Both this and PSECURITY_DESCRIPTOR are plain PVOID, so the compiler does not notice when one is
// passed for the other.
typedef PVOID PSID;
typedef PVOID PSECURITY_DESCRIPTOR;
typedef WORD SECURITY_DESCRIPTOR_CONTROL, *PSECURITY_DESCRIPTOR_CONTROL;
typedef DWORD SECURITY_INFORMATION, *PSECURITY_INFORMATION;

typedef struct _LUID
{
    // Code should get the value from LookupPrivilegeValueW and compare both halves, not write
    // numbers in.
    DWORD LowPart;
    LONG HighPart;
} LUID, *PLUID;

typedef struct _LUID_AND_ATTRIBUTES
{
    LUID Luid;
    DWORD Attributes;
} LUID_AND_ATTRIBUTES, *PLUID_AND_ATTRIBUTES;

typedef struct _TOKEN_PRIVILEGES
{
    DWORD PrivilegeCount;
    // First of PrivilegeCount entries. An entry takes 12 bytes after the 4-byte count, so three
    // privileges need 40 bytes while sizeof gives 16, enough for one.
    LUID_AND_ATTRIBUTES Privileges[1];
} TOKEN_PRIVILEGES, *PTOKEN_PRIVILEGES;

typedef struct _SID_IDENTIFIER_AUTHORITY
{
    BYTE Value[6];
} SID_IDENTIFIER_AUTHORITY, *PSID_IDENTIFIER_AUTHORITY;

typedef struct _SID
{
    BYTE Revision;
    BYTE SubAuthorityCount;
    SID_IDENTIFIER_AUTHORITY IdentifierAuthority;
    // First of SubAuthorityCount values. The fixed part is 8 bytes, so a SID with two
    // sub-authorities takes 16; copy by GetLengthSid, not by sizeof, which is 12.
    DWORD SubAuthority[1];
} SID;

typedef struct _SID_AND_ATTRIBUTES
{
    PSID Sid;
    DWORD Attributes;
} SID_AND_ATTRIBUTES, *PSID_AND_ATTRIBUTES;

typedef struct _TOKEN_GROUPS
{
    DWORD GroupCount;
    // First of GroupCount entries. On a 64-bit build the pointer inside forces padding after the
    // count, so compute sizes from the offset of Groups rather than from sizeof(DWORD).
    SID_AND_ATTRIBUTES Groups[1];
} TOKEN_GROUPS, *PTOKEN_GROUPS;

typedef struct _TOKEN_USER
{
    // Holds a pointer to the SID, not its bytes; copying the structure does not copy the SID.
    SID_AND_ATTRIBUTES User;
} TOKEN_USER, *PTOKEN_USER;

typedef struct _TOKEN_ELEVATION
{
    DWORD TokenIsElevated;
} TOKEN_ELEVATION, *PTOKEN_ELEVATION;

typedef enum _TOKEN_ELEVATION_TYPE
{
    TokenElevationTypeDefault = 1,
    TokenElevationTypeFull,
    TokenElevationTypeLimited,
} TOKEN_ELEVATION_TYPE,
    *PTOKEN_ELEVATION_TYPE;

typedef enum _TOKEN_INFORMATION_CLASS
{
    // Later enumerators count up from this one, giving TokenElevationType 18 and TokenElevation
    // 20, so inserting or reordering entries would change the class numbers.
    TokenUser = 1,
    TokenGroups,
    TokenPrivileges,
    TokenOwner,
    TokenPrimaryGroup,
    TokenDefaultDacl,
    TokenSource,
    TokenType,
    TokenImpersonationLevel,
    TokenStatistics,
    TokenRestrictedSids,
    TokenSessionId,
    TokenGroupsAndPrivileges,
    TokenSessionReference,
    TokenSandBoxInert,
    TokenAuditPolicy,
    TokenOrigin,
    TokenElevationType,
    TokenLinkedToken,
    TokenElevation,
    TokenHasRestrictions,
    TokenAccessInformation,
    TokenVirtualizationAllowed,
    TokenVirtualizationEnabled,
    TokenIntegrityLevel,
} TOKEN_INFORMATION_CLASS,
    *PTOKEN_INFORMATION_CLASS;

#define TOKEN_ASSIGN_PRIMARY 0x0001
#define TOKEN_DUPLICATE 0x0002
#define TOKEN_IMPERSONATE 0x0004
#define TOKEN_QUERY 0x0008
#define TOKEN_QUERY_SOURCE 0x0010
// Needed on the handle for AdjustTokenPrivileges; add TOKEN_QUERY when the previous state is
// wanted.
#define TOKEN_ADJUST_PRIVILEGES 0x0020
#define TOKEN_ADJUST_GROUPS 0x0040
#define TOKEN_ADJUST_DEFAULT 0x0080
#define TOKEN_ADJUST_SESSIONID 0x0100
// The nine rights above make up 0x1FF; 0xF0000 adds the standard rights.
#define TOKEN_ALL_ACCESS 0x000F01FF
#define TOKEN_READ 0x00020008
#define TOKEN_WRITE 0x000200E0

#define SE_PRIVILEGE_ENABLED_BY_DEFAULT 0x00000001L
// Goes in Attributes to switch a privilege on; 0 there switches it off but leaves it in the token,
// unlike SE_PRIVILEGE_REMOVED.
#define SE_PRIVILEGE_ENABLED 0x00000002L
#define SE_PRIVILEGE_REMOVED 0x00000004L
#define SE_PRIVILEGE_USED_FOR_ACCESS 0x80000000L

#define SE_GROUP_MANDATORY 0x00000001L
#define SE_GROUP_ENABLED_BY_DEFAULT 0x00000002L
#define SE_GROUP_ENABLED 0x00000004L
#define SE_GROUP_OWNER 0x00000008L
#define SE_GROUP_USE_FOR_DENY_ONLY 0x00000010L
#define SE_GROUP_INTEGRITY 0x00000020L
#define SE_GROUP_INTEGRITY_ENABLED 0x00000040L
// Two bits wide, so test (Attributes & SE_GROUP_LOGON_ID) == SE_GROUP_LOGON_ID.
#define SE_GROUP_LOGON_ID 0xC0000000L

#define SE_SHUTDOWN_NAME u"SeShutdownPrivilege"
#define SE_REMOTE_SHUTDOWN_NAME u"SeRemoteShutdownPrivilege"
#define SE_DEBUG_NAME u"SeDebugPrivilege"
#define SE_BACKUP_NAME u"SeBackupPrivilege"
#define SE_RESTORE_NAME u"SeRestorePrivilege"
#define SE_SECURITY_NAME u"SeSecurityPrivilege"
#define SE_TAKE_OWNERSHIP_NAME u"SeTakeOwnershipPrivilege"
#define SE_CHANGE_NOTIFY_NAME u"SeChangeNotifyPrivilege"
#define SE_SYSTEMTIME_NAME u"SeSystemtimePrivilege"
#define SE_INCREASE_QUOTA_NAME u"SeIncreaseQuotaPrivilege"

// The outer braces are for the structure and the inner ones for its Value array, so these macros
// work as initializers and not as call arguments.
#define SECURITY_NULL_SID_AUTHORITY \
    {                               \
        {                           \
            0, 0, 0, 0, 0, 0        \
        }                           \
    }
#define SECURITY_WORLD_SID_AUTHORITY \
    {                                \
        {                            \
            0, 0, 0, 0, 0, 1         \
        }                            \
    }
#define SECURITY_LOCAL_SID_AUTHORITY \
    {                                \
        {                            \
            0, 0, 0, 0, 0, 2         \
        }                            \
    }
#define SECURITY_CREATOR_SID_AUTHORITY \
    {                                  \
        {                              \
            0, 0, 0, 0, 0, 3           \
        }                              \
    }
#define SECURITY_NT_AUTHORITY \
    {                         \
        {                     \
            0, 0, 0, 0, 0, 5  \
        }                     \
    }
#define SECURITY_WORLD_RID 0x00000000L
#define SECURITY_INTERACTIVE_RID 0x00000004L
#define SECURITY_AUTHENTICATED_USER_RID 0x0000000BL
#define SECURITY_LOCAL_SYSTEM_RID 0x00000012L
#define SECURITY_BUILTIN_DOMAIN_RID 0x00000020L
// The administrators group is S-1-5-32-544: SECURITY_NT_AUTHORITY, then
// SECURITY_BUILTIN_DOMAIN_RID (0x20 = 32) and this id (0x220 = 544), with a sub-authority count of
// 2.
#define DOMAIN_ALIAS_RID_ADMINS 0x00000220L
#define DOMAIN_ALIAS_RID_USERS 0x00000221L
#define DOMAIN_ALIAS_RID_GUESTS 0x00000222L
#define DOMAIN_ALIAS_RID_POWER_USERS 0x00000223L
// The 8 fixed bytes plus 15 sub-authorities of 4 bytes: 8 + 60 = 68.
#define SECURITY_MAX_SID_SIZE 68

#define SECURITY_DESCRIPTOR_REVISION 1
#define SE_OWNER_DEFAULTED 0x0001
#define SE_GROUP_DEFAULTED 0x0002
#define SE_DACL_PRESENT 0x0004
#define SE_DACL_DEFAULTED 0x0008
#define SE_SACL_PRESENT 0x0010
#define SE_SACL_DEFAULTED 0x0020
#define SE_DACL_AUTO_INHERIT_REQ 0x0100
#define SE_SACL_AUTO_INHERIT_REQ 0x0200
#define SE_DACL_AUTO_INHERITED 0x0400
#define SE_SACL_AUTO_INHERITED 0x0800
#define SE_DACL_PROTECTED 0x1000
#define SE_SACL_PROTECTED 0x2000
#define SE_SELF_RELATIVE 0x8000

// These select parts of a descriptor and are not the control bits above: the SACL is 0x8 here, but
// SE_SACL_PRESENT is 0x10.
#define OWNER_SECURITY_INFORMATION 0x00000001L
#define GROUP_SECURITY_INFORMATION 0x00000002L
#define DACL_SECURITY_INFORMATION 0x00000004L
#define SACL_SECURITY_INFORMATION 0x00000008L
#define PROTECTED_DACL_SECURITY_INFORMATION 0x80000000L
#define PROTECTED_SACL_SECURITY_INFORMATION 0x40000000L
#define UNPROTECTED_DACL_SECURITY_INFORMATION 0x20000000L
#define UNPROTECTED_SACL_SECURITY_INFORMATION 0x10000000L

typedef struct _ACL
{
    // Only the 8-byte header is declared; the entries follow it in memory, and AclSize counts
    // header and entries together.
    BYTE AclRevision;
    BYTE Sbz1;
    WORD AclSize;
    WORD AceCount;
    WORD Sbz2;
} ACL, *PACL;

// Tokens. A thread never impersonates here, so OpenThreadToken fails with ERROR_NO_TOKEN.
BOOL WINAPI OpenProcessToken(HANDLE ProcessHandle, DWORD DesiredAccess, PHANDLE TokenHandle);
// Code that asks for the thread's token first has to go on to OpenProcessToken after that error.
BOOL WINAPI OpenThreadToken(HANDLE ThreadHandle, DWORD DesiredAccess, BOOL OpenAsSelf, PHANDLE TokenHandle);
BOOL WINAPI GetTokenInformation(HANDLE TokenHandle, TOKEN_INFORMATION_CLASS TokenInformationClass,
                                LPVOID TokenInformation, DWORD TokenInformationLength, PDWORD ReturnLength);
BOOL WINAPI LookupPrivilegeValueW(LPCWSTR lpSystemName, LPCWSTR lpName, PLUID lpLuid);
// Last error 0 when every privilege was set, ERROR_NOT_ALL_ASSIGNED when the token lacks one.
BOOL WINAPI AdjustTokenPrivileges(HANDLE TokenHandle, BOOL DisableAllPrivileges, PTOKEN_PRIVILEGES NewState,
                                  DWORD BufferLength, PTOKEN_PRIVILEGES PreviousState, PDWORD ReturnLength);
// The return value tells whether the check ran, and *IsMember holds the answer; read it only after
// success.
BOOL WINAPI CheckTokenMembership(HANDLE TokenHandle, PSID SidToCheck, PBOOL IsMember);

// SIDs.
BOOL WINAPI AllocateAndInitializeSid(PSID_IDENTIFIER_AUTHORITY pIdentifierAuthority, BYTE nSubAuthorityCount,
                                     DWORD nSubAuthority0, DWORD nSubAuthority1, DWORD nSubAuthority2,
                                     DWORD nSubAuthority3, DWORD nSubAuthority4, DWORD nSubAuthority5,
                                     DWORD nSubAuthority6, DWORD nSubAuthority7, PSID* pSid);
// Pairs with AllocateAndInitializeSid; a SID from ConvertStringSidToSidW is released with
// LocalFree instead.
PVOID WINAPI FreeSid(PSID pSid);
BOOL WINAPI EqualSid(PSID pSid1, PSID pSid2);
BOOL WINAPI IsValidSid(PSID pSid);
// Reads the count stored in the SID, so the SID must be valid; IsValidSid comes first when that is
// in doubt.
DWORD WINAPI GetLengthSid(PSID pSid);

// Security descriptors as ConvertStringSecurityDescriptorToSecurityDescriptorW builds them.
BOOL WINAPI GetSecurityDescriptorControl(PSECURITY_DESCRIPTOR pSecurityDescriptor,
                                         PSECURITY_DESCRIPTOR_CONTROL pControl, LPDWORD lpdwRevision);
// Look at *lpbDaclPresent before *pDacl. A DACL that is present but null lets everyone in, whereas
// an empty one admits nobody. The pointer leads into the descriptor, so it is not freed separately
// and lasts only as long as the descriptor.
BOOL WINAPI GetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR pSecurityDescriptor, LPBOOL lpbDaclPresent,
                                      PACL* pDacl, LPBOOL lpbDaclDefaulted);
BOOL WINAPI GetSecurityDescriptorSacl(PSECURITY_DESCRIPTOR pSecurityDescriptor, LPBOOL lpbSaclPresent,
                                      PACL* pSacl, LPBOOL lpbSaclDefaulted);
// The owner, too, is a pointer into the descriptor and must not go to FreeSid.
BOOL WINAPI GetSecurityDescriptorOwner(PSECURITY_DESCRIPTOR pSecurityDescriptor, PSID* pOwner,
                                       LPBOOL lpbOwnerDefaulted);
BOOL WINAPI GetSecurityDescriptorGroup(PSECURITY_DESCRIPTOR pSecurityDescriptor, PSID* pGroup,
                                       LPBOOL lpbGroupDefaulted);
BOOL WINAPI IsValidSecurityDescriptor(PSECURITY_DESCRIPTOR pSecurityDescriptor);
