// BSTRs: one block holding the byte length, the text and a terminator; the BSTR points at the text.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "objbase.h"
#include "oleauto.h"

namespace
{

// Allocate adds 7 bytes to this limit, 4 for the prefix and 3 for the terminator, and 0x7FFFFFF7
// still fits a 32-bit size.
constexpr UINT kMaxBytes = 0x7FFFFFF0u;

// Null data gives zeroed text of the asked length, and zero bytes give a valid empty string rather
// than null. Null is returned only when the size is over the limit or memory runs out.
BSTR Allocate(const void* data, UINT bytes)
{
    if (bytes > kMaxBytes)
    {
        return nullptr;
    }
    // Length prefix, text, and a two-byte terminator (one more byte for odd byte lengths).
    auto* block = static_cast<unsigned char*>(std::malloc(sizeof(DWORD) + bytes + sizeof(OLECHAR) + 1));
    if (!block)
    {
        return nullptr;
    }
    const DWORD length = bytes;
    std::memcpy(block, &length, sizeof length);
    unsigned char* text = block + sizeof(DWORD);
    if (data)
    {
        std::memcpy(text, data, bytes);
    }
    else
    {
        std::memset(text, 0, bytes);
    }
    // With 5 bytes of text, offsets 5, 6 and 7 are cleared, so the aligned character at offset 6
    // is a whole terminator even after an odd length.
    std::memset(text + bytes, 0, sizeof(OLECHAR) + 1);
    return reinterpret_cast<BSTR>(text);
}

unsigned char* BlockOf(BSTR bstr)
{
    return reinterpret_cast<unsigned char*>(bstr) - sizeof(DWORD);
}

}  // namespace

BSTR WINAPI SysAllocString(const OLECHAR* psz)
{
    if (!psz)
    {
        return nullptr;
    }
    return SysAllocStringLen(psz, static_cast<UINT>(std::char_traits<char16_t>::length(psz)));
}

BSTR WINAPI SysAllocStringLen(const OLECHAR* strIn, UINT ui)
{
    // Checked in characters before multiplying, because the 32-bit product could wrap: 0x80000001
    // characters would become 2 bytes.
    if (ui > kMaxBytes / sizeof(OLECHAR))
    {
        return nullptr;
    }
    return Allocate(strIn, ui * static_cast<UINT>(sizeof(OLECHAR)));
}

BSTR WINAPI SysAllocStringByteLen(LPCSTR psz, UINT len)
{
    return Allocate(psz, len);
}

INT WINAPI SysReAllocString(BSTR* pbstr, const OLECHAR* psz)
{
    if (!pbstr)
    {
        return FALSE;
    }
    const BSTR fresh = SysAllocString(psz);
    // A null psz rightly gives a null string and TRUE. Only a null result for real text is a
    // failure, and then the old string is left in place.
    if (psz && !fresh)
    {
        return FALSE;
    }
    SysFreeString(*pbstr);
    *pbstr = fresh;
    return TRUE;
}

INT WINAPI SysReAllocStringLen(BSTR* pbstr, const OLECHAR* psz, UINT len)
{
    if (!pbstr)
    {
        return FALSE;
    }
    // The source may lie inside the old string, so the new one is made first.
    const BSTR fresh = SysAllocStringLen(psz, len);
    // Unlike SysReAllocString, a null psz does not empty the string here: it yields len zeroed
    // characters.
    if (!fresh)
    {
        return FALSE;
    }
    SysFreeString(*pbstr);
    *pbstr = fresh;
    return TRUE;
}

void WINAPI SysFreeString(BSTR bstrString)
{
    if (bstrString)
    {
        std::free(BlockOf(bstrString));
    }
}

UINT WINAPI SysStringByteLen(BSTR bstr)
{
    if (!bstr)
    {
        return 0;
    }
    DWORD length = 0;
    std::memcpy(&length, BlockOf(bstr), sizeof length);
    return length;
}

UINT WINAPI SysStringLen(BSTR pbstr)
{
    // The division drops an odd last byte, so 5 bytes count as 2 characters.
    return SysStringByteLen(pbstr) / sizeof(OLECHAR);
}

void WINAPI VariantInit(VARIANTARG* pvarg)
{
    if (pvarg)
    {
        std::memset(pvarg, 0, sizeof *pvarg);
        pvarg->vt = VT_EMPTY;
    }
}

HRESULT WINAPI VariantClear(VARIANTARG* pvarg)
{
    if (!pvarg)
    {
        return E_INVALIDARG;
    }
    if (pvarg->vt == VT_BSTR)
    {
        SysFreeString(pvarg->bstrVal);
    }
    else if (pvarg->vt == VT_UNKNOWN && pvarg->punkVal)
    {
        pvarg->punkVal->Release();
    }
    // Back to VT_EMPTY, so clearing the same variant again releases nothing.
    VariantInit(pvarg);
    return S_OK;
}

HRESULT WINAPI VariantCopy(VARIANTARG* pvargDest, const VARIANTARG* pvargSrc)
{
    if (!pvargDest || !pvargSrc)
    {
        return E_INVALIDARG;
    }
    if (pvargDest == pvargSrc)
    {
        return S_OK;
    }
    VARIANT copy = *pvargSrc;
    if (pvargSrc->vt == VT_BSTR && pvargSrc->bstrVal)
    {
        // Copied by byte length, which keeps embedded zeros and odd lengths. The destination is
        // untouched until this has succeeded.
        copy.bstrVal = SysAllocStringByteLen(reinterpret_cast<LPCSTR>(pvargSrc->bstrVal),
                                             SysStringByteLen(pvargSrc->bstrVal));
        if (!copy.bstrVal)
        {
            return E_OUTOFMEMORY;
        }
    }
    else if (pvargSrc->vt == VT_UNKNOWN && pvargSrc->punkVal)
    {
        // Taken before the destination is cleared, as that may hold the last other reference to
        // the same object.
        pvargSrc->punkVal->AddRef();
    }
    VariantClear(pvargDest);
    *pvargDest = copy;
    return S_OK;
}
