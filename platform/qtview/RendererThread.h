#pragma once
// The renderer's thread: it creates the process's Qt application, runs Qt's event loop, and runs
// the work other threads hand it in the order they handed it. Nothing else of the renderer runs Qt
// code.
#include <functional>

namespace zt::qtview
{

// Starts the thread and waits until its application exists; `started` runs on it first. False
// when the thread runs already, or when the process has a Qt application of someone else's.
bool StartRendererThread(std::function<void()> started, std::function<void()> stopping);
bool RendererThreadRuns();
bool OnRendererThread();
// Hands `work` to the thread; false (and nothing runs) once it has stopped.
bool PostToRendererThread(std::function<void()> work);
// Runs `work` there and waits for it (on the thread itself: at once).
bool RunOnRendererThread(std::function<void()> work);
// Ends the event loop; `stopping` runs on the thread before its application goes. At the
// process's exit (`atExit`) the application and its widgets are left as they are, since Qt's own
// statics may already be going. The thread is not started again.
void StopRendererThread(bool atExit = false);

}  // namespace zt::qtview
