/*
 * Makes installer packages by running command-line tools on files in one temporary folder that the
 * builder owns. A method picks a fresh numbered name or copies its base package, puts together an
 * argument list and hands it to RunTool, which throws unless the tool exits with 0. Base packages
 * are therefore left unchanged, and a returned package comes from a tool that succeeded or from a
 * plain copy. The files go with the builder, so it must outlive the use of its packages.
 */
#include "testsupport/packages/PackageBuilder.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace testsupport
{

std::u16string ZPath(const std::filesystem::path& hostPath)
{
    // Dots are resolved in the text alone, without following links: "/tmp/x/../a.msi" becomes
    // "Z:\tmp\a.msi".
    const std::string text = std::filesystem::absolute(hostPath).lexically_normal().string();
    std::u16string out = u"Z:";
    for (const char c : text)
    {
        // Test paths are ASCII (temporary folders and the repository); keep it a plain widening.
        out += c == '/' ? u'\\' : static_cast<char16_t>(static_cast<unsigned char>(c));
    }
    return out;
}

void RunTool(const std::vector<std::string>& argv, const std::filesystem::path& workingDir)
{
    // The output goes to a file and not a pipe, so a talkative tool cannot block on a full pipe
    // while this process waits for it.
    TempDir scratch("tool");
    const std::filesystem::path log = scratch.Path() / "output.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The child performs these actions in the order they were added, so standard output must
    // already point at the log when standard error is made a copy of it.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // A tool that tries to read input gets end of file instead of waiting on the terminal.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (!workingDir.empty())
    {
        posix_spawn_file_actions_addchdir_np(&actions, workingDir.c_str());
    }
    std::vector<char*> args;
    for (const std::string& arg : argv)
    {
        // The pointers refer to the strings in `argv`, which outlive the call. No shell is
        // involved, so spaces and quotes in an argument need no escaping.
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    pid_t pid = 0;
    // The tool is looked up on PATH and inherits this process's environment. `argv` must hold at
    // least the tool's name.
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
    {
        throw std::runtime_error("cannot start " + argv[0]);
    }
    int status = 0;
    // A signal may interrupt the wait before the child has ended; only then is it repeated.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR)
    {
    }
    // Death by a signal counts as failure too. The log is read here because `scratch` deletes it
    // when the function is left.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    {
        std::ifstream in(log);
        std::stringstream text;
        text << in.rdbuf();
        std::string command;
        for (const std::string& arg : argv)
        {
            command += arg + " ";
        }
        throw std::runtime_error(command + "failed: " + text.str());
    }
}

PackageBuilder::PackageBuilder() : m_dir("packages") {}

std::filesystem::path PackageBuilder::NextName(std::string_view stem, std::string_view extension)
{
    // The counter is shared by all stems and extensions, so no name comes twice: text from
    // FromWxsText is saved as "inline-1.wxs", and its package becomes "inline-1-2.msi".
    return m_dir.Path() / (std::string(stem) + "-" + std::to_string(++m_counter) + std::string(extension));
}

Package PackageBuilder::Copy(const Package& base)
{
    const std::filesystem::path copy = NextName(base.path.stem().string(), ".msi");
    std::filesystem::copy_file(base.path, copy);
    return {copy, ZPath(copy)};
}

Package PackageBuilder::FromWxs(const std::filesystem::path& wxs,
                                const std::vector<std::pair<std::string, std::string>>& defines,
                                const std::filesystem::path& sourceDir)
{
    const std::filesystem::path out = NextName(wxs.stem().string(), ".msi");
    std::vector<std::string> argv = {"wixl", "-o", out.string()};
    for (const auto& [name, value] : defines)
    {
        argv.push_back("-D");
        argv.push_back(name + "=" + value);
    }
    argv.push_back(std::filesystem::absolute(wxs).string());
    // Relative File sources are found through the working directory, which is why the .wxs path
    // itself is passed as absolute.
    RunTool(argv, sourceDir.empty() ? std::filesystem::absolute(wxs).parent_path() : sourceDir);
    return {out, ZPath(out)};
}

Package PackageBuilder::FromWxsText(std::string_view wxs, const std::filesystem::path& sourceDir)
{
    const std::filesystem::path source = NextName("inline", ".wxs");
    // The temporary stream closes at the end of this statement, so the text is fully on disk
    // before wixl reads it.
    std::ofstream(source) << wxs;
    return FromWxs(source, {}, sourceDir.empty() ? m_dir.Path() : sourceDir);
}

Package PackageBuilder::FromIdt(const std::filesystem::path& folder)
{
    std::vector<std::filesystem::path> tables;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
    {
        if (entry.path().extension() == ".idt")
        {
            tables.push_back(entry.path());
        }
    }
    // Directory iteration has no fixed order; sorting makes the tables go in the same way on every
    // run.
    std::sort(tables.begin(), tables.end());
    const std::filesystem::path out = NextName(folder.filename().string(), ".msi");
    std::vector<std::string> argv = {"msibuild", out.string()};
    for (const auto& table : tables)
    {
        argv.push_back("-i");
        argv.push_back(table.string());
    }
    RunTool(argv, folder);
    return {out, ZPath(out)};
}

Package PackageBuilder::WithIdt(const Package& base, const std::vector<std::filesystem::path>& idtFiles)
{
    Package copy = Copy(base);
    std::vector<std::string> argv = {"msibuild", copy.path.string()};
    for (const auto& table : idtFiles)
    {
        argv.push_back("-i");
        argv.push_back(std::filesystem::absolute(table).string());
    }
    // The check for an empty list also guards front(), which needs at least one element.
    RunTool(argv,
            idtFiles.empty() ? m_dir.Path() : std::filesystem::absolute(idtFiles.front()).parent_path());
    return copy;
}

Package PackageBuilder::WithQueries(const Package& base, const std::vector<std::string>& queries)
{
    Package copy = Copy(base);
    if (queries.empty())
    {
        return copy;
    }
    std::vector<std::string> argv = {"msibuild", copy.path.string()};
    // The statements are passed in the given order, so a later one can build on an earlier one.
    for (const std::string& query : queries)
    {
        argv.push_back("-q");
        argv.push_back(query);
    }
    RunTool(argv, m_dir.Path());
    return copy;
}

std::filesystem::path PackageBuilder::Cabinet(const std::vector<std::filesystem::path>& files,
                                              std::string_view name)
{
    // The caller's name is used as it stands, without a number, so asking twice for the same name
    // gives the same path.
    const std::filesystem::path out = m_dir.Path() / std::string(name);
    std::vector<std::string> argv = {"gcab", "-c", "-n", out.string()};
    for (const auto& file : files)
    {
        argv.push_back(std::filesystem::absolute(file).string());
    }
    RunTool(argv, m_dir.Path());
    return out;
}

Package PackageBuilder::WithCabinet(const Package& base, const std::filesystem::path& cabinet,
                                    std::string_view streamName)
{
    Package copy = Copy(base);
    // The tool runs in the builder's folder, so a relative `cabinet` is looked up there.
    RunTool({"msibuild", copy.path.string(), "-a", std::string(streamName), cabinet.string()}, m_dir.Path());
    return copy;
}

void WriteLargePackageIdt(const std::filesystem::path& folder, int features, int components)
{
    std::filesystem::create_directories(folder);
    {
        // Binary mode keeps the written \r\n as it is. The braces around each table close its file
        // before the next one is begun.
        std::ofstream out(folder / "Feature.idt", std::ios::binary);
        // An idt file starts with three lines: column names, column types, then the table's name
        // with its key columns. In the types a capital letter marks a column that may be empty, as
        // Feature_Parent is for the root.
        out << "Feature\tFeature_Parent\tTitle\tDescription\tDisplay\tLevel\tDirectory_\tAttributes\r\n"
            << "s38\tS38\tL64\tL255\tI2\ti2\tS72\ti2\r\n"
            << "Feature\tFeature\r\n";
        for (int f = 0; f < features; ++f)
        {
            // The features form a tree with up to 8 children each: F1 to F8 hang under F0, and F9
            // under F1, as (9 - 1) / 8 = 1. Display takes the odd numbers 1, 3, 5, which order the
            // features and show them expanded.
            out << "F" << f << "\t" << (f == 0 ? std::string() : "F" + std::to_string((f - 1) / 8))
                << "\tFeature " << f << "\t\t" << (f * 2 + 1) << "\t1\tINSTALLDIR\t0\r\n";
        }
    }
    {
        std::ofstream out(folder / "Component.idt", std::ios::binary);
        out << "Component\tComponentId\tDirectory_\tAttributes\tCondition\tKeyPath\r\n"
            << "s72\tS38\ts72\ti2\tS255\tS72\r\n"
            << "Component\tComponent\r\n";
        for (int c = 0; c < components; ++c)
        {
            char guid[40];
            // The number appears in both ends of the GUID, so each component has its own: 255
            // gives {000000FF-0000-4000-8000-0000000000FF}. That is 38 characters and a null,
            // which fit in 40.
            std::snprintf(guid, sizeof guid, "{%08X-0000-4000-8000-%012X}", c, c);
            out << "C" << c << "\t" << guid << "\tINSTALLDIR\t0\t\t\r\n";
        }
    }
    {
        std::ofstream out(folder / "FeatureComponents.idt", std::ios::binary);
        out << "Feature_\tComponent_\r\n"
            << "s38\ts72\r\n"
            << "FeatureComponents\tFeature_\tComponent_\r\n";
        for (int c = 0; c < components; ++c)
        {
            // Components are dealt out in turn: with 3 features and 7 components, F0 gets C0, C3
            // and C6. `features` must not be 0 when there are components, as it is the divisor.
            out << "F" << (c % features) << "\tC" << c << "\r\n";
        }
    }
    {
        std::ofstream out(folder / "Directory.idt", std::ios::binary);
        // TARGETDIR has no parent and is the root; INSTALLDIR below it is the folder that the
        // feature and component rows name.
        out << "Directory\tDirectory_Parent\tDefaultDir\r\n"
            << "s72\tS72\tl255\r\n"
            << "Directory\tDirectory\r\n"
            << "TARGETDIR\t\tSourceDir\r\n"
            << "INSTALLDIR\tTARGETDIR\tLarge\r\n";
    }
    {
        std::ofstream out(folder / "Property.idt", std::ios::binary);
        out << "Property\tValue\r\n"
            << "s72\tl0\r\n"
            << "Property\tProperty\r\n"
            << "ProductCode\t{0B1B2B3B-0000-4000-8000-000000000001}\r\n"
            << "ProductName\tLarge\r\n";
    }
}

}  // namespace testsupport
