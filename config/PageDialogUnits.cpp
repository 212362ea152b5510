/*
 * Converts dialog units through one process-wide callback, loaded a single time per call so the
 * null test and the call agree.
 */
#include "config/PageDialogUnits.h"

#include <atomic>

namespace
{

std::atomic<DialogRectMapper> g_dialogRectMapper{nullptr};

}  // namespace

void SetDialogRectMapper(DialogRectMapper mapper)
{
    g_dialogRectMapper = mapper;
}

BOOL MapPageDialogRect(HWND dialog, RECT& rect)
{
    const DialogRectMapper mapper = g_dialogRectMapper;
    return mapper != nullptr ? mapper(dialog, rect) : MapDialogRect(dialog, &rect);
}
