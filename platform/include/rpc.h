#pragma once
// UUIDs as the RPC run time offers them: creation from the system's random source and the
// unbraced lower-case string form.
#include "guiddef.h"
#include "minwindef.h"

typedef LONG RPC_STATUS;
typedef unsigned short* RPC_WSTR;
typedef unsigned char* RPC_CSTR;

#define RPC_S_OK 0
#define RPC_S_OUT_OF_MEMORY 14L
#define RPC_S_INVALID_STRING_UUID 1705L
#define RPC_S_UUID_LOCAL_ONLY 1824L
#define RPC_S_UUID_NO_ADDRESS 1739L

RPC_STATUS WINAPI UuidCreate(UUID* Uuid);
RPC_STATUS WINAPI UuidCreateNil(UUID* NilUuid);
RPC_STATUS WINAPI UuidToStringW(const UUID* Uuid, RPC_WSTR* StringUuid);
RPC_STATUS WINAPI UuidFromStringW(RPC_WSTR StringUuid, UUID* Uuid);
RPC_STATUS WINAPI RpcStringFreeW(RPC_WSTR* String);
RPC_STATUS WINAPI UuidToStringA(const UUID* Uuid, RPC_CSTR* StringUuid);
RPC_STATUS WINAPI UuidFromStringA(RPC_CSTR StringUuid, UUID* Uuid);
RPC_STATUS WINAPI RpcStringFreeA(RPC_CSTR* String);
