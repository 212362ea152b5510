#pragma once
// A stand-in for the Graphon run-time: loads qthost by name, implements the callback interface
// and records what qthost tells it.
#include <QString>

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

#include "QtHostInterfaces.h"

namespace qthosttest
{

// The library as the run-time binds it: loaded once, never unloaded (it owns a Qt thread).
struct QtHostLibrary
{
    GetQtHostProc getQtHost = nullptr;
    SwitchingThreadsProc switchingThreads = nullptr;

    static const QtHostLibrary& Get();
};

struct ShownEvent
{
    enum Kind
    {
        WindowShown,
        DialogShown,
        Hidden
    } kind;
    HWND window;
    BOOL dialogType;
};

class TestHostCallback final : public IQtHostCallback
{
public:
    STDMETHOD(QueryInterface)(REFIID iid, void** object) override;
    STDMETHOD_(ULONG, AddRef)() override { return ++m_refs; }
    STDMETHOD_(ULONG, Release)() override { return --m_refs; }

    STDMETHOD_(void, OnWindowShown)(HWND window) override;
    STDMETHOD_(void, OnDialogShown)(HWND window) override;
    STDMETHOD_(void, OnWindowHidden)(BOOL dialogType) override;
    STDMETHOD_(void, OnWorkPosted)() override;
    STDMETHOD(UseCallingThreadForQt)(DWORD* useCallingThread) override;
    STDMETHOD(GetLanguage)(QString* language) override;
    STDMETHOD(GetResourceFolder)(QString* folder) override;

    // What the host answers.
    DWORD useCallingThread = 0;
    QString language = QStringLiteral("English");
    HRESULT languageResult = S_OK;
    QString resourceFolder;
    HRESULT resourceFolderResult = S_OK;
    std::function<void()> workPostedAction;

    // What the host was told.
    std::vector<ShownEvent> Events() const;
    void ClearEvents();
    int WorkPosted() const { return m_workPosted.load(); }
    ULONG References() const { return m_refs.load(); }

private:
    void Record(const ShownEvent& event);

    std::atomic<ULONG> m_refs{1};
    std::atomic<int> m_workPosted{0};
    mutable std::mutex m_mutex;
    std::vector<ShownEvent> m_events;
};

// A host object that offers no callback interface.
class BareHostObject final : public IUnknown
{
public:
    STDMETHOD(QueryInterface)(REFIID iid, void** object) override;
    STDMETHOD_(ULONG, AddRef)() override { return ++m_refs; }
    STDMETHOD_(ULONG, Release)() override { return --m_refs; }

private:
    std::atomic<ULONG> m_refs{1};
};

// Thread ids as qthost sees them.
DWORD ThreadId();

}  // namespace qthosttest
