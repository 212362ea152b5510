// ztsslinit: the maker's SSL set-up library. Init starts OpenSSL and hands out a non-zero token;
// Uninit takes it back. Tests make Init fail by setting ZTSSLINIT_FAIL=1, and follow the calls by
// naming a log file (a host path) in ZTSSLINIT_LOG: one line per call, "Init <token>" or
// "Uninit <token>", appended so that it outlives the library's unloading.
#include <openssl/ssl.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{

std::atomic<int32_t> g_nextToken{1};

void Log(const char* what, int32_t token)
{
    const char* const path = std::getenv("ZTSSLINIT_LOG");
    if (!path || !*path)
    {
        return;
    }
    if (FILE* const file = std::fopen(path, "a"))
    {
        std::fprintf(file, "%s %d\n", what, static_cast<int>(token));
        std::fclose(file);
    }
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int32_t ZTSSLINIT_Init()
{
    const char* const fail = std::getenv("ZTSSLINIT_FAIL");
    if ((fail && std::strcmp(fail, "1") == 0) || OPENSSL_init_ssl(0, nullptr) != 1)
    {
        Log("Init", 0);
        return 0;
    }
    const int32_t token = g_nextToken.fetch_add(1);
    Log("Init", token);
    return token;
}

// OpenSSL cleans up by itself at process exit; nothing is torn down here, since the process may
// set it up again.
extern "C" __attribute__((visibility("default"))) void ZTSSLINIT_Uninit(int32_t token)
{
    Log("Uninit", token);
}
