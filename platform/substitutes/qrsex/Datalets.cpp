/*
 * Parses descriptor files and offers them through three views: the machine's registered list, the
 * cache folder and a one-time scan of a folder. The manager object is the way in and hands out the
 * cache and scan objects. The manager and cache keep nothing in memory; their calls read the disk
 * again, so separate objects see each other's changes. Folder contents pass through ScanFolder,
 * registered files through RegisteredDatalets, and both give Found lists that the filter and
 * lookup helpers work on. Failures travel as Exception with a store code.
 */
#include "Datalets.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "Model.h"
#include "Objects.h"
#include "files/PathMapping.h"
#include "kernel/Utf.h"
#include "shlobj.h"

namespace qrsex
{

using namespace zt::qrs;
namespace fs = std::filesystem;

namespace
{

// Interface callers may pass null for a text; building a string straight from a null pointer would
// be undefined.
std::u16string Str(const char16_t* text)
{
    return text ? std::u16string(text) : std::u16string();
}

// Gives a view into the caller's buffer, so that buffer must outlive the result. Dropping '\r' is
// what lets files with CRLF line ends parse, because the parser splits at '\n' alone.
std::string_view Trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\r'))
    {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
    {
        text.remove_suffix(1);
    }
    return text;
}

// Reads an optional minus and then digits up to the first other character: "-12" gives -12, "12
// KB" gives 12, and empty or non-numeric text gives 0. Nothing is raised for bad input.
template <class T>
T Number(std::string_view text)
{
    T value = 0;
    bool negative = false;
    size_t i = 0;
    if (!text.empty() && text[0] == '-')
    {
        negative = true;
        i = 1;
    }
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    {
        // Wraps rather than overflows on absurd figures.
        value = static_cast<T>(static_cast<std::make_unsigned_t<T>>(value) * 10u +
                               static_cast<std::make_unsigned_t<T>>(text[i] - '0'));
    }
    // Negating in the unsigned type keeps the lowest value defined: for int32_t, "-2147483648"
    // wraps to that very value while its digits are read, and the subtraction leaves it unchanged.
    return negative ? static_cast<T>(0u - static_cast<std::make_unsigned_t<T>>(value)) : value;
}

// Takes the whole file byte for byte. A file that can't be opened raises kStoreMissing, which the
// scanning loops catch and Install lets through to its caller.
std::string ReadFile(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
    {
        throw Exception(kStoreMissing);
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Raises kStoreMissing for a null or empty path as well as for one with no host counterpart, so
// callers can use the result without checking it.
fs::path HostPath(const char16_t* windowsPath)
{
    const auto host = winplatform::HostPathFor(Str(windowsPath));
    if (!host || Str(windowsPath).empty())
    {
        throw Exception(kStoreMissing);
    }
    return *host;
}

// ProgramData\Velmora\QRS on the machine.
fs::path QrsFolder()
{
    char16_t programData[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, 0, programData)))
    {
        throw Exception(kStoreIo);
    }
    const fs::path folder = HostPath((Str(programData) + u"\\Velmora\\QRS").c_str());
    // Creating Cache also creates the folders above it, so Registered.txt has a place to go on a
    // new machine. An error is not raised here; it shows when the folder is used.
    std::error_code ec;
    fs::create_directories(folder / "Cache", ec);
    return folder;
}

// Pairs a parsed descriptor with the host path it came from, which Register stores and Export
// reads again.
struct Found
{
    DataletDescriptor descriptor;
    fs::path file;
};

// The readable descriptors of a folder, by name; unreadable ones are passed over.
std::vector<Found> ScanFolder(const fs::path& folder)
{
    std::vector<Found> found;
    std::error_code ec;
    // The error_code forms keep a missing or unreadable folder from throwing; the scan then just
    // yields an empty list.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    {
        const fs::path& file = it->path();
        std::u16string extension = file.extension().u16string();
        if (!EqualIgnoreCase(extension, u".datalet") || !it->is_regular_file(ec))
        {
            continue;
        }
        // The try block sits inside the loop so that one malformed descriptor costs only its own
        // entry, not the whole scan.
        try
        {
            found.push_back({ParseDataletDescriptor(ReadFile(file)), file});
        }
        catch (const Exception&)
        {
        }
    }
    // Directory order is unspecified. Sorting gives callers a stable list, and CacheNumber derives
    // its numbers from this order.
    std::sort(found.begin(), found.end(),
              [](const Found& a, const Found& b)
              { return LessIgnoreCase()(a.descriptor.name, b.descriptor.name); });
    return found;
}

// The filter may match anywhere in the name, while the extension must match as a whole, either the
// main one or one from the list. An empty argument puts no condition. For example, filter "load"
// accepts "FileLoader", but extension "tx" does not accept "txt".
bool Matches(const DataletDescriptor& d, const std::u16string& filter, const std::u16string& extension)
{
    if (!filter.empty())
    {
        const auto folded = [](std::u16string s)
        {
            for (char16_t& c : s)
            {
                // Folds only a to z, by subtracting 32 ('a' is 97, 'A' is 65); accented and other
                // letters must match exactly.
                c = (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
            }
            return s;
        };
        if (folded(d.name).find(folded(filter)) == std::u16string::npos)
        {
            return false;
        }
    }
    if (extension.empty())
    {
        return true;
    }
    return EqualIgnoreCase(d.extension, extension) ||
           std::any_of(d.extensions.begin(), d.extensions.end(),
                       [&](const std::u16string& e) { return EqualIgnoreCase(e, extension); });
}

// Holds its own copy of the descriptor, so it stays valid after the list it was found in is gone
// and does not follow later changes to the file.
class DescriptionObject : public Counted<IQrsDataletDescription>
{
public:
    explicit DescriptionObject(DataletDescriptor d) : m_d(std::move(d)) {}
    QrsText Name() override { return MakeText(m_d.name); }
    QrsText Version() override { return MakeText(m_d.version); }
    QrsText Description() override { return MakeText(m_d.description); }
    int32_t Flags() override { return m_d.flags; }
    QrsText Vendor() override { return MakeText(m_d.vendor); }
    QrsText Extension() override { return MakeText(m_d.extension); }
    // Returns just the entries of the "Extensions" key; the single "Extension" value is not merged
    // in.
    IQrsValues* Extensions() override
    {
        Run run;
        run.type = kTypeString;
        run.texts = m_d.extensions;
        return NewValues(std::move(run));
    }
    QrsText File() override { return MakeText(m_d.file); }
    int64_t Size() override { return m_d.size; }

private:
    DataletDescriptor m_d;
};

// Keeps the order of the list it is given. When nothing matches, the result is an empty list of
// string type, not null.
IQrsValues* NamesOf(const std::vector<Found>& found, const std::u16string& filter,
                    const std::u16string& extension)
{
    Run run;
    run.type = kTypeString;
    for (const Found& f : found)
    {
        if (Matches(f.descriptor, filter, extension))
        {
            run.texts.push_back(f.descriptor.name);
        }
    }
    return NewValues(std::move(run));
}

// The reference points into the given vector, so it is good only as long as that vector lives.
// When two entries share a name, the first wins. An unknown name raises kNoSuchAttribute instead
// of returning a marker.
const Found& Named(const std::vector<Found>& found, const std::u16string& name)
{
    for (const Found& f : found)
    {
        if (EqualIgnoreCase(f.descriptor.name, name))
        {
            return f;
        }
    }
    throw Exception(kNoSuchAttribute);
}

// Keeps the result of one scan: files added to or removed from the folder later don't change
// Names().
class ScanObject : public Counted<IQrsNameScan>
{
public:
    explicit ScanObject(std::vector<Found> found) : m_found(std::move(found)) {}
    IQrsValues* Names() override { return NamesOf(m_found, u"", u""); }

private:
    std::vector<Found> m_found;
};

// Has no state of its own. Lock, Unlock and Refresh only run their failure points, since List and
// Info scan the folder anew and there is nothing to refresh.
class CacheObject : public Counted<IQrsDataletCache>
{
public:
    void Lock() override { FailurePoint("Cache.Lock"); }
    void Unlock() override { FailurePoint("Cache.Unlock"); }
    void Refresh() override { FailurePoint("Cache.Refresh"); }
    IQrsValues* List(const char16_t* filter, const char16_t* extension) override
    {
        FailurePoint("Cache.List");
        return NamesOf(ScanFolder(QrsFolder() / "Cache"), Str(filter), Str(extension));
    }
    IQrsDataletDescription* Info(const char16_t* name) override
    {
        FailurePoint("Cache.Info");
        // The temporary vector lives until the end of the full expression, and the constructor
        // takes the descriptor by value, so the copy is made before the vector goes away.
        // Splitting this into a stored reference would leave it dangling.
        return new DescriptionObject(Named(ScanFolder(QrsFolder() / "Cache"), Str(name)).descriptor);
    }
    void LastUpdate(QrsTime* value) override
    {
        FailurePoint("Cache.LastUpdate");
        // Seconds since 1904-01-01 UTC of the newest file in the cache; zero for an empty cache.
        *value = {};
        std::error_code ec;
        for (fs::directory_iterator it(QrsFolder() / "Cache", ec), end; !ec && it != end; it.increment(ec))
        {
            const auto written = fs::last_write_time(it->path(), ec);
            // A file whose time can't be read is left out of the comparison.
            if (ec)
            {
                continue;
            }
            const auto system = std::chrono::file_clock::to_sys(written);
            const auto nanos =
                std::chrono::duration_cast<std::chrono::nanoseconds>(system.time_since_epoch()).count();
            // 2082844800 is the number of seconds from 1904-01-01 to 1970-01-01, the epoch of the
            // system clock. A file written at the Unix epoch itself thus gives 2082844800.
            const int64_t seconds = nanos / 1000000000 + 2082844800;
            // The fraction counts in units of 2^-64 second, and 18446744073 is 2^64 / 10^9 rounded
            // down. Half a second gives 500000000 * 18446744073 = 9223372036500000000, just under
            // 2^63. Rounding down keeps even 999999999 nanoseconds within 64 bits.
            const uint64_t fraction = static_cast<uint64_t>(nanos % 1000000000) * 18446744073ull;
            // Seconds decide first and the fraction breaks ties, so two files from the same second
            // are still told apart.
            if (seconds > value->seconds || (seconds == value->seconds && fraction > value->fraction))
            {
                *value = {fraction, seconds};
            }
        }
    }
    // Numbers start at 1 and are the position in the name-sorted cache. They are not stored, so
    // installing a descriptor that sorts earlier moves the later ones up by one.
    int32_t CacheNumber(const char16_t* name) override
    {
        FailurePoint("Cache.CacheNumber");
        const auto found = ScanFolder(QrsFolder() / "Cache");
        const Found& f = Named(found, Str(name));
        // Found by pointer distance, which works because Named returns an element of this same
        // vector; the vector must therefore be kept in a local.
        return static_cast<int32_t>(&f - found.data()) + 1;
    }
    // Copies a descriptor into the cache under its own file name; 0 when done.
    int32_t Install(const char16_t* path) override
    {
        FailurePoint("Cache.Install");
        const fs::path source = HostPath(path);
        // Parsed only for its exceptions: a file that is not a valid descriptor is refused before
        // anything reaches the cache.
        const DataletDescriptor descriptor = ParseDataletDescriptor(ReadFile(source));
        (void)descriptor;
        std::error_code ec;
        // A file already there under the same file name is replaced, even if its descriptor has a
        // different Name.
        fs::copy_file(source, QrsFolder() / "Cache" / source.filename(), fs::copy_options::overwrite_existing,
                      ec);
        if (ec)
        {
            throw Exception(kStoreIo);
        }
        return 0;
    }
};

// Registered Datalets: "name=descriptor file" lines in ProgramData\Velmora\QRS\Registered.txt.
std::map<std::u16string, fs::path, LessIgnoreCase> ReadRegistered()
{
    // The map ignores case, so names that differ only in case share one entry and the later line's
    // path wins.
    std::map<std::u16string, fs::path, LessIgnoreCase> registered;
    std::ifstream in(QrsFolder() / "Registered.txt", std::ios::binary);
    std::string line;
    while (std::getline(in, line))
    {
        // The split is at the first '=', so a path may itself contain one. Lines without '=' are
        // passed over, and a missing file gives an empty map.
        const size_t equals = line.find('=');
        if (equals != std::string::npos)
        {
            registered[winplatform::FromUtf8(line.substr(0, equals))] = fs::path(line.substr(equals + 1));
        }
    }
    return registered;
}

// Writes the full list to a second file and renames it over the real one, so a reader finds either
// the old list or the new one, not a half-written one.
void WriteRegistered(const std::map<std::u16string, fs::path, LessIgnoreCase>& registered)
{
    const fs::path file = QrsFolder() / "Registered.txt";
    const fs::path temporary = QrsFolder() / "Registered.txt.new";
    {
        // The inner block closes the stream before the rename, so the buffered text is in the file
        // by the time it takes the real name.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        for (const auto& [name, path] : registered)
        {
            out << winplatform::ToUtf8(name) << '=' << path.string() << '\n';
        }
        if (!out)
        {
            throw Exception(kStoreIo);
        }
    }
    std::error_code ec;
    fs::rename(temporary, file, ec);
    if (ec)
    {
        throw Exception(kStoreIo);
    }
}

// Parses each registered file again, so edits to a descriptor show at once. One that has vanished
// or no longer parses is left out here but keeps its line in Registered.txt. Names come from the
// descriptors, not from the keys of the list.
std::vector<Found> RegisteredDatalets()
{
    std::vector<Found> found;
    for (const auto& [name, file] : ReadRegistered())
    {
        try
        {
            found.push_back({ParseDataletDescriptor(ReadFile(file)), file});
        }
        catch (const Exception&)
        {
        }
    }
    return found;
}

class ManagerObject : public Counted<IQrsDataletManager>
{
public:
    // Adds every readable descriptor of a folder in one write. A name already registered is
    // pointed at the new file; other entries stay. A folder without readable descriptors returns
    // false and leaves the list alone.
    bool Register(const char16_t* location) override
    {
        FailurePoint("Datalets.Register");
        const auto found = ScanFolder(HostPath(location));
        if (found.empty())
        {
            return false;
        }
        auto registered = ReadRegistered();
        for (const Found& f : found)
        {
            registered[f.descriptor.name] = f.file;
        }
        WriteRegistered(registered);
        return true;
    }
    bool Export(const char16_t* file, IQrsValues* names) override { return Write(file, names, false); }
    bool ExportFlat(const char16_t* file, IQrsValues* names) override { return Write(file, names, true); }
    // Takes the name off the list, ignoring case; the descriptor file itself stays on disk. An
    // unknown name returns false without a write.
    bool Unregister(const char16_t* name) override
    {
        FailurePoint("Datalets.Unregister");
        auto registered = ReadRegistered();
        if (!registered.erase(Str(name)))
        {
            return false;
        }
        WriteRegistered(registered);
        return true;
    }
    IQrsValues* List(const char16_t* filter, const char16_t* extension) override
    {
        FailurePoint("Datalets.List");
        return NamesOf(RegisteredDatalets(), Str(filter), Str(extension));
    }
    IQrsDataletDescription* Info(const char16_t* name) override
    {
        FailurePoint("Datalets.Info");
        return new DescriptionObject(Named(RegisteredDatalets(), Str(name)).descriptor);
    }
    // Looks at a folder without registering anything from it.
    IQrsNameScan* Scan(const char16_t* location) override
    {
        FailurePoint("Datalets.Scan");
        return new ScanObject(ScanFolder(HostPath(location)));
    }
    IQrsDataletCache* Cache() override
    {
        FailurePoint("Datalets.Cache");
        return new CacheObject;
    }

private:
    // The descriptors of the named Datalets, one section each, or (flat) their names one a line.
    bool Write(const char16_t* file, IQrsValues* names, bool flat)
    {
        FailurePoint("Datalets.Export");
        const auto registered = RegisteredDatalets();
        std::ostringstream text;
        // A null list counts as empty, and an empty list returns false without creating a file.
        const int32_t count = names ? names->Count() : 0;
        if (count == 0)
        {
            return false;
        }
        for (int32_t i = 0; i < count; ++i)
        {
            const std::u16string name(names->GetText(i).c_str());
            const auto it =
                std::find_if(registered.begin(), registered.end(),
                             [&](const Found& f) { return EqualIgnoreCase(f.descriptor.name, name); });
            if (it == registered.end())
            {
                // The text is gathered in memory and the output opened only after the loop, so one
                // unknown name leaves an existing file at the target untouched.
                return false;
            }
            if (flat)
            {
                text << winplatform::ToUtf8(it->descriptor.name) << "\n";
            }
            else
            {
                // Copies the descriptor file as it stands, including comments and keys the parser
                // ignores, rather than rebuilding it from the parsed fields.
                text << ReadFile(it->file) << "\n";
            }
        }
        std::ofstream out(HostPath(file), std::ios::binary | std::ios::trunc);
        out << text.str();
        return static_cast<bool>(out);
    }
};

// The descriptor's text field a key names; null for the other keys.
std::u16string DataletDescriptor::*TextField(std::string_view key)
{
    // Maps keys to member pointers, so a new text field needs only a row here. Keys are compared
    // with case, so "name" is not "Name". Flags, Size and Extensions are absent because they need
    // converting.
    static constexpr std::pair<std::string_view, std::u16string DataletDescriptor::*> kFields[] = {
        {"Name", &DataletDescriptor::name},
        {"Version", &DataletDescriptor::version},
        {"Description", &DataletDescriptor::description},
        {"Vendor", &DataletDescriptor::vendor},
        {"Extension", &DataletDescriptor::extension},
        {"File", &DataletDescriptor::file}};
    for (const auto& [name, field] : kFields)
    {
        if (key == name)
        {
            return field;
        }
    }
    return nullptr;
}

}  // namespace

// Works through the text line by line, taking keys only inside [Datalet] and ignoring unknown
// ones. A repeated text or number key overwrites the earlier value, while a repeated Extensions
// key adds to the list.
DataletDescriptor ParseDataletDescriptor(std::string_view text)
{
    DataletDescriptor d;
    bool inSection = false;
    bool seenSection = false;
    while (!text.empty())
    {
        const size_t newline = text.find('\n');
        std::string_view line = Trim(text.substr(0, newline));
        // The last line may lack a newline; the remainder then becomes empty, which ends the loop.
        text = newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);
        if (line.empty() || line[0] == ';' || line[0] == '#')
        {
            continue;
        }
        if (line[0] == '[')
        {
            // The header must match exactly, with case. Any other section switches key reading off
            // until the next header.
            inSection = line == "[Datalet]";
            if (inSection && seenSection)
            {
                break;  // a second description: this one is complete
            }
            seenSection |= inSection;
            continue;
        }
        const size_t equals = line.find('=');
        if (!inSection || equals == std::string_view::npos)
        {
            continue;
        }
        const std::string_view key = Trim(line.substr(0, equals));
        const std::string_view value = Trim(line.substr(equals + 1));
        const std::u16string wide = winplatform::FromUtf8(value);
        // Within this if chain "text" is the member pointer and hides the remaining input of the
        // same name.
        if (std::u16string DataletDescriptor::*const text = TextField(key))
            d.*text = wide;
        else if (key == "Flags")
            d.flags = Number<int32_t>(value);
        else if (key == "Size")
            d.size = Number<int64_t>(value);
        else if (key == "Extensions")
        {
            // Cuts at semicolons and skips empty items. With "a;;b" the first cut stores "a" and
            // leaves ";b", the second finds the semicolon at 0 and stores nothing, and the third
            // finds none and stores "b".
            std::u16string rest = wide;
            while (!rest.empty())
            {
                const size_t semicolon = rest.find(u';');
                if (semicolon != 0)
                {
                    d.extensions.push_back(rest.substr(0, semicolon));
                }
                rest = semicolon == std::u16string::npos ? u"" : rest.substr(semicolon + 1);
            }
        }
    }
    // A Name is required because lookups, sorting and the registered list all go by it.
    if (!seenSection || d.name.empty())
    {
        throw Exception(kBadArgument);
    }
    return d;
}

// Each call makes a new manager; they all work on the same folder on disk.
IQrsDataletManager* NewDataletManager()
{
    return new ManagerObject;
}

}  // namespace qrsex
