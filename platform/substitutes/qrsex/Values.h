#pragma once
// A typed run of values as the engine keeps it: numbers and time stamps as packed bytes of their
// element type, texts one by one. Stored runs are encoded with their type code.
#include <cstdint>
#include <string>
#include <vector>

namespace qrsex
{

// Bytes of one element of a numeric or time code; 0 for texts and unknown codes.
size_t ElementSize(int32_t type);
bool IsTextType(int32_t type);
bool IsKnownType(int32_t type);

struct Run
{
    int32_t type = 0;
    std::vector<uint8_t> bytes;         // numeric and time codes
    std::vector<std::u16string> texts;  // text codes

    size_t Count() const;
    // The values as another type; numbers convert among themselves, texts and time stamps only to
    // their own kind (-2105 otherwise).
    Run As(int32_t target) const;
    // Values [start, start + count) of this run.
    Run Slice(size_t start, size_t count) const;
    // Writes `values` (converted to this run's type; an empty run takes theirs) from index `at`,
    // growing the run as needed; at > Count() is -2106.
    void WriteAt(size_t at, const Run& values);
};

// Encoded form: type code (4 bytes), count (4 bytes), then the packed bytes or, per text, its
// length in code units (4 bytes) and the units. Decoding rejects anything else with -4106.
std::vector<uint8_t> EncodeRun(const Run& run);
Run DecodeRun(const uint8_t* data, size_t size);

}  // namespace qrsex
