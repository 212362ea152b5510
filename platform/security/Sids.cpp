// SIDs: allocation, comparison and their text forms.
#include "security/Sids.h"

#include <cstdlib>
#include <cstring>

#include "errhandlingapi.h"
#include "kernel/Utf.h"
#include "sddl.h"
#include "securitybaseapi.h"
#include "winbase.h"
#include "winerror.h"

namespace winplatform
{

namespace
{

// Pairs one SDDL alias with what MakeSid needs: the lowest authority byte and the sub-authorities.
// The BA row, authority 5 with {32, 544}, stands for S-1-5-32-544.
struct Alias
{
    const char16_t* name;
    BYTE authority;
    // An initializer_list does not own its numbers. Those of kAliases live as long as the table
    // because they are written in its own initializer; a row assigned later from a temporary list
    // would dangle.
    std::initializer_list<DWORD> rids;
};

const Alias kAliases[] = {
    {u"WD", 1, {0}},       {u"CO", 3, {0}},       {u"CG", 3, {1}},       {u"NU", 5, {2}},
    {u"IU", 5, {4}},       {u"SU", 5, {6}},       {u"AN", 5, {7}},       {u"AU", 5, {11}},
    {u"SY", 5, {18}},      {u"LS", 5, {19}},      {u"NS", 5, {20}},      {u"BA", 5, {32, 544}},
    {u"BU", 5, {32, 545}}, {u"BG", 5, {32, 546}}, {u"PU", 5, {32, 547}}, {u"BO", 5, {32, 551}},
    {u"RD", 5, {32, 555}},
};

}  // namespace

// The layout is a revision byte, a count byte, six authority bytes and four bytes per
// sub-authority. The vector starts zeroed, so bytes 2 to 6 need no write, and the BYTE parameter
// limits authorities to 255. The count is not checked here: callers must stay within the 15 that
// IsValidSid accepts.
std::vector<BYTE> MakeSid(BYTE authority, std::initializer_list<DWORD> subAuthorities)
{
    std::vector<BYTE> sid(8 + 4 * subAuthorities.size());
    sid[0] = 1;
    sid[1] = static_cast<BYTE>(subAuthorities.size());
    // The authority is big-endian, so a small value belongs in the last of its six bytes.
    sid[7] = authority;
    size_t at = 8;
    for (DWORD rid : subAuthorities)
    {
        std::memcpy(&sid[at], &rid, 4);
        at += 4;
    }
    return sid;
}

std::vector<BYTE> UserSid()
{
    // A stable local account: the machine's domain part is fixed, the RID that of a first user.
    return MakeSid(5, {21, 1004336348, 1177238915, 682003330, 1001});
}

// Aliases are tried first and must match exactly, so "ba" is refused. Otherwise the numbers are
// collected into parts: "S-1-5-32-544" gives {1, 5, 32, 544}, hence a count of 2 and 16 bytes.
std::vector<BYTE> SidFromText(std::u16string_view text)
{
    for (const Alias& a : kAliases)
    {
        if (text == a.name)
        {
            return MakeSid(a.authority, a.rids);
        }
    }
    if (text.size() < 4 || (text[0] != u'S' && text[0] != u's') || text[1] != u'-')
    {
        return {};
    }
    std::vector<uint64_t> parts;
    uint64_t value = 0;
    bool digits = false;
    // Runs one step past the end so that the last number is closed by the same branch as one
    // followed by a dash.
    for (size_t i = 2; i <= text.size(); ++i)
    {
        if (i == text.size() || text[i] == u'-')
        {
            // Refuses an empty number, as in "S-1--5" or a trailing dash.
            if (!digits)
            {
                return {};
            }
            parts.push_back(value);
            value = 0;
            digits = false;
        }
        else if (text[i] >= u'0' && text[i] <= u'9')
        {
            value = value * 10 + static_cast<uint64_t>(text[i] - u'0');
            digits = true;
            // 48 bits is the width of the authority. Testing after each digit also keeps the
            // 64-bit value from wrapping.
            if (value > 0xFFFFFFFFFFFFull)
            {
                return {};
            }
        }
        else
        {
            return {};
        }
    }
    // Revision 1, an authority, and one to fifteen sub-authorities.
    if (parts.size() < 3 || parts.size() > 17 || parts[0] != 1)
    {
        return {};
    }
    std::vector<BYTE> sid(8 + 4 * (parts.size() - 2));
    sid[0] = 1;
    sid[1] = static_cast<BYTE>(parts.size() - 2);
    for (int b = 0; b < 6; ++b)
    {
        // Writes the highest byte first: authority 5 becomes 0, 0, 0, 0, 0, 5.
        sid[2 + b] = static_cast<BYTE>(parts[1] >> (8 * (5 - b)));
    }
    for (size_t i = 2; i < parts.size(); ++i)
    {
        // Sub-authorities have only 32 bits, a tighter limit than the one applied while parsing.
        if (parts[i] > 0xFFFFFFFFull)
        {
            return {};
        }
        const DWORD rid = static_cast<DWORD>(parts[i]);
        std::memcpy(&sid[8 + 4 * (i - 2)], &rid, 4);
    }
    return sid;
}

// Reads as many sub-authorities as the count byte says, so the caller must pass a valid SID;
// ConvertSidToStringSidW checks that first. The result is numeric even for a SID that has an
// alias.
std::u16string SidToText(const BYTE* sid)
{
    uint64_t authority = 0;
    for (int b = 0; b < 6; ++b)
    {
        authority = (authority << 8) | sid[2 + b];
    }
    std::string text = "S-" + std::to_string(sid[0]) + "-" + std::to_string(authority);
    for (BYTE i = 0; i < sid[1]; ++i)
    {
        DWORD rid;
        std::memcpy(&rid, sid + 8 + 4 * i, 4);
        text += "-" + std::to_string(rid);
    }
    return FromUtf8(text);
}

}  // namespace winplatform

