#pragma once
// Exports by ordinal for ELF modules. ELF has only named symbols, so a module that Windows
// programs import by ordinal lists its ordinals in one exported table, which GetProcAddress reads:
//
//   DECLARE_ORDINAL_EXPORTS({1, "DummyExport"});
#include "minwindef.h"

struct ZT_ORDINAL_EXPORT
{
    WORD ordinal;
    const char* name;
};

// Export names an ELF symbol cannot carry (the linker reads the '@' of "_GetInterface@8" as a
// symbol version) map onto a plain symbol of the module, also read by GetProcAddress:
//
//   DECLARE_NAMED_EXPORTS({"_GetInterface@8", "GetInterface"});
struct ZT_NAMED_EXPORT
{
    const char* exportName;
    const char* symbol;
};

#define ZT_NAMED_EXPORTS_SYMBOL "zt_named_exports"
#define DECLARE_NAMED_EXPORTS(...)                    \
    extern "C" __attribute__((visibility("default"))) \
    const ZT_NAMED_EXPORT zt_named_exports[] = {__VA_ARGS__, {nullptr, nullptr}}

#define ZT_ORDINAL_EXPORTS_SYMBOL "zt_ordinal_exports"
#define DECLARE_ORDINAL_EXPORTS(...)                  \
    extern "C" __attribute__((visibility("default"))) \
    const ZT_ORDINAL_EXPORT zt_ordinal_exports[] = {__VA_ARGS__, {0, nullptr}}
