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

#define ZT_ORDINAL_EXPORTS_SYMBOL "zt_ordinal_exports"
#define DECLARE_ORDINAL_EXPORTS(...)                                                                   \
    extern "C" __attribute__((visibility("default"))) const ZT_ORDINAL_EXPORT zt_ordinal_exports[] = { \
        __VA_ARGS__, {0, nullptr}}
