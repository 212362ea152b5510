#pragma once
// The result record handed across module boundaries. Its strings and lists come from the COM
// task allocator, so the module that clears a record can free what another module filled.
#include <cstdint>

#include "DLLString.h"

namespace zt::hvx
{

struct StatusDetail
{
    int32_t value;
    DLLWString* text;  // or null
};

struct StatusDetails
{
    StatusDetail* begin;
    StatusDetail* end;
};

// Zero-initialised in place by its users (Status status{}); no constructor.
struct Status
{
    int32_t code;  // 0 success, negative failure
    DLLWString* message;
    StatusDetails* details;

    void FreeMessage();
    void FreeDetails();
    void Clear();
    void SetCode(int32_t value);
    void SetFailed();
    // Fill helpers: allocate as FreeMessage and FreeDetails free.
    void SetMessage(const DLLWString& text);
    void AddDetail(int32_t value, const DLLWString* text);
    ~Status();
};

}  // namespace zt::hvx
