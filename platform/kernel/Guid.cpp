// GUIDs: random (version 4) from the system's random source, and their two string forms.
#include <sys/random.h>

#include <cerrno>

#include <cstdlib>
#include <cstring>

#include "guidapi.h"
#include "rpc.h"
#include "windows.h"

namespace
{

// Fills the target completely or returns false. getrandom may deliver fewer bytes than asked, so
// the loop adds up what arrived and asks again for the remainder.
bool RandomBytes(void* target, size_t size)
{
    auto* bytes = static_cast<unsigned char*>(target);
    size_t done = 0;
    while (done < size)
    {
        const ssize_t n = getrandom(bytes + done, size - done, 0);
        if (n < 0)
        {
            // A signal can interrupt the call before any byte is delivered; that is retried, while
            // any other error ends the fill.
            if (errno == EINTR)
            {
                continue;
            }
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// Writes random bytes straight into the caller's GUID and then overwrites the version and variant
// bits. When it returns false the GUID's contents must not be used.
bool NewGuid(GUID& guid)
{
    if (!RandomBytes(&guid, sizeof guid))
    {
        return false;
    }
    // The top four bits of Data3 hold the version: 0xABCD becomes 0x4BCD.
    guid.Data3 = static_cast<WORD>((guid.Data3 & 0x0FFF) | 0x4000);
    // The top two bits of this byte hold the variant, binary 10: 0xFF becomes 0xBF, so the first
    // digit of the fourth group is 8, 9, A or B.
    guid.Data4[0] = static_cast<BYTE>((guid.Data4[0] & 0x3F) | 0x80);
    return true;
}

// "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX" (36 characters) in the given case.
template <class C>
void Format(const GUID& g, C* out, bool upper)
{
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    size_t n = 0;
    // Appends exactly `count` digits, highest first and with leading zeros kept: value 0x1D with
    // count 4 gives 001D. It advances `n`, so the calls must run in the order of the text. No
    // terminator is written; callers add their own.
    auto hex = [&](uint64_t value, int count)
    {
        for (int i = count - 1; i >= 0; --i)
        {
            out[n++] = static_cast<C>(digits[(value >> (i * 4)) & 0xF]);
        }
    };
    hex(g.Data1, 8);
    out[n++] = C('-');
    hex(g.Data2, 4);
    out[n++] = C('-');
    hex(g.Data3, 4);
    out[n++] = C('-');
    // Data4 is a byte array, so it is printed byte by byte in memory order, two bytes before the
    // last dash and six after it.
    hex(g.Data4[0], 2);
    hex(g.Data4[1], 2);
    out[n++] = C('-');
    for (int i = 2; i < 8; ++i)
    {
        hex(g.Data4[i], 2);
    }
}

// Parses exactly the 36-character form at `text`; nothing may follow unless `braced` said so.
template <class C>
bool Parse(const C* text, GUID& out)
{
    // Digits per group, 32 in all, which is the size of `nibbles`; with the four dashes that makes
    // 36 characters.
    static constexpr int kGroups[] = {8, 4, 4, 4, 12};
    uint8_t nibbles[32];
    size_t n = 0;
    size_t pos = 0;
    for (int g = 0; g < 5; ++g)
    {
        if (g > 0)
        {
            // A terminator is neither a dash nor a hex digit, so a short string fails here or in
            // the digit test before anything past its end is read.
            if (text[pos] != C('-'))
            {
                return false;
            }
            ++pos;
        }
        for (int i = 0; i < kGroups[g]; ++i, ++pos)
        {
            const C c = text[pos];
            int v;
            if (c >= C('0') && c <= C('9'))
            {
                v = c - C('0');
            }
            else if (c >= C('a') && c <= C('f'))
            {
                v = c - C('a') + 10;
            }
            else if (c >= C('A') && c <= C('F'))
            {
                v = c - C('A') + 10;
            }
            else
            {
                return false;
            }
            nibbles[n++] = static_cast<uint8_t>(v);
        }
    }
    // Joins `count` digits from index `first`, the earliest being the most significant: 1, 0, 6, 7
    // give 0x1067.
    auto value = [&](size_t first, size_t count)
    {
        uint64_t v = 0;
        for (size_t i = 0; i < count; ++i)
        {
            v = (v << 4) | nibbles[first + i];
        }
        return v;
    };
    out.Data1 = static_cast<DWORD>(value(0, 8));
    out.Data2 = static_cast<WORD>(value(8, 4));
    out.Data3 = static_cast<WORD>(value(12, 4));
    for (size_t i = 0; i < 8; ++i)
    {
        // The dashes are already gone from `nibbles`, so byte i starts at digit 16 + 2i; byte 2,
        // the first of the last group, comes from digits 20 and 21.
        out.Data4[i] = static_cast<BYTE>(value(16 + i * 2, 2));
    }
    return true;
}

// Accepts exactly 38 characters and a terminator. The result goes through a local, so `out` keeps
// its old value on failure.
template <class C>
bool ParseBraced(const C* text, GUID& out)
{
    GUID parsed;
    // The order matters: indexes 37 and 38 are read only once Parse has found 36 valid characters
    // after the opening brace.
    if (text[0] != C('{') || !Parse(text + 1, parsed) || text[37] != C('}') || text[38] != 0)
    {
        return false;
    }
    out = parsed;
    return true;
}

// The form without braces: the terminator must stand at index 36, and `out` changes only on
// success.
template <class C>
bool ParsePlain(const C* text, GUID& out)
{
    GUID parsed;
    if (!Parse(text, parsed) || text[36] != 0)
    {
        return false;
    }
    out = parsed;
    return true;
}

}  // namespace

HRESULT WINAPI CoCreateGuid(GUID* pguid)
{
    if (!pguid)
    {
        return E_INVALIDARG;
    }
    return NewGuid(*pguid) ? S_OK : HRESULT_FROM_WIN32(ERROR_GEN_FAILURE);
}

// Shares its generator with CoCreateGuid and differs only in the status codes it reports.
RPC_STATUS WINAPI UuidCreate(UUID* Uuid)
{
    if (!Uuid)
    {
        return ERROR_INVALID_PARAMETER;
    }
    return NewGuid(*Uuid) ? RPC_S_OK : RPC_S_UUID_NO_ADDRESS;
}

RPC_STATUS WINAPI UuidCreateNil(UUID* NilUuid)
{
    if (!NilUuid)
    {
        return ERROR_INVALID_PARAMETER;
    }
    *NilUuid = GUID_NULL;
    return RPC_S_OK;
}

// Needs room for 39 characters: two braces, 36 for the GUID and the terminator. With less it
// returns 0 and writes nothing; otherwise the returned 39 includes the terminator.
int WINAPI StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax)
{
    if (!lpsz || cchMax < 39)
    {
        return 0;
    }
    lpsz[0] = u'{';
    Format(rguid, lpsz + 1, true);
    lpsz[37] = u'}';
    lpsz[38] = 0;
    return 39;
}

HRESULT WINAPI CLSIDFromString(LPCOLESTR lpsz, LPCLSID pclsid)
{
    if (!pclsid)
    {
        return E_INVALIDARG;
    }
    // A null string is not an error here: it yields the nil GUID, unlike an empty string, which
    // fails to parse.
    if (!lpsz)
    {
        *pclsid = GUID_NULL;
        return S_OK;
    }
    // Program identifiers are not registered here, so anything but a braced GUID is refused.
    return ParseBraced(lpsz, *pclsid) ? S_OK : CO_E_CLASSSTRING;
}

// Same parsing as CLSIDFromString, but a malformed string is answered with E_INVALIDARG.
HRESULT WINAPI IIDFromString(LPCOLESTR lpsz, LPIID lpiid)
{
    if (!lpiid)
    {
        return E_INVALIDARG;
    }
    if (!lpsz)
    {
        *lpiid = GUID_NULL;
        return S_OK;
    }
    return ParseBraced(lpsz, *lpiid) ? S_OK : E_INVALIDARG;
}

// Allocates the lowercase form without braces; the caller owns it and releases it with
// RpcStringFreeW. A null Uuid is formatted as the nil GUID.
RPC_STATUS WINAPI UuidToStringW(const UUID* Uuid, RPC_WSTR* StringUuid)
{
    if (!StringUuid)
    {
        return ERROR_INVALID_PARAMETER;
    }
    auto* text = static_cast<char16_t*>(std::malloc(37 * sizeof(char16_t)));
    if (!text)
    {
        return RPC_S_OUT_OF_MEMORY;
    }
    Format(Uuid ? *Uuid : GUID_NULL, text, false);
    text[36] = 0;
    *StringUuid = reinterpret_cast<RPC_WSTR>(text);
    return RPC_S_OK;
}

RPC_STATUS WINAPI UuidToStringA(const UUID* Uuid, RPC_CSTR* StringUuid)
{
    if (!StringUuid)
    {
        return ERROR_INVALID_PARAMETER;
    }
    auto* text = static_cast<char*>(std::malloc(37));
    if (!text)
    {
        return RPC_S_OUT_OF_MEMORY;
    }
    Format(Uuid ? *Uuid : GUID_NULL, text, false);
    text[36] = 0;
    *StringUuid = reinterpret_cast<RPC_CSTR>(text);
    return RPC_S_OK;
}

// Takes only the form without braces, so output of StringFromGUID2 is refused while output of
// UuidToStringW reads back.
RPC_STATUS WINAPI UuidFromStringW(RPC_WSTR StringUuid, UUID* Uuid)
{
    if (!Uuid)
    {
        return ERROR_INVALID_PARAMETER;
    }
    if (!StringUuid)
    {
        *Uuid = GUID_NULL;
        return RPC_S_OK;
    }
    return ParsePlain(reinterpret_cast<const char16_t*>(StringUuid), *Uuid) ? RPC_S_OK
                                                                            : RPC_S_INVALID_STRING_UUID;
}

RPC_STATUS WINAPI UuidFromStringA(RPC_CSTR StringUuid, UUID* Uuid)
{
    if (!Uuid)
    {
        return ERROR_INVALID_PARAMETER;
    }
    if (!StringUuid)
    {
        *Uuid = GUID_NULL;
        return RPC_S_OK;
    }
    return ParsePlain(reinterpret_cast<const char*>(StringUuid), *Uuid) ? RPC_S_OK
                                                                        : RPC_S_INVALID_STRING_UUID;
}

// Releases a string from UuidToStringW and nulls the caller's pointer, so a second call with the
// same variable does nothing.
RPC_STATUS WINAPI RpcStringFreeW(RPC_WSTR* String)
{
    if (String)
    {
        std::free(*String);
        *String = nullptr;
    }
    return RPC_S_OK;
}

RPC_STATUS WINAPI RpcStringFreeA(RPC_CSTR* String)
{
    if (String)
    {
        std::free(*String);
        *String = nullptr;
    }
    return RPC_S_OK;
}
