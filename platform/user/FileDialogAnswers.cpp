// File dialogs that nobody drives: answered from the answers script and recorded, as message
// boxes are (user/MessageBox.h).
#include <unistd.h>

#include "kernel/Utf.h"
#include "machine/Machine.h"
#include "user/FileDialog.h"
#include "user/MessageBox.h"

namespace winplatform
{

namespace
{

bool IsButtonName(std::string_view answer)
{
    return answer.starts_with("ID") &&
           answer.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") == std::string::npos;
}

}  // namespace

std::optional<std::u16string> FileDialogAnswerFromScript(std::string_view script, std::u16string_view title,
                                                         bool& ruled)
{
    ruled = false;
    const std::string folded = FoldedAscii(ToUtf8(title));
    while (!script.empty())
    {
        const size_t end = script.find('\n');
        const std::string_view line = TrimmedRulePart(script.substr(0, end));
        script = end == std::string_view::npos ? std::string_view() : script.substr(end + 1);
        if (line.empty() || line.front() == '#')
        {
            continue;
        }
        // A path may hold '=' only after a pattern: the first '=' separates them here, so that
        // "Save As=C:\a=b.txt" answers with the whole path.
        const size_t equals = line.find('=');
        const std::string_view answer =
            TrimmedRulePart(equals == std::string_view::npos ? line : line.substr(equals + 1));
        if (equals != std::string_view::npos &&
            folded.find(FoldedAscii(TrimmedRulePart(line.substr(0, equals)))) == std::string::npos)
        {
            continue;
        }
        // Answers for message boxes (IDYES, numbers) are not a file dialog's.
        if (answer == "IDOK" || answer == "IDCANCEL")
        {
            ruled = true;
            return answer == "IDOK" ? std::optional<std::u16string>(u"") : std::nullopt;
        }
        if (answer.empty() || IsButtonName(answer) ||
            answer.find_first_not_of("0123456789") == std::string::npos)
        {
            continue;
        }
        ruled = true;
        return FromUtf8(answer);
    }
    return std::nullopt;
}

void RecordFileDialog(const FileDialogState& state, BOOL chosen, const char* source)
{
    std::string line = std::to_string(::getpid());
    line += state.save ? "\tsave\t" : "\topen\t";
    line += ToUtf8(state.title);
    line += '\t';
    line += chosen ? ToUtf8(state.ofn->lpstrFile) : std::string("IDCANCEL");
    line += '\t';
    line += source;
    Machine::Current().AppendRecord("filedialog", line);
}

}  // namespace winplatform
