#pragma once
// Qt's messages while QtHost runs: fatal ones (and warnings made fatal by QT_FATAL_WARNINGS) are
// shown in a "Fatal Error" box on the Qt GUI thread before Qt ends the process; the rest go to the
// debugger output, which is standard error here.
namespace qthost
{

void InstallMessageHandler();
void RemoveMessageHandler();

}  // namespace qthost
