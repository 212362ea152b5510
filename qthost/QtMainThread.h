#pragma once
// Makes the calling thread Qt's main thread. A Qt GUI thread inside a foreign process is rarely the
// first thread to touch Qt, and after a restart never is; yet Qt routes application-wide event
// filtering and its main-thread checks through the main thread, so the Qt GUI thread must be it.
namespace qthost
{

void MakeCurrentThreadQtMainThread();

}  // namespace qthost
