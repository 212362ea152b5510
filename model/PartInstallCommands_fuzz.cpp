// The texts a package's outside-installer rows and part-file rows give the part install: the
// program command line built from a folder and a command, and the relative paths the product
// cache accepts. Input: UTF-16LE text, a NUL between the folder (or the root) and the command (or
// the path).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "model/PartInstall.h"
#include "toolbox/CPath.h"

namespace
{

void Check(bool condition)
{
    if (!condition)
    {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::u16string text;
    for (size_t i = 0; i + 1 < size; i += 2)
    {
        text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    }
    const size_t cut = text.find(u'\0');
    const std::u16string folder =
        cut == std::u16string::npos ? u"C:\\Program Files\\Tool" : text.substr(0, cut);
    const std::u16string command = cut == std::u16string::npos ? text : text.substr(cut + 1);

    // The command line starts with the folder, quoted exactly when the program name is quoted.
    const std::u16string line = OutsideProgramCommandLine(folder, command);
    Check(line.size() >= folder.size());
    const bool quoted = !line.empty() && line[0] == u'"' && line.compare(1, folder.size(), folder) == 0;
    Check(quoted || line.compare(0, folder.size(), folder) == 0);
    if (quoted)
    {
        // The program's name is closed by the quote: nothing of a folder with blanks runs alone.
        Check(line.find(u'"', 1 + folder.size()) != std::u16string::npos);
    }

    // An accepted path stays below the root it is combined with.
    if (IsContainedRelativePath(command))
    {
        CPath combined(u"C:\\Cache\\Part");
        combined.Append(command.c_str());
        Check(combined.GetString().compare(0, 13, u"C:\\Cache\\Part") == 0);
        Check(combined.GetString().find(u"\\..\\") == std::u16string::npos);
    }
    std::u16string list;
    AppendTransform(list, command, folder);
    QuoteInstallValue(command);
    SplitPropertyNames(command);
    return 0;
}
