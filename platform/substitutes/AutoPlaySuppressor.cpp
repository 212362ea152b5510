/*
 * Implements a COM class that counts AutoPlay suppressions and logs them, without touching
 * AutoPlay itself. MakeSuppressor builds a Suppressor and hands out the interface asked for. Begin
 * and end calls then move two counts together: the object's own m_begins and the process-wide
 * g_depth, whose new value goes into the log. The last Release gives back whatever the object
 * still holds, so g_depth stays the sum over living objects.
 */
#include "substitutes/AutoPlaySuppressor.h"

#include <atomic>
#include <string>

#include "autoplaysuppressor.h"
#include "com/BuiltinClasses.h"
#include "machine/Machine.h"
#include "objbase.h"

namespace winplatform
{

namespace
{

const CLSID kClass = {0xCF42CB5F, 0xB750, 0x4E6D, {0xAD, 0xE6, 0xD2, 0x73, 0x76, 0xCF, 0x37, 0xDF}};
const IID kInterface = {0xD908E8B7, 0x137A, 0x4030, {0x96, 0xB2, 0x5D, 0x0C, 0x6A, 0x42, 0x53, 0xD4}};

std::atomic<LONG> g_depth{0};

void Record(const char* what, LONG depth)
{
    // Record is called from COM methods and from the final Release, so a logging exception must
    // not get out: there it would skip the delete.
    try
    {
        Machine::Current().AppendRecord("autoplay", std::string(what) + " " + std::to_string(depth));
    }
    catch (...)
    {
        // A record that cannot be written does not stop the suppression.
    }
}

class Suppressor final : public IAutoPlaySuppressor
{
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override
    {
        if (object == nullptr)
        {
            return E_POINTER;
        }
        if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, kInterface))
        {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        *object = static_cast<IAutoPlaySuppressor*>(this);
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_references; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const ULONG left = --m_references;
        if (left == 0)
        {
            // Suppressions of an object that goes end with it, as the server's would with its client.
            for (; m_begins > 0; --m_begins)
            {
                // With g_depth at 3 and two begins left here, this logs "end 2", then "end 1".
                Record("end", --g_depth);
            }
            delete this;
        }
        return left;
    }
    // Four methods the callers do not use.
    HRESULT STDMETHODCALLTYPE Reserved4() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Reserved5() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Reserved6() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Reserved7() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE BeginSuppression() override
    {
        ++m_begins;
        Record("begin", ++g_depth);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE EndSuppression() override
    {
        // An object can end only its own begins; a surplus call leaves other objects' share of
        // g_depth alone.
        if (m_begins == 0)
        {
            return S_FALSE;
        }
        --m_begins;
        Record("end", --g_depth);
        return S_OK;
    }

private:
    std::atomic<ULONG> m_references{1};
    LONG m_begins = 0;
};

HRESULT MakeSuppressor(IUnknown* outer, REFIID iid, void** object)
{
    if (outer != nullptr)
    {
        return CLASS_E_NOAGGREGATION;
    }
    auto* suppressor = new Suppressor();
    const HRESULT result = suppressor->QueryInterface(iid, object);
    // Drops the construction reference: after a successful query the count goes from 2 to 1, the
    // caller's; after a failed one it reaches 0 and the object is deleted.
    suppressor->Release();
    return result;
}

const BuiltinClassRegistration g_registration(kClass, &MakeSuppressor);

}  // namespace

void RegisterAutoPlaySuppressor()
{
    RegisterBuiltinClass(kClass, &MakeSuppressor);
}

LONG AutoPlaySuppressionDepth()
{
    return g_depth;
}

}  // namespace winplatform
