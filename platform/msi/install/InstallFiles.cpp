// Files and folders of an install: files come from the package's cabinets (embedded "#name"
// streams or cabinet files beside the package) through the layer's FDI, or uncompressed from the
// source folders; each is staged first and then placed through the rollback script.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "fdi.h"
#include "fileapi.h"
#include "files/PathMapping.h"
#include "kernel/Utf.h"
#include "msi/install/InstallExecution.h"
#include "msi/install/InstallFileNames.h"
#include "msi/session/SessionQuery.h"
#include "msidefs.h"
#include "winver.h"

#include <openssl/evp.h>
#include <sys/stat.h>
#include <array>
#include <ctime>

namespace winplatform::msi
{
namespace
{

namespace fs = std::filesystem;

constexpr int kFileNoncompressed = 0x2000;  // msidbFileAttributesNoncompressed
constexpr int kFileCompressed = 0x4000;     // msidbFileAttributesCompressed
constexpr int kSourceShortNames = 1;        // word count bits
constexpr int kSourceCompressed = 2;

std::u16string AsciiUpper(std::u16string_view text)
{
    std::u16string upper(text);
    for (char16_t& c : upper)
        if (c >= u'a' && c <= u'z')
            c = static_cast<char16_t>(c - u'a' + u'A');
    return upper;
}

// Host paths of files in target folders. Each folder is resolved through the drive table and its
// names read once, so placing many files in one folder costs one listing; a name matches a file
// already there without regard to (ASCII) case, as on Windows.
class HostFolders
{
public:
    std::optional<fs::path> File(const std::u16string& folder, const std::u16string& name)
    {
        auto found = m_folders.find(folder);
        if (found == m_folders.end())
        {
            Folder entry;
            entry.host = winplatform::HostPathFor(folder);
            std::error_code error;
            if (entry.host)
                for (const auto& item : fs::directory_iterator(*entry.host, error))
                    entry.names.emplace(AsciiUpper(FromUtf8(item.path().filename().string())),
                                        item.path().filename().string());
            found = m_folders.emplace(folder, std::move(entry)).first;
        }
        if (!found->second.host)
            return std::nullopt;
        const auto known = found->second.names.find(AsciiUpper(name));
        return *found->second.host / (known != found->second.names.end() ? known->second : ToUtf8(name));
    }

    // True when the folder holds a file of that name (as listed when the folder was first asked).
    bool Exists(const std::u16string& folder, const std::u16string& name)
    {
        if (!File(folder, name))
            return false;
        const Folder& entry = m_folders.at(folder);
        return entry.names.count(AsciiUpper(name)) != 0;
    }

private:
    struct Folder
    {
        std::optional<fs::path> host;
        std::unordered_map<std::u16string, std::string> names;  // by upper-case name
    };
    std::unordered_map<std::u16string, Folder> m_folders;
};

// One file of the package bound for the machine.
struct PlannedFile
{
    std::u16string key;
    std::u16string target;  // Windows path
    std::u16string sourceName;
    std::u16string directory;
    int sequence = 0;
    int size = 0;
    DWORD attributes = 0;  // read-only, hidden and system, as the File table gives them
    bool compressed = false;
    fs::path staged;       // where the file is written: a scratch path, or its target when inPlace
    bool inPlace = false;  // a new file, written at its target
    bool extracted = false;
};

// A file's MD5 as the four little-endian numbers of an MsiFileHash row; zeros when it cannot be read.
std::array<int, 4> FileHashParts(const fs::path& path)
{
    std::array<int, 4> parts = {};
    std::ifstream in(path, std::ios::binary);
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    if (!in || !context || !EVP_DigestInit_ex(context, EVP_md5(), nullptr))
    {
        EVP_MD_CTX_free(context);
        return parts;
    }
    char buffer[65536];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0)
        EVP_DigestUpdate(context, buffer, static_cast<std::size_t>(in.gcount()));
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context, digest, &length);
    EVP_MD_CTX_free(context);
    for (int i = 0; i < 4 && static_cast<unsigned>(i * 4 + 3) < length; ++i)
        parts[i] = static_cast<int>(uint32_t{digest[i * 4]} | uint32_t{digest[i * 4 + 1]} << 8 |
                                    uint32_t{digest[i * 4 + 2]} << 16 | uint32_t{digest[i * 4 + 3]} << 24);
    return parts;
}

