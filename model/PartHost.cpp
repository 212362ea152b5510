/*
 * Adds raising lookups on top of the host's null-returning ones, so callers that need a part or
 * patch get a reference or an ObjectNotFound that names the key and the value searched for.
 */
#include "model/PartHost.h"

#include <typeinfo>

#include "model/CPart.h"
#include "model/CPatch.h"
#include "toolbox/ObjectNotFound.h"

namespace
{
[[noreturn]] void ThrowNotFound(int line, const std::type_info& type, const WCHAR* key, const WCHAR* value)
{
    throw ObjectNotFound("Distribution", line, type, key, value,
                         u"%1 object lookup by %2 failed to find object %3");
}
}  // namespace

CPart& PartHost::GetPartByProductCode(const WCHAR* productCode) const
{
    CPart* part = FindPartByProductCode(productCode);
    if (part == nullptr)
    {
        ThrowNotFound(364, typeid(CPart), u"ProductCode", productCode);
    }
    return *part;
}

CPatch& PartHost::GetPatchByProductIdAndCode(const WCHAR* productId, const WCHAR* productCode) const
{
    CPatch* patch = FindPatchByProductIdAndCode(productId, productCode);
    if (patch == nullptr)
    {
        // Null codes become empty strings here, because building a string from a null pointer is
        // undefined; the error then shows both values joined by a comma.
        const std::u16string id = productId != nullptr ? productId : u"";
        const std::u16string code = productCode != nullptr ? productCode : u"";
        ThrowNotFound(405, typeid(CPatch), u"ProductId, ProductCode", (id + u", " + code).c_str());
    }
    return *patch;
}
