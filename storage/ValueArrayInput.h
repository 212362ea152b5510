#pragma once
// The value arrays hosts hand to DataObjSetArray, read without trusting them: numbers and time
// stamps in one string whose first four bytes give their count (big-endian), texts one string
// each. Also the sizes and families of the engine's data type codes.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "DLLString.h"
#include "GvStorageBlocks.h"

namespace gvstorage
{

// Bytes of one value of a numeric or time code; 0 for texts and codes without a size.
size_t ValueSize(int32_t code);
bool IsText(int32_t code);
bool Accepts(std::initializer_list<int32_t> codes, int32_t code);

struct ArrayInput
{
    size_t count = 0;
    std::vector<uint8_t> bytes;
    std::vector<zt::hvx::DLLWString> texts;
};

// kOk with the values, or the status that refuses the array (-2554 a code the export does not
// take, -2566 an array that is not what its type needs or promises more than it holds). An
// invalid array handle is no values.
int32_t ReadArrayInput(HostHandle value, int32_t type, ArrayInput* input);

}  // namespace gvstorage
