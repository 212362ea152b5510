/*
 * Turns key path text into lists of names and maps the paths a 32-bit program names to where the
 * keys really lie. SplitKeyPath produces the list, and Redirect32 then chooses by hive and leading
 * names whether to insert Wow6432Node and where. The comparisons behind those choices ignore case,
 * while the caller's spelling is kept in the result. Nothing here opens the store: the functions
 * depend only on their arguments and on constant tables.
 */
#include "registry/RegistryView.h"

#include "registry/NameFold.h"

namespace winplatform::registry
{

namespace
{

// Redirection inserts this name and also recognises it, so a path that has already been redirected
// comes back unchanged.
const std::u16string kWow = u"Wow6432Node";

// Keys below HKLM\Software that both views share, as Windows shares them.
const std::vector<Path>& SharedKeys()
{
    // Entries are relative to Software and cover everything below them. Their parents are not
    // shared: Microsoft\Windows NT is redirected although Microsoft\Windows
    // NT\CurrentVersion\Fonts is not.
    static const std::vector<Path> shared = {
        {u"Classes"},
        {u"Policies"},
        {u"RegisteredApplications"},
        {u"Microsoft", u"COM3"},
        {u"Microsoft", u"Cryptography", u"Calais", u"Current"},
        {u"Microsoft", u"Cryptography", u"Calais", u"Readers"},
        {u"Microsoft", u"Cryptography", u"Services"},
        {u"Microsoft", u"CTF", u"SystemShared"},
        {u"Microsoft", u"CTF", u"TIP"},
        {u"Microsoft", u"DFS"},
        {u"Microsoft", u"Driver Signing"},
        {u"Microsoft", u"EnterpriseCertificates"},
        {u"Microsoft", u"EventSystem"},
        {u"Microsoft", u"MSMQ"},
        {u"Microsoft", u"Non-Driver Signing"},
        {u"Microsoft", u"Notepad", u"DefaultFonts"},
        {u"Microsoft", u"OLE"},
        {u"Microsoft", u"RAS"},
        {u"Microsoft", u"RPC"},
        {u"Microsoft", u"SOFTWARE", u"Microsoft", u"Shared Tools", u"MSInfo"},
        {u"Microsoft", u"SystemCertificates"},
        {u"Microsoft", u"TermServLicensing"},
        {u"Microsoft", u"Transaction Server"},
        {u"Microsoft", u"Windows", u"CurrentVersion", u"App Paths"},
        {u"Microsoft", u"Windows", u"CurrentVersion", u"Control Panel", u"Cursors", u"Schemes"},
        {u"Microsoft", u"Windows", u"CurrentVersion", u"Explorer", u"AutoplayHandlers"},
        {u"Microsoft", u"Windows", u"CurrentVersion", u"Explorer", u"DriveIcons"},
        {u"Microsoft", u"Windows", u"CurrentVersion", u"Explorer", u"KindMap"},
        {u"Microsoft", u"Windows", u"CurrentVersion", u"Group Policy"},
        {u"Microsoft", u"Windows", u"CurrentVersion", u"Policies"},
        {u"Microsoft", u"Windows", u"CurrentVersion", u"PreviewHandlers"},
        {u"Microsoft", u"Windows", u"CurrentVersion", u"Setup"},
        {u"Microsoft", u"Windows", u"CurrentVersion", u"Telephony", u"Locations"},
        {u"Microsoft", u"Windows NT", u"CurrentVersion", u"Console"},
        {u"Microsoft", u"Windows NT", u"CurrentVersion", u"FontDpi"},
        {u"Microsoft", u"Windows NT", u"CurrentVersion", u"FontLink"},
        {u"Microsoft", u"Windows NT", u"CurrentVersion", u"FontMapper"},
        {u"Microsoft", u"Windows NT", u"CurrentVersion", u"Fonts"},
        {u"Microsoft", u"Windows NT", u"CurrentVersion", u"FontSubstitutes"},
        {u"Microsoft", u"Windows NT", u"CurrentVersion", u"Gre_Initialize"},
        {u"Microsoft", u"Windows NT", u"CurrentVersion", u"Image File Execution Options"},
        {u"Microsoft", u"Windows NT", u"CurrentVersion", u"LanguagePack"},
        {u"Microsoft", u"Windows NT", u"CurrentVersion", u"NetworkCards"},
        {u"Microsoft", u"Windows NT", u"CurrentVersion", u"Perflib"},
        {u"Microsoft", u"Windows NT", u"CurrentVersion", u"Ports"},
        {u"Microsoft", u"Windows NT", u"CurrentVersion", u"Print"},
        {u"Microsoft", u"Windows NT", u"CurrentVersion", u"ProfileList"},
        {u"Microsoft", u"Windows NT", u"CurrentVersion", u"Time Zones"},
    };
    return shared;
}

// Keys below Classes that Windows keeps apart for 32-bit programs (in Classes\Wow6432Node).
bool IsRedirectedClassKey(std::u16string_view name)
{
    static const std::u16string_view kKeys[] = {u"CLSID", u"DirectShow", u"Interface", u"Media Type",
                                                u"MediaFoundation"};
    for (const auto key : kKeys)
    {
        if (NamesEqual(name, key))
        {
            return true;
        }
    }
    return false;
}

// Inserts Wow6432Node after `classesAt` (the index of "Classes") when the next key is redirected.
Path RedirectClasses(const Path& path, size_t classesAt)
{
    // With classesAt 1, Software\Classes\CLSID\{x} becomes Software\Classes\Wow6432Node\CLSID\{x}.
    // A path that ends at Classes has no next name to test and stays as it is, and so does one
    // that already names Wow6432Node there.
    if (path.size() > classesAt + 1 && IsRedirectedClassKey(path[classesAt + 1]))
    {
        Path out(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(classesAt + 1));
        out.push_back(kWow);
        out.insert(out.end(), path.begin() + static_cast<std::ptrdiff_t>(classesAt + 1), path.end());
        return out;
    }
    return path;
}

}  // namespace

// Folding works one UTF-16 unit at a time and never changes the length, so names of different
// lengths can be rejected at once.
bool NamesEqual(std::u16string_view a, std::u16string_view b)
{
    if (a.size() != b.size())
    {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i)
    {
        // Equal units are settled first, so only differing ones pay for the upcase lookup.
        if (a[i] != b[i] && UpcaseUnit(a[i]) != UpcaseUnit(b[i]))
        {
            return false;
        }
    }
    return true;
}

// Compares whole names, so Fonts is no prefix of FontSubstitutes. An empty prefix matches every
// path, and a path is a prefix of itself.
bool PathStartsWith(const Path& path, const Path& prefix)
{
    if (prefix.size() > path.size())
    {
        return false;
    }
    for (size_t i = 0; i < prefix.size(); ++i)
    {
        if (!NamesEqual(path[i], prefix[i]))
        {
            return false;
        }
    }
    return true;
}

// "A\B\" gives A and B, whereas "A\\B" is refused for its empty middle name. Only one trailing
// backslash is dropped, so "A\\" is refused too.
std::optional<Path> SplitKeyPath(std::u16string_view text)
{
    Path path;
    if (text.empty())
    {
        return path;
    }
    // This test must precede the trimming: a lone backslash is refused here, so removing the
    // suffix cannot leave an empty text.
    if (text.front() == u'\\')
    {
        return std::nullopt;
    }
    if (text.back() == u'\\')
    {
        text.remove_suffix(1);
    }
    size_t start = 0;
    // Each pass returns or moves `start` beyond another backslash. If the text still ends in one,
    // `start` reaches the end, the last name is empty and the path is refused.
    while (true)
    {
        const size_t end = text.find(u'\\', start);
        const std::u16string_view name =
            text.substr(start, end == std::u16string_view::npos ? end : end - start);
        if (name.empty())
        {
            return std::nullopt;
        }
        path.emplace_back(name);
        if (end == std::u16string_view::npos)
        {
            return path;
        }
        start = end + 1;
    }
}

// Meant for a 64-bit machine only; the function does not check that itself. Applying it to its own
// result changes nothing more.
Path Redirect32(Hive hive, const Path& logical)
{
    // Below HKEY_USERS the first name is the user's key, so Software and Classes sit one place
    // further along than in the machine hive. The rest of a user's Software is not redirected.
    if (hive == Hive::Users)
    {
        // HKU\<sid>\Software\Classes\CLSID ... -> HKU\<sid>\Software\Classes\Wow6432Node\CLSID ...
        if (logical.size() >= 3 && NamesEqual(logical[1], u"Software") && NamesEqual(logical[2], u"Classes"))
        {
            return RedirectClasses(logical, 2);
        }
        return logical;
    }
    // These paths are already physical: the hive itself, keys outside Software, and paths in which
    // the caller named Wow6432Node.
    if (logical.empty() || !NamesEqual(logical[0], u"Software") ||
        (logical.size() > 1 && NamesEqual(logical[1], kWow)))
    {
        return logical;
    }
    if (logical.size() == 1)
    {
        return {logical[0], kWow};  // Software itself: a 32-bit program enumerates its 32-bit keys
    }
    // Must come before the shared list. That list contains Classes as a whole, so Classes\CLSID
    // would match it and miss its own redirection.
    if (NamesEqual(logical[1], u"Classes"))
    {
        return RedirectClasses(logical, 1);
    }
    // The shared entries leave out Software, so it is dropped before comparing.
    const Path below(logical.begin() + 1, logical.end());
    for (const Path& shared : SharedKeys())
    {
        if (PathStartsWith(below, shared))
        {
            return logical;
        }
    }
    // Everything else moves: Software\Velmora\Common becomes Software\Wow6432Node\Velmora\Common.
    Path out{logical[0], kWow};
    out.insert(out.end(), logical.begin() + 1, logical.end());
    return out;
}

}  // namespace winplatform::registry
