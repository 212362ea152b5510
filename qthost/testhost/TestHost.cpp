/*
 * Binds the two exports of the qthost library at run time and plays the run-time's side of the
 * callback interface. Questions from the host are answered from preset public fields, which have
 * no lock and so are to be set before the host asks. Window notices pass through Record, which
 * appends under a mutex, and Events returns a copy taken under the same mutex, so a test can read
 * while another thread reports.
 */
#include "TestHost.h"

#include <dlfcn.h>

#include <stdexcept>
#include <string>

#include "ThreadIdentity.h"

namespace qthosttest
{

const QtHostLibrary& QtHostLibrary::Get()
{
    static const QtHostLibrary library = []
    {
        // RTLD_NOW makes unresolved symbols fail here rather than at a later call. The handle is
        // not kept, since the library is never closed.
        void* const module = dlopen(QTHOST_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (!module)
        {
            throw std::runtime_error(std::string("cannot load qthost: ") + dlerror());
        }
        QtHostLibrary bound;
        bound.getQtHost = reinterpret_cast<GetQtHostProc>(dlsym(module, "GetQtHost"));
        bound.switchingThreads = reinterpret_cast<SwitchingThreadsProc>(dlsym(module, "SwitchingThreads"));
        return bound;
    }();
    return library;
}

STDMETHODIMP TestHostCallback::QueryInterface(REFIID iid, void** object)
{
    if (iid == IID_IUnknown || iid == IID_IQtHostCallback)
    {
        AddRef();
        *object = static_cast<IQtHostCallback*>(this);
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(void) TestHostCallback::OnWindowShown(HWND window)
{
    Record({ShownEvent::WindowShown, window, FALSE});
}

STDMETHODIMP_(void) TestHostCallback::OnDialogShown(HWND window)
{
    Record({ShownEvent::DialogShown, window, TRUE});
}

STDMETHODIMP_(void) TestHostCallback::OnWindowHidden(BOOL dialogType)
{
    Record({ShownEvent::Hidden, nullptr, dialogType});
}

STDMETHODIMP_(void) TestHostCallback::OnWorkPosted()
{
    // Counted before the action runs, so the action already sees its own call in WorkPosted().
    ++m_workPosted;
    if (workPostedAction)
    {
        workPostedAction();
    }
}

STDMETHODIMP TestHostCallback::UseCallingThreadForQt(DWORD* use)
{
    *use = useCallingThread;
    return S_OK;
}

STDMETHODIMP TestHostCallback::GetLanguage(QString* text)
{
    // On a preset failure the output stays untouched and only the code is returned.
    if (SUCCEEDED(languageResult))
    {
        *text = language;
    }
    return languageResult;
}

STDMETHODIMP TestHostCallback::GetResourceFolder(QString* folder)
{
    if (SUCCEEDED(resourceFolderResult))
    {
        *folder = resourceFolder;
    }
    return resourceFolderResult;
}

std::vector<ShownEvent> TestHostCallback::Events() const
{
    std::lock_guard lock(m_mutex);
    return m_events;
}

void TestHostCallback::ClearEvents()
{
    std::lock_guard lock(m_mutex);
    m_events.clear();
}

void TestHostCallback::Record(const ShownEvent& event)
{
    std::lock_guard lock(m_mutex);
    m_events.push_back(event);
}

STDMETHODIMP BareHostObject::QueryInterface(REFIID iid, void** object)
{
    if (iid == IID_IUnknown)
    {
        AddRef();
        *object = this;
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

DWORD ThreadId()
{
    return qthost::CurrentThreadId();
}

}  // namespace qthosttest
