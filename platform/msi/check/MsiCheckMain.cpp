// zt-msicheck FILE [patch]: reads a file through libmsi every way the layer's callers can
// (FileCheck.h), in a child of its own; exit 0 when it reads through, 1 when it is damaged, 3 when
// the check ran out of time. libmsi can crash on damaged files; the layer runs this first, in a
// process of its own, so that such a file costs an error code instead of the caller's process.
// zt-msicheck --serve: the same for each file the caller names over standard input, which is a
// socket (CheckService.h); the layer keeps one such helper per process.
#include <glib.h>

#include <cstring>

#include "msi/check/CheckService.h"

namespace
{

void Quiet(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        return 2;
    }
    // Only a real crash counts: the caller's G_DEBUG must not turn libmsi's warnings into aborts.
    g_log_set_always_fatal(G_LOG_LEVEL_ERROR);
    g_log_set_fatal_mask(nullptr, G_LOG_LEVEL_ERROR);
    g_log_set_default_handler(Quiet, nullptr);
    if (std::strcmp(argv[1], "--serve") == 0)
    {
        return winplatform::msi::ServeChecks(0);
    }
    const bool patch = argc > 2 && std::strcmp(argv[2], "patch") == 0;
    const char answer = winplatform::msi::CheckInChild(argv[1], patch, winplatform::msi::kCheckSeconds);
    return answer == winplatform::msi::kAnswerSafe ? 0 : answer == winplatform::msi::kAnswerDamaged ? 1 : 3;
}
