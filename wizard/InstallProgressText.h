#pragma once
// Reading Windows Installer's progress and action-start texts, and how an item's span of the
// overall bar is split between its install phases.
#include <array>
#include <string>
#include <string_view>

#include "toolbox/WinApi.h"

// Fields 1 to 4 of a PROGRESS text ("1: 0 2: 1234 3: 0 4: 1 "); a field the text lacks is 0.
// False for an empty text, a field name other than 1 to 4, or a field 1 that is not a number.
bool ParseProgressRecord(std::u16string_view text, std::array<int, 4>& fields);

// The description in an action-start text ("Action 12:00:01: InstallFiles. Copying new files"):
// the text after the action's name, which language 2052 ends with an ideographic full stop. The
// whole text when it does not have that form.
std::u16string ExtractActionDescription(std::u16string_view text, LANGID language);

// Phases 1, 2 and 3 of an item weigh 0.3, 0.6 and 0.1; any other weighs nothing.
double PhaseWeight(int phase);
// The weight of the first `phases` phases: 0 up to 0, 1 from 3 on.
double CumulativePhaseWeight(int phases);
