#pragma once
// A walk through one process's wizard to its end, as a person in front of it would go: every page
// it shows is kept as a picture and passed with its forward button (WizardButtons.h). Anything
// else (a message box, an error report, a page that waits for input) is left alone, and the walk
// gives up once nothing could be pressed for its time-out. zt-wizardwalk runs it.
#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

#include "WizardButtons.h"

namespace wizardwalk
{

// The page a frame shows: its shown child dialog (null between pages).
HWND ShownPage(HWND frame);
// What a page is called, as far as another process can read it: the first text it drew (its
// title), else its first shown static text, each cut at the first line's end; else the frame's
// caption.
std::u16string PageTitle(HWND frame, HWND page);
// A page's picture file: its number (two digits at least), then its title with only letters,
// digits and dashes, cut to 40 characters.
std::string PictureName(int number, const std::u16string& title);

enum class WalkEnd
{
    Ended,       // the program ended after its wizard showed: its exit code is the walk's
    NoWizard,    // the program ended without showing a wizard
    TimedOut,    // no wizard within the time-out, or nothing to press for that long: the program was ended
    NoPictures,  // a page's picture could not be written: the program was ended
};

struct WalkOptions
{
    std::filesystem::path pictures;  // a host folder, made when missing; empty: no pictures
    DWORD timeoutMs = 60000;         // the longest wait for the wizard, and for something to press
    DWORD pauseMs = 0;               // how long each page stays before it is passed, for people watching
};

struct WalkResult
{
    WalkEnd end = WalkEnd::Ended;
    DWORD exitCode = 0;                 // the program's
    std::vector<std::string> pictures;  // the pages' picture files, in the order shown
    std::string problem;                // what stopped the walk, for a person
};

// Walks the wizard of a running process (its handle and id) until the process ends, writing one
// line to `progress` for each page seen.
WalkResult Walk(HANDLE process, DWORD processId, const WalkOptions& options, std::ostream& progress);

}  // namespace wizardwalk
