// The walk through a process's wizard.
#include "WizardWalker.h"

#include <chrono>
#include <ostream>
#include <system_error>

#include "kernel/Utf.h"
#include "user/TestDriver.h"

namespace wizardwalk
{

namespace
{

namespace driver = winplatform::testdriver;
using Clock = std::chrono::steady_clock;

// At most 63 characters of the name fit before the ending null. A failed call gives length 0 and
// so an empty name, which equals no class name that Describe or PageTitle compares with.
std::u16string ClassOf(HWND window)
{
    WCHAR name[64] = {};
    const int length = GetClassNameW(window, name, 64);
    return std::u16string(name, length > 0 ? length : 0);
}

// Host paths reach the layer through the Z: drive.
std::u16string LayerPath(const std::filesystem::path& host)
{
    // The path is made absolute first, because the drive put before it only makes sense with a
    // path from the root: /tmp/a/../b.png becomes Z:\tmp\b.png.
    std::u16string path = winplatform::FromUtf8(std::filesystem::absolute(host).lexically_normal().string());
    for (char16_t& c : path)
    {
        c = c == u'/' ? u'\\' : c;
    }
    return u"Z:" + path;
}

// A window's caption and the texts it shows in statics, edits and buttons (each cut to 120
// characters), for the message of a walk that gave up.
std::string Describe(HWND window)
{
    std::string text = "\"" + winplatform::ToUtf8(driver::Text(window)) + "\"";
    for (HWND child = GetWindow(window, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT))
    {
        const std::u16string kind = ClassOf(child);
        const std::u16string shown = driver::Text(child);
        if (IsWindowVisible(child) && !shown.empty() &&
            (kind == u"Static" || kind == u"Button" || kind == u"Edit"))
        {
            text += " [" + winplatform::ToUtf8(shown.substr(0, 120)) + "]";
        }
    }
    return text;
}

std::string Seconds(DWORD ms)
{
    return std::to_string(ms / 1000) + (ms % 1000 != 0 ? "." + std::to_string(ms % 1000 / 100) : "") + " s";
}

}  // namespace

HWND ShownPage(HWND frame)
{
    for (HWND child = GetWindow(frame, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT))
    {
        if (IsWindowVisible(child) && IsDialog(child))
        {
            return child;
        }
    }
    return nullptr;
}

// Tries three sources in turn: the drawn texts, the visible statics, then the frame's caption.
// Drawn texts are there only once the page has painted, so Walk saves a picture before it calls
// this.
std::u16string PageTitle(HWND frame, HWND page)
{
    // A page draws its title first; one that draws none is named by its first static text.
    for (const std::u16string& drawn : driver::DrawnTexts(page))
    {
        if (!drawn.empty())
        {
            return drawn.substr(0, drawn.find_first_of(u"\r\n"));
        }
    }
    for (HWND child = GetWindow(page, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT))
    {
        if (IsWindowVisible(child) && ClassOf(child) == u"Static")
        {
            std::u16string text = driver::Text(child);
            text = text.substr(0, text.find_first_of(u"\r\n"));
            if (!text.empty())
            {
                return text;
            }
        }
    }
    return driver::Text(frame);
}

// Runs of other characters become one dash, and an ampersand is dropped so that a mnemonic does
// not split its word. Number 3 with "&Welcome to Setup!" gives 03-Welcome-to-Setup.png.
std::string PictureName(int number, const std::u16string& title)
{
    std::string name = number < 10 ? "0" + std::to_string(number) : std::to_string(number);
    name += '-';
    // Starts true because the name already ends in the number's dash, so a title that opens with a
    // space or a quote adds no second one.
    bool dash = true;
    size_t kept = 0;
    for (const char16_t c : title)
    {
        // Dashes count towards the 40 as well as letters and digits; the number and its own dash
        // do not.
        if (kept == 40)
        {
            break;
        }
        const bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
        if (letter)
        {
            name += static_cast<char>(c);
            dash = false;
            ++kept;
        }
        else if (!dash && c != u'&')
        {
            name += '-';
            dash = true;
            ++kept;
        }
    }
    // The size test keeps the dash after a two-digit number, so an empty title gives 01-.png, the
    // name Walk uses before it knows the title.
    while (name.back() == '-' && name.size() > 3)
    {
        name.pop_back();
    }
    return name + ".png";
}

// Polls the process's dialogs until the process ends or a step fails. A new page gets its picture,
// a page not yet pressed gets its forward button clicked, and both restart the time-out. The exit
// code is filled in on the way out, whichever way that is.
WalkResult Walk(HANDLE process, DWORD processId, const WalkOptions& options, std::ostream& progress)
{
    WalkResult result;
    // Each early return goes through here, so the program does not outlive a walk that failed. The
    // wait lets the process finish ending before its exit code is read; until then the code would
    // be STILL_ACTIVE.
    const auto giveUp = [&](WalkEnd end, std::string problem)
    {
        result.end = end;
        result.problem = std::move(problem);
        TerminateProcess(process, 1);
        WaitForSingleObject(process, 10000);
        GetExitCodeProcess(process, &result.exitCode);
        return result;
    };
    if (!options.pictures.empty())
    {
        std::error_code error;
        std::filesystem::create_directories(options.pictures, error);
        if (error)
        {
            return giveUp(WalkEnd::NoPictures, "cannot make the pictures' folder " +
                                                   options.pictures.string() + ": " + error.message());
        }
    }
    const auto timeout = std::chrono::milliseconds(options.timeoutMs);
    // Time of the last progress, a new page or a press. The time-out counts from here and not from
    // the start, so a long wizard is not cut off while it moves.
    auto lastMove = Clock::now();
    bool sawWizard = false;
    HWND lastPage = nullptr;
    // Kept apart from lastPage because a page may show before its forward button can be pressed.
    // The page is then pictured once but tried again in each round until the press.
    HWND pressedOn = nullptr;
    std::string lastPicture;
    // Writes to the name lastPicture holds at the time of the call, so that must be set first.
    // Without a pictures' folder it does nothing and counts as success.
    const auto save = [&](HWND frame) -> bool
    {
        if (options.pictures.empty())
        {
            return true;
        }
        driver::Settle(frame);
        return driver::SaveWindowPng(frame, LayerPath(options.pictures / lastPicture));
    };
    // The 20 ms wait is also the pause between two polls. Any answer but WAIT_TIMEOUT, a failed
    // wait included, leaves the loop.
    while (WaitForSingleObject(process, 20) == WAIT_TIMEOUT)
    {
        HWND frame = nullptr;
        for (HWND dialog : ShownDialogs(processId))
        {
            if (IsWizardFrame(dialog))
            {
                frame = dialog;
                break;
            }
        }
        const HWND page = frame != nullptr ? ShownPage(frame) : nullptr;
        // Between pages the page is null and lastPage stays as it was, so a page that hides and
        // shows again with no other in between is not counted twice.
        if (page != nullptr && page != lastPage)
        {
            sawWizard = true;
            lastPage = page;
            lastMove = Clock::now();
            // The picture first: once drawn for it, the page's title can be read.
            const int number = static_cast<int>(result.pictures.size()) + 1;
            lastPicture = PictureName(number, u"");
            if (!save(frame))
            {
                return giveUp(WalkEnd::NoPictures, "cannot write " +
                                                       (options.pictures / lastPicture).string() +
                                                       " (error " + std::to_string(GetLastError()) + ")");
            }
            const std::string named = PictureName(number, PageTitle(frame, page));
            // A title without letters or digits gives the provisional name again, and then there
            // is nothing to rename.
            if (!options.pictures.empty() && named != lastPicture)
            {
                std::error_code failed;
                std::filesystem::rename(options.pictures / lastPicture, options.pictures / named, failed);
                if (failed)
                {
                    return giveUp(WalkEnd::NoPictures, "cannot write " + (options.pictures / named).string() +
                                                           " (" + failed.message() + ")");
                }
            }
            lastPicture = named;
            // Names are kept even when no pictures are written, since the size of this list
            // numbers the next page.
            result.pictures.push_back(lastPicture);
            progress << "  " << lastPicture << std::endl;
        }
        if (page != nullptr && page != pressedOn)
        {
            if (const HWND forward = ForwardButton(frame))
            {
                // The pause comes before the second picture, so what the page fills in meanwhile
                // is in it. The click comes last because it may replace the page.
                Sleep(options.pauseMs);
                // The page as it is when it lets the person go on (a page may fill in while shown).
                save(frame);
                driver::Click(forward);
                pressedOn = page;
                lastMove = Clock::now();
            }
        }
        if (Clock::now() - lastMove < timeout)
        {
            continue;
        }
        if (!sawWizard)
        {
            return giveUp(WalkEnd::TimedOut, "no wizard showed within " + Seconds(options.timeoutMs) +
                                                 "; the program was ended");
        }
        std::string shown;
        // A message box in front of the wizard is often why nothing could be pressed, so the other
        // dialogs are described too.
        for (HWND dialog : ShownDialogs(processId))
        {
            if (dialog != frame)
            {
                shown += "\n  a window it does not answer: " + Describe(dialog);
            }
        }
        return giveUp(WalkEnd::TimedOut,
                      "nothing to press for " + Seconds(options.timeoutMs) + " on page " + lastPicture +
                          (frame != nullptr ? " (" + Describe(frame) + ")" : std::string()) + shown +
                          "\nthe program was ended");
    }
    // The process ended without being stopped here, so this is its own exit code. The result's end
    // stays Ended if a wizard was seen.
    GetExitCodeProcess(process, &result.exitCode);
    if (!sawWizard)
    {
        result.end = WalkEnd::NoWizard;
        result.problem =
            "the program ended with code " + std::to_string(result.exitCode) + " without showing a wizard";
    }
    return result;
}

}  // namespace wizardwalk