using namespace winplatform;

BOOL WINAPI AllocateAndInitializeSid(PSID_IDENTIFIER_AUTHORITY pIdentifierAuthority, BYTE nSubAuthorityCount,
                                     DWORD nSubAuthority0, DWORD nSubAuthority1, DWORD nSubAuthority2,
                                     DWORD nSubAuthority3, DWORD nSubAuthority4, DWORD nSubAuthority5,
                                     DWORD nSubAuthority6, DWORD nSubAuthority7, PSID* pSid)
{
    // Eight is the number of sub-authority parameters, not the limit of a SID, which is 15.
    if (!pIdentifierAuthority || !pSid || nSubAuthorityCount == 0 || nSubAuthorityCount > 8)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const DWORD rids[8] = {nSubAuthority0, nSubAuthority1, nSubAuthority2, nSubAuthority3,
                           nSubAuthority4, nSubAuthority5, nSubAuthority6, nSubAuthority7};
    // Comes from malloc, so it must be released with FreeSid, unlike the LocalAlloc blocks of the
    // Convert functions.
    auto* sid = static_cast<BYTE*>(std::malloc(8 + 4 * nSubAuthorityCount));
    if (!sid)
    {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    sid[0] = 1;
    sid[1] = nSubAuthorityCount;
    std::memcpy(sid + 2, pIdentifierAuthority->Value, 6);
    std::memcpy(sid + 8, rids, 4 * nSubAuthorityCount);
    *pSid = sid;
    return TRUE;
}

PVOID WINAPI FreeSid(PSID pSid)
{
    std::free(pSid);
    return nullptr;
}

// Looks at the two header bytes only; it cannot tell whether the buffer really holds the
// sub-authorities they announce.
BOOL WINAPI IsValidSid(PSID pSid)
{
    const auto* sid = static_cast<const BYTE*>(pSid);
    return sid && sid[0] == 1 && sid[1] <= 15;
}

DWORD WINAPI GetLengthSid(PSID pSid)
{
    return IsValidSid(pSid) ? 8u + 4u * static_cast<const BYTE*>(pSid)[1] : 0u;
}

BOOL WINAPI EqualSid(PSID pSid1, PSID pSid2)
{
    if (!IsValidSid(pSid1) || !IsValidSid(pSid2))
    {
        SetLastError(ERROR_INVALID_SID);
        return FALSE;
    }
    // FALSE has two meanings, so the last error is reset: ERROR_SUCCESS means the SIDs are valid
    // but differ, ERROR_INVALID_SID that one could not be compared.
    SetLastError(ERROR_SUCCESS);
    const DWORD n = GetLengthSid(pSid1);
    return n == GetLengthSid(pSid2) && std::memcmp(pSid1, pSid2, n) == 0;
}

BOOL WINAPI ConvertStringSidToSidW(LPCWSTR StringSid, PSID* Sid)
{
    if (!StringSid || !Sid)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::vector<BYTE> sid = SidFromText(StringSid);
    if (sid.empty())
    {
        SetLastError(ERROR_INVALID_SID);
        return FALSE;
    }
    void* block = LocalAlloc(0, sid.size());
    if (!block)
    {
        return FALSE;
    }
    std::memcpy(block, sid.data(), sid.size());
    *Sid = block;
    return TRUE;
}

BOOL WINAPI ConvertSidToStringSidW(PSID Sid, LPWSTR* StringSid)
{
    if (!IsValidSid(Sid) || !StringSid)
    {
        SetLastError(ERROR_INVALID_SID);
        return FALSE;
    }
    const std::u16string text = SidToText(static_cast<const BYTE*>(Sid));
    // The extra WCHAR is the terminator: "S-1-1-0" has 7 characters and takes 16 bytes.
    auto* block = static_cast<LPWSTR>(LocalAlloc(0, (text.size() + 1) * sizeof(WCHAR)));
    if (!block)
    {
        return FALSE;
    }
    std::memcpy(block, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
    *StringSid = block;
    return TRUE;
}
