#pragma once
// Keeps AutoPlay from popping up while the installer asks for or reads installation media: a
// worker thread holds an object of the outside suppression server and begins and ends the
// suppression as nested users ask, counted across them. Every operation may be called from any
// thread.
#include "toolbox/WinApi.h"

#include <guiddef.h>

namespace TavoToolbox
{

// States of the AutoPlay thread.
enum VistaAutoPlayThreadState : LONG
{
    VistaAutoPlayThreadState_NotStarted = 0,
    VistaAutoPlayThreadState_Running = 1,
    VistaAutoPlayThreadState_Error = 3,
};

// The outside server, by class id and interface id.
extern const CLSID CLSID_AutoPlaySuppressor;
extern const IID IID_IAutoPlaySuppressor;

class TavoAutoPlay
{
public:
    // Thread messages.
    enum : UINT
    {
        MessageBegin = WM_USER,
        MessageEnd = WM_USER + 1,
        MessageStop = WM_USER + 2,
    };

    // Starts the thread when needed, then begins one suppression.
    static void BeginSuppression();
    // Ends one suppression; nothing without an instance or a running thread, and never below 0.
    static void EndSuppression();
    // Stops the thread and deletes the instance.
    static void Shutdown();

    // The instance's state and count (0 and 0 without one).
    static LONG GetState();
    static LONG GetBeginCount();

private:
    TavoAutoPlay() = default;
    void CreateAutoPlayThread();
    static DWORD WINAPI ThreadMain(LPVOID parameter);

    HANDLE m_thread = nullptr;
    DWORD m_threadId = 0;
    HANDLE m_readyEvent = nullptr;
    LONG m_state = VistaAutoPlayThreadState_NotStarted;
    LONG m_beginCount = 0;
};

}  // namespace TavoToolbox

using TavoToolbox::TavoAutoPlay;
