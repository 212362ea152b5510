#pragma once
// The AutoPlay suppression server's interface, {D908E8B7-137A-4030-96B2-5D0C6A4253D4}, as its
// callers use it: after IUnknown's three methods come four they do not call, then the begin and
// the end of a suppression. The layer's substitute implements exactly this interface.
#include "unknwn.h"

struct IAutoPlaySuppressor : public IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE Reserved4() = 0;
    virtual HRESULT STDMETHODCALLTYPE Reserved5() = 0;
    virtual HRESULT STDMETHODCALLTYPE Reserved6() = 0;
    virtual HRESULT STDMETHODCALLTYPE Reserved7() = 0;
    virtual HRESULT STDMETHODCALLTYPE BeginSuppression() = 0;
    virtual HRESULT STDMETHODCALLTYPE EndSuppression() = 0;

protected:
    ~IAutoPlaySuppressor() = default;
};
