// A module of the maker's: its factory hands out one counted object, and it fills statuses with
// its own copy of the OS layer.
#include <cstdint>

#include "DLLString.h"
#include "SharedLibrary.h"
#include "Status.h"
#include "dllexports.h"

namespace
{

class Counted final : public zt::hvx::osdep::IRefCounted
{
public:
    int32_t AddRef() override { return ++references; }
    int32_t Release() override
    {
        const int32_t left = --references;
        if (left == 0)
        {
            ++g_destroyed;
            delete this;
        }
        return left;
    }
    int32_t references = 1;
    static inline int32_t g_destroyed = 0;
};

}  // namespace

// Version 1 succeeds; any other fails with E_INVALIDARG and still hands out an object.
extern "C" __attribute__((visibility("default"))) zt::hvx::osdep::IRefCounted* TestGetInterface(
    int32_t version, zt::hvx::Status* status)
{
    status->SetCode(version == 1 ? 0 : static_cast<int32_t>(0x80070057u));
    return new Counted;
}

extern "C" __attribute__((visibility("default"))) int32_t TestDestroyedCount()
{
    return Counted::g_destroyed;
}

// Fills a status with a message and two details from this module's allocations.
extern "C" __attribute__((visibility("default"))) void TestFillStatus(zt::hvx::Status* status)
{
    status->code = static_cast<int32_t>(0x8ABC700Au);
    status->SetMessage(zt::hvx::DLLWString(u"filled by another module"));
    const zt::hvx::DLLWString detail(u"first detail");
    status->AddDetail(7, &detail);
    status->AddDetail(8, nullptr);
}

DECLARE_NAMED_EXPORTS({"_GetInterface@8", "TestGetInterface"});
