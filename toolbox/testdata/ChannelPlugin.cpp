// A module that carries its own copy of the toolbox, for the test that both modules share one log.
#include "toolbox/DebugLog.h"
#include "toolbox/TavoOutput.h"

extern "C" __attribute__((visibility("default"))) void ToolboxPluginLog(const WCHAR* text)
{
    TavoToolbox::AddToDebugLog(u"plugin: %s", text);
}

extern "C" __attribute__((visibility("default"))) void* ToolboxPluginChannel()
{
    return TavoToolbox::TavoOutput::GetOutputData();
}

extern "C" __attribute__((visibility("default"))) bool ToolboxPluginHasTexts()
{
    return TavoToolbox::CheckToolboxResources();
}

extern "C" __attribute__((visibility("default"))) void ToolboxPluginOpenLog(const WCHAR* path)
{
    TavoToolbox::SetDebugLogFile(path, false);
    TavoToolbox::SetDebugLogOpen(true);
}
