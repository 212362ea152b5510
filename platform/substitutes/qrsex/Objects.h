#pragma once
// The engine's COM-style objects over the model.
#include <atomic>
#include <memory>
#include <string>

#include "Model.h"
#include "qrsex.h"

namespace qrsex
{

// Raises the code the failure list names for this operation ("operation:code", several separated
// by commas), so that callers' handling of each engine code can be shown. The list is QRSEX_FAIL
// as the module loads, read once; tests change it through SetFailures (the export
// qrsexSetFailures). Without a list an operation costs one load of a flag.
void FailurePoint(const char* operation);
void SetFailures(const char* list);

char16_t* CopyText(std::u16string_view text);
inline zt::qrs::QrsText MakeText(std::u16string_view text)
{
    return zt::qrs::QrsText(CopyText(text));
}

// Reference counting shared by every object; the last Release deletes it.
template <class Interface>
class Counted : public Interface
{
public:
    virtual ~Counted() = default;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override
    {
        if (!out)
        {
            return E_POINTER;
        }
        if (IsEqualIID(riid, IID_IUnknown))
        {
            *out = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        if (void* const other = Other(riid))
        {
            *out = other;
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_count; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const ULONG left = --m_count;
        if (left == 0)
        {
            delete this;
        }
        return left;
    }

protected:
    virtual void* Other(REFIID) { return nullptr; }

private:
    std::atomic<ULONG> m_count{1};
};

zt::qrs::IQrsValues* NewValues(Run run);
zt::qrs::IQrsInstList* NewInstList();

// A store; onClose(context) runs when its last reference goes.
zt::qrs::IQrsStore* NewStoreObject(std::shared_ptr<StoreData> data, void (*onClose)(void*), void* context);

}  // namespace qrsex
