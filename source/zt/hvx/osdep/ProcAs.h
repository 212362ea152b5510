#pragma once
// A looked-up export as the function type the caller knows it has.
#include <type_traits>

#include "windows.h"

namespace zt::hvx::osdep
{

// FARPROC's own signature is a placeholder; the address passes through the generic void(*)(),
// which carries any function pointer unchanged, so no cast pretends the two signatures agree.
template <typename FnPtr>
FnPtr ProcAs(FARPROC address)
{
    static_assert(std::is_pointer_v<FnPtr> && std::is_function_v<std::remove_pointer_t<FnPtr>>);
    return reinterpret_cast<FnPtr>(reinterpret_cast<void (*)()>(address));
}

}  // namespace zt::hvx::osdep
