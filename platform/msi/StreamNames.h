#pragma once
// Names of streams inside a database, patch or transform as they are stored in the compound file.
#include <string>
#include <string_view>

namespace winplatform::msi
{

// The name under which a stream (a cabinet, a binary) is stored in a database or patch: pairs of
// name characters packed into one unit each.
std::u16string EncodeStreamName(std::u16string_view name);

// The name under which a table (and the string pool) is stored in a database or transform.
std::u16string EncodeTableStreamName(std::u16string_view table);

}  // namespace winplatform::msi
