#pragma once
// The texts the part install builds for Windows Installer and for outside programs.
#include <set>
#include <string>

#include "toolbox/WinApi.h"

class CConfigHost;

// The value inside double quotes with each double quote written twice.
std::u16string QuoteInstallValue(const std::u16string& value);

// The command line of an outside program in `folder` (no trailing backslash). A command that ends
// in .exe, .cmd or .bat (any case) is the program whole and runs quoted; one whose program name
// ends so and is followed by a blank has that name quoted and the rest after it; any other runs
// as it is.
std::u16string OutsideProgramCommandLine(const std::u16string& folder, const std::u16string& command);

// Appends a transform, separated by ";" when the list is not empty: one leading backslash is
// dropped and `root` goes in front unless the path is absolute.
void AppendTransform(std::u16string& list, std::u16string transform, const std::u16string& root);

// A relative path that stays below the folder it is combined with: not absolute, not rooted, no
// ".." component.
bool IsContainedRelativePath(const std::u16string& path);

// The names of a MsiHiddenProperties value (separated by semicolons).
std::set<std::u16string> SplitPropertyNames(const std::u16string& list);

// Package files that are not there (string 11501 with the list): always in the installer log, in a
// warning box titled `title` only where the UI level allows modal boxes, so a quiet run never waits.
void ReportMissingFiles(CConfigHost& host, const std::u16string& title, const std::u16string& missing);
