// The answers script as file dialogs read it: any bytes, the first line standing for the dialog's
// title. A rule that answers gives IDOK's empty name, or a name that is no button and no number.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "kernel/Utf.h"
#include "user/FileDialog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t end = input.find('\n');
    const std::u16string title = winplatform::FromUtf8(input.substr(0, end));
    const std::string_view script =
        end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
    bool ruled = false;
    const auto answer = winplatform::FileDialogAnswerFromScript(script, title, ruled);
    if (answer && !ruled)
    {
        std::abort();  // only a rule answers
    }
    if (answer && answer->find(u'\n') != std::u16string::npos)
    {
        std::abort();  // one line is one answer
    }
    if (answer && answer->size() > 2 && answer->starts_with(u"ID") &&
        answer->find_first_not_of(u"ABCDEFGHIJKLMNOPQRSTUVWXYZ", 2) == std::u16string::npos)
    {
        std::abort();  // a button's name is never taken as a file name
    }
    return 0;
}
