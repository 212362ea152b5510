#pragma once
// The small text operations the request and response processors share.
#include <string>
#include <string_view>
#include <vector>

namespace zt::webdav
{

bool BeginsWith(std::string_view text, char c);
bool BeginsWith(std::string_view text, std::string_view start);
bool EndsWith(std::string_view text, char c);
bool EndsWith(std::string_view text, std::string_view end);
bool EqualsIgnoringCase(std::string_view a, std::string_view b);

enum TrimEnds
{
    kTrimLeft = 1,
    kTrimRight = 2,
    kTrimBoth = 3,
};
// Without the blanks, tabs, CRs and LFs at the given ends.
std::string Trim(std::string_view text, TrimEnds ends = kTrimBoth);

// The pieces between any of the separators, empty ones left out; `pieces` is emptied first.
void Split(std::string_view text, std::string_view separators, std::vector<std::string>* pieces);

// An element name "namespace|local" without its namespace; a name without one as it is.
std::string_view LocalName(std::string_view name);

}  // namespace zt::webdav