// The time a cabinet keeps for a file (MS-DOS date and time, taken as UTC) as the file's last
// write, so a file laid down is older than its creation and is not taken for the user's own.
void SetCabinetTime(int fd, USHORT date, USHORT time)
{
    std::tm parts = {};
    parts.tm_year = 80 + (date >> 9);
    parts.tm_mon = ((date >> 5) & 0xF) - 1;
    parts.tm_mday = date & 0x1F;
    parts.tm_hour = time >> 11;
    parts.tm_min = (time >> 5) & 0x3F;
    parts.tm_sec = (time & 0x1F) * 2;
    const time_t seconds = timegm(&parts);
    if (seconds <= 0)
        return;
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ::futimens(fd, times);
}

// What FDI's callbacks reach through pvUser while one cabinet is extracted.
struct Extraction
{
    std::map<std::string, PlannedFile*> wanted;  // by cabinet entry name (the File key)
    bool writeFailed = false;
};

FNALLOC(CabAlloc)
{
    return std::malloc(cb);
}

FNFREE(CabFree)
{
    std::free(pv);
}

FNOPEN(CabOpen)
{
    (void)pmode;  // cabinets are only read
    int flags = (oflag & _O_RDWR) ? O_RDWR : (oflag & _O_WRONLY) ? O_WRONLY : O_RDONLY;
    if (oflag & _O_CREAT)
        flags |= O_CREAT;
    if (oflag & _O_TRUNC)
        flags |= O_TRUNC;
    return ::open(pszFile, flags | O_CLOEXEC, 0644);
}

FNREAD(CabRead)
{
    const ssize_t done = ::read(static_cast<int>(hf), pv, cb);
    return done < 0 ? static_cast<UINT>(-1) : static_cast<UINT>(done);
}

FNWRITE(CabWrite)
{
    const ssize_t done = ::write(static_cast<int>(hf), pv, cb);
    return done < 0 ? static_cast<UINT>(-1) : static_cast<UINT>(done);
}

FNCLOSE(CabClose)
{
    return ::close(static_cast<int>(hf));
}

FNSEEK(CabSeek)
{
    return static_cast<LONG>(::lseek(static_cast<int>(hf), dist, seektype));
}

FNFDINOTIFY(CabNotify)
{
    auto& extraction = *static_cast<Extraction*>(pfdin->pv);
    switch (fdint)
    {
        case fdintCOPY_FILE:
        {
            const auto found = extraction.wanted.find(pfdin->psz1);
            if (found == extraction.wanted.end() || found->second->extracted)
                return 0;
            const int fd =
                ::open(found->second->staged.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (fd < 0)
            {
                extraction.writeFailed = true;
                return -1;
            }
            return fd;
        }
        case fdintCLOSE_FILE_INFO:
        {
            SetCabinetTime(static_cast<int>(pfdin->hf), pfdin->date, pfdin->time);
            const bool closed = ::close(static_cast<int>(pfdin->hf)) == 0;
            const auto found = extraction.wanted.find(pfdin->psz1);
            if (found != extraction.wanted.end())
                found->second->extracted = closed;
            return closed ? TRUE : FALSE;
        }
        default:
            return 0;
    }
}

// Extracts the wanted files of one cabinet file; false when the cabinet cannot be read whole.
bool ExtractCabinet(const fs::path& cabinet, Extraction& extraction)
{
    ERF erf = {};
    const HFDI fdi =
        FDICreate(CabAlloc, CabFree, CabOpen, CabRead, CabWrite, CabClose, CabSeek, cpuUNKNOWN, &erf);
    if (!fdi)
        return false;
    std::string name = cabinet.filename().string();
    std::string folder = cabinet.parent_path().string() + "/";
    const BOOL copied = FDICopy(fdi, name.data(), folder.data(), 0, CabNotify, nullptr, &extraction);
    FDIDestroy(fdi);
    return copied && !extraction.writeFailed;
}

bool WriteBytes(const fs::path& path, const std::vector<char>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out.flush());
}

}  // namespace

UINT InstallExecution::SourceMissing(std::u16string_view what)
{
    if (m_sourcePackage.empty())
        return Fail(1311, what);
    // A change or repair from the cached package whose source is gone: the user interface is asked
    // for the source (RESOLVESOURCE), and the install ends with 1612 once rolled back.
    Record record(0);
    m_session.ProcessMessage(INSTALLMESSAGE_RESOLVESOURCE, record);
    m_session.Log(u"The source of this product is gone: " + std::u16string(what));
    m_sourceAbsent = true;
    return ERROR_INSTALL_FAILURE;
}

