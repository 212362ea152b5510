/*
 * Holds the one set of process-wide values and classifies a thread id against the two thread ids
 * kept there. The outcome is stored as the switching state, but only once both ids are set.
 */
#include "ProcessState.h"

#include <QtGlobal>

#include "ThreadIdentity.h"

namespace qthost
{

ProcessState& Process()
{
    static ProcessState state;
    return state;
}

DWORD RecordSwitchingThreads(DWORD threadId)
{
    const DWORD callingThreadId = CurrentThreadId();
    if (callingThreadId == 0)
    {
        return 0;
    }
    ProcessState& state = Process();
    const DWORD gLoaderUIThreadId = state.loaderUIThreadId.load();
    const DWORD gQtGUIThreadId = state.qtGUIThreadId.load();
    // Until both threads are known, the caller gets its own id back and the switching state stays
    // untouched.
    if (gLoaderUIThreadId == 0 || gQtGUIThreadId == 0)
    {
        return callingThreadId;
    }
    if (callingThreadId != gLoaderUIThreadId && callingThreadId != gQtGUIThreadId)
    {
        // Only the two known threads may switch; anyone else is a fault of the run-time.
        qt_assert("(callingThreadId == gLoaderUIThreadId) || (callingThreadId == gQtGUIThreadId)",
                  "source\\QtHost", 195);
    }
    DWORD switching = QTHOST_SWITCH_NONE;
    // If one thread plays both roles there is nothing to switch, so QTHOST_SWITCH_NONE is stored,
    // as for zero or an unknown id.
    if (threadId != 0 && gLoaderUIThreadId != gQtGUIThreadId)
    {
        if (threadId == gQtGUIThreadId)
        {
            switching = QTHOST_SWITCH_QT_GUI_THREAD;
        }
        else if (threadId == gLoaderUIThreadId)
        {
            switching = QTHOST_SWITCH_LOADER_UI_THREAD;
        }
    }
    state.switchingState.store(switching);
    return threadId;
}

}  // namespace qthost
