// Any bytes as a rollback script a dead install left (a crash can cut one short anywhere): the
// recovery reads the notes before the damage and never more, and what it reads it writes back
// the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "msi/install/RollbackScript.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using winplatform::msi::RollbackScript;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> notes = RollbackScript::ReadNotes(bytes);
    // Every note takes at least its 4-byte length and a body.
    if (notes.size() > size / 5)
        std::abort();
    std::string again;
    for (const std::string& note : notes)
        again += note;
    if (RollbackScript::ReadNotes(again) != notes)
        std::abort();
    return 0;
}