ExistingFile InstallExecution::DescribeExistingFile(const std::u16string& target, const fs::path& host,
                                                    const std::u16string& fileKey)
{
    ExistingFile existing;
    DWORD handle = 0;
    if (const DWORD size = GetFileVersionInfoSizeW(target.c_str(), &handle); size > 0)
    {
        std::vector<BYTE> block(size);
        VS_FIXEDFILEINFO* fixed = nullptr;
        UINT length = 0;
        if (GetFileVersionInfoW(target.c_str(), 0, size, block.data()) &&
            VerQueryValueW(block.data(), u"\\", reinterpret_cast<void**>(&fixed), &length) && fixed &&
            length >= sizeof(VS_FIXEDFILEINFO))
            existing.version = FileVersion{static_cast<uint16_t>(fixed->dwFileVersionMS >> 16),
                                           static_cast<uint16_t>(fixed->dwFileVersionMS),
                                           static_cast<uint16_t>(fixed->dwFileVersionLS >> 16),
                                           static_cast<uint16_t>(fixed->dwFileVersionLS)};
    }
    // Written more than two seconds (the coarsest file clock Windows keeps) after it was created.
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    if (GetFileAttributesExW(target.c_str(), GetFileExInfoStandard, &data))
    {
        const auto ticks = [](const FILETIME& time)
        { return (uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime; };
        existing.modifiedAfterCreation =
            ticks(data.ftLastWriteTime) > ticks(data.ftCreationTime) + 20'000'000;
    }
    if (TableExists(m_session.GetDatabase(), u"MsiFileHash"))
    {
        const auto rows =
            QueryRows(m_session.GetDatabase(),
                      u"SELECT `HashPart1`, `HashPart2`, `HashPart3`, `HashPart4` FROM `MsiFileHash` "
                      u"WHERE `File_` = ?",
                      {fileKey});
        if (!rows.empty())
        {
            std::array<int, 4> expected = {};
            for (int i = 0; i < 4; ++i)
                expected[i] = rows[0]->fields[i + 1].integer;
            existing.hashDiffers = FileHashParts(host) != expected;
        }
    }
    return existing;
}

std::optional<std::vector<char>> InstallExecution::EmbeddedCabinet(std::u16string_view name)
{
    // A patch's cabinets travel in the patch; look there first when one carries the name, as the
    // cached package of a patched product never has them.
    for (const auto* list : {&m_newPatches, &m_appliedPatches})
        for (const PatchPackage& patch : *list)
            if (auto bytes = PatchCabinet(patch, name))
                return std::vector<char>(bytes->begin(), bytes->end());
    std::shared_ptr<Database> source = m_session.GetDatabase();
    if (!m_sourcePackage.empty())
    {
        MSIHANDLE handle = 0;
        if (MsiOpenDatabaseW(m_sourcePackage.c_str(), MSIDBOPEN_READONLY, &handle) != ERROR_SUCCESS)
        {
            SourceMissing(m_sourcePackage);
            return std::nullopt;
        }
        source = LookupMsiHandleAs<Database>(handle);
        MsiCloseHandle(handle);
        if (!source)
        {
            SourceMissing(m_sourcePackage);
            return std::nullopt;
        }
    }
    const auto rows =
        QueryRows(source, u"SELECT `Data` FROM `_Streams` WHERE `Name` = ?", {std::u16string(name)});
    if (rows.empty() || !rows[0]->fields[1].stream)
        return std::nullopt;
    return *rows[0]->fields[1].stream;
}

UINT InstallExecution::CreateFolders()
{
    if (!TableExists(m_session.GetDatabase(), u"CreateFolder"))
        return ERROR_SUCCESS;
    for (const auto& row :
         QueryRows(m_session.GetDatabase(), u"SELECT `Directory_`, `Component_` FROM `CreateFolder`"))
    {
        const InstallComponent* component = FindComponent(row->fields[2].Text());
        if (!component || !component->installing || component->fromSource)
            continue;
        const std::u16string folder = TargetFolder(row->fields[1].Text());
        const auto host = Host(folder);
        if (!host || !m_script.CreateFolder(*host))
            return Fail(1310, folder);
    }
    return ERROR_SUCCESS;
}

UINT InstallExecution::RemoveFolders()
{
    if (!TableExists(m_session.GetDatabase(), u"CreateFolder"))
        return ERROR_SUCCESS;
    for (const auto& row :
         QueryRows(m_session.GetDatabase(), u"SELECT `Directory_`, `Component_` FROM `CreateFolder`"))
    {
        const InstallComponent* component = FindComponent(row->fields[2].Text());
        if (component && component->removing && !component->sharedElsewhere)
            RemoveEmptyFolders(row->fields[1].Text());
    }
    return ERROR_SUCCESS;
}

void InstallExecution::RemoveEmptyFolders(std::u16string_view directory)
{
    std::u16string current(directory);
    // Standard folders (ProgramFilesFolder, ...) and the root stay whatever they hold.
    while (!current.empty() && current != u"TARGETDIR" && !current.ends_with(u"Folder"))
    {
        const auto rows = QueryRows(
            m_session.GetDatabase(),
            u"SELECT `Directory_Parent`, `DefaultDir` FROM `Directory` WHERE `Directory` = ?", {current});
        if (rows.empty())
            return;
        const std::u16string parent = rows[0]->fields[1].Text();
        const std::u16string folder = TargetFolder(current);
        if (parent.empty() || folder == TargetFolder(parent))
            return;
        const auto host = Host(folder);
        if (!host || !m_script.RemoveEmptyFolder(*host))
            return;
        current = parent;
    }
}

UINT InstallExecution::RemoveFiles()
{
    HostFolders hosts;
    std::vector<std::u16string> emptied;
    for (const InstallComponent& component : m_components)
    {
        if ((!component.removing && !component.leavesMachine) || component.sharedElsewhere)
            continue;
        for (const auto& row :
             QueryRows(m_session.GetDatabase(), u"SELECT `FileName` FROM `File` WHERE `Component_` = ?",
                       {component.key}))
        {
            const std::u16string name = LongName(row->fields[1].Text());
            const std::u16string folder = TargetFolder(component.directory);
            const auto host = IsPlainFileName(name) ? hosts.File(folder, name) : std::nullopt;
            if (!host || !m_script.RemoveFile(*host))
                return Fail(1306, folder + name);
            if (!Step({name, folder}, 1))
                return ERROR_INSTALL_USEREXIT;
        }
        if (std::find(emptied.begin(), emptied.end(), component.directory) == emptied.end())
            emptied.push_back(component.directory);
    }
    // Folders go once their files are gone; each is looked at once, with its parents while empty.
    for (auto directory = emptied.rbegin(); directory != emptied.rend(); ++directory)
        RemoveEmptyFolders(*directory);
    return ERROR_SUCCESS;
}

UINT InstallExecution::InstallFiles()
{
    const auto& database = m_session.GetDatabase();
    const int sourceBits = SummaryNumber(database, PID_WORDCOUNT);
    std::vector<PlannedFile> files;
    const auto rows = QueryRows(database,
                                u"SELECT `File`, `Component_`, `FileName`, `Attributes`, `Sequence`, "
                                u"`FileSize`, `Version` FROM `File` ORDER BY `Sequence`");
    std::unordered_map<std::u16string, std::u16string> versions;  // a companion file takes its companion's
    for (const auto& row : rows)
        versions.emplace(row->fields[1].Text(), row->fields[7].Text());
    const std::u16string mode = m_session.Property(u"REINSTALLMODE");
    HostFolders hosts;
    std::vector<fs::path> newTargets;  // files that are not there yet are written in place
    std::unordered_set<std::string> newTargetNames;
    for (const auto& row : rows)
    {
        const InstallComponent* component = FindComponent(row->fields[2].Text());
        if (!component || !component->installing || component->fromSource)
            continue;
        const std::u16string name = row->fields[3].Text();
        const std::u16string folder = TargetFolder(component->directory);
        const std::u16string target = folder + LongName(name);
        const std::u16string sourceName = (sourceBits & kSourceShortNames) ? ShortName(name) : LongName(name);
        if (!IsPlainFileName(LongName(name)) || !IsPlainFileName(sourceName))
            return Fail(1310, target);
        const auto host = hosts.File(folder, LongName(name));
        if (!host)
            return Fail(1310, target);
        const bool exists = hosts.Exists(folder, LongName(name));
        if (exists)
        {
            std::u16string version = row->fields[7].Text();
            if (const auto companion = versions.find(version); companion != versions.end())
                version = companion->second;
            if (!ReplacesExistingFile(DescribeExistingFile(target, *host, row->fields[1].Text()),
                                      ParseFileVersion(version), mode))
            {
                m_session.Log(u"InstallFiles: " + target + u" stays (the file rules keep it).");
                continue;
            }
        }
        PlannedFile file;
        file.key = row->fields[1].Text();
        file.directory = component->directory;
        file.target = target;
        file.sourceName = sourceName;
        file.size = row->fields[6].integer;
        file.attributes = static_cast<DWORD>(row->fields[4].integer) &
                          (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
        const int attributes = row->fields[4].integer;
        file.compressed = (attributes & kFileCompressed)      ? true
                          : (attributes & kFileNoncompressed) ? false
                                                              : (sourceBits & kSourceCompressed) != 0;
        file.sequence = row->fields[5].integer;
        // A file that replaces another is staged and moved into place; a new one is written where
        // it goes, its removal noted first (all such notes in one piece).
        file.inPlace = !exists && newTargetNames.insert(host->string()).second;
        file.staged = file.inPlace ? *host : m_script.ScratchPath();
        if (file.inPlace)
            newTargets.push_back(*host);
        files.push_back(std::move(file));
    }
    if (files.empty())
        return ERROR_SUCCESS;
    std::unordered_set<std::string> folders;
    for (const PlannedFile& file : files)
        if (file.inPlace && folders.insert(file.staged.parent_path().string()).second &&
            !m_script.CreateFolder(file.staged.parent_path()))
            return Fail(1310, file.target);
    if (!m_script.NoteNewFiles(newTargets))
        return Fail(1310, files.front().target);

    // Compressed files, cabinet by cabinet: a file belongs to the first medium whose last sequence
    // reaches its own.
    const auto media =
        QueryRows(database, u"SELECT `LastSequence`, `Cabinet` FROM `Media` ORDER BY `LastSequence`");
    std::map<std::u16string, Extraction> byCabinet;
    for (PlannedFile& file : files)
    {
        if (!file.compressed)
            continue;
        std::u16string cabinet;
        for (const auto& medium : media)
        {
            if (medium->fields[1].integer >= file.sequence)
            {
                cabinet = medium->fields[2].Text();
                break;
            }
        }
        if (cabinet.empty())
            return Fail(1311, file.key);
        byCabinet[cabinet].wanted[ToUtf8(file.key)] = &file;
    }
    for (auto& [cabinet, extraction] : byCabinet)
    {
        fs::path cabinetPath;
        if (cabinet.starts_with(u"#"))
        {
            const auto bytes = EmbeddedCabinet(std::u16string_view(cabinet).substr(1));
            if (m_sourceAbsent)
                return ERROR_INSTALL_FAILURE;
            cabinetPath = m_script.ScratchPath();
            if (!bytes || !WriteBytes(cabinetPath, *bytes))
                return Fail(1311, cabinet);
        }
        else
        {
            const auto host = Host(m_session.Property(u"SourceDir") + cabinet);
            std::error_code error;
            if (!host || !fs::is_regular_file(*host, error))
                return SourceMissing(cabinet);
            cabinetPath = *host;
        }
        if (!ExtractCabinet(cabinetPath, extraction))
            return Fail(1335, cabinet);
        for (const auto& [name, file] : extraction.wanted)
            if (!file->extracted)
                return Fail(1335, cabinet + u": " + file->key);
    }

    // Uncompressed files are copied from the source folders.
    for (PlannedFile& file : files)
    {
        if (file.compressed)
            continue;
        std::u16string sourceFolder;
        m_session.Costing().GetSourcePath(file.directory, sourceFolder);
        const auto source = Host(sourceFolder + file.sourceName);
        std::error_code error;
        if (!source || !fs::copy_file(*source, file.staged, fs::copy_options::overwrite_existing, error))
            return m_sourcePackage.empty() ? Fail(1308, sourceFolder + file.sourceName)
                                           : SourceMissing(sourceFolder + file.sourceName);
        fs::last_write_time(file.staged, fs::last_write_time(*source, error), error);  // the source's date
    }

    for (PlannedFile& file : files)
    {
        const std::size_t slash = file.target.rfind(u'\\') + 1;
        const auto target = file.inPlace
                                ? std::optional<fs::path>(file.staged)
                                : hosts.File(file.target.substr(0, slash), file.target.substr(slash));
        if (!target || (!file.inPlace && (!m_script.CreateFolder(target->parent_path()) ||
                                          !m_script.PlaceFile(file.staged, *target))))
            return Fail(1310, file.target);
        if (file.attributes && !SetFileAttributesW(file.target.c_str(), file.attributes))
            return Fail(1310, file.target);
        const std::size_t cut = file.target.rfind(u'\\') + 1;
        if (!Step({file.target.substr(cut), u"", u"", u"", u"", FromUtf8(std::to_string(file.size)), u"", u"",
                   file.target.substr(0, cut)},
                  file.size))
            return ERROR_INSTALL_USEREXIT;
    }
    return ERROR_SUCCESS;
}

}  // namespace winplatform::msi
