#pragma once
// Where the kill tests stop an install at a moment no message marks.

namespace winplatform::msi
{

// Called when an install has just deleted the product's registration, before it writes it again
// or (in a removal) removes the cached package. Null by default.
void SetUnregisteredHook(void (*hook)());

}  // namespace winplatform::msi
