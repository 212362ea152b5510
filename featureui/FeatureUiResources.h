#pragma once
// Resource ids of the feature selection pages: strings, 32 x 16 state icons (from the program's
// own module) and 50 x 32 state bitmaps (from the current resource module).

// Icons of the tree's pictures.
constexpr unsigned kIconBackground = 500;
constexpr unsigned kIconBackgroundMixed = 501;
constexpr unsigned kIconMarker = 502;
constexpr unsigned kIconBrokenHere = 505;
constexpr unsigned kIconBrokenBelow = 506;

// Feature item menu commands.
constexpr unsigned kCmdLocal = 32772;
constexpr unsigned kCmdLocalAll = 32773;
constexpr unsigned kCmdSource = 32775;
constexpr unsigned kCmdSourceAll = 32776;
constexpr unsigned kCmdNetwork = 32778;
constexpr unsigned kCmdNetworkAll = 32779;
constexpr unsigned kCmdAdvertise = 32781;
constexpr unsigned kCmdAbsent = 32783;
constexpr unsigned kCmdAbsentGreyed = 32784;
constexpr unsigned kCmdFirstLinkedItem = 32787;
constexpr unsigned kCmdShowDependents = 33045;
constexpr unsigned kCmdShowBroken = 33046;
constexpr unsigned kCmdSpecLocal = 33047;
constexpr unsigned kCmdSpecLocalAll = 33048;
constexpr unsigned kCmdSpecAbsent = 33049;
constexpr unsigned kCmdSpecNoChange = 33050;
constexpr unsigned kCmdSpecDefault = 33051;
constexpr unsigned kCmdSpecDefaultAll = 33052;
// A linked distribution offers at most this many choices.
constexpr unsigned kLinkedItemLimit = 256;
