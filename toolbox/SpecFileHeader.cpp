/*
 * Builds the commented start of an answer file by loading twenty texts in the output language and
 * formatting them into one fixed template. The section names, keys and state names stand in the
 * template itself and stay the same in every language. The id table, the template's inserts and
 * the argument list run in the same order, so a change to one of them needs the same change in the
 * other two.
 */
#include "toolbox/SpecFileHeader.h"

#include <cerrno>

#include "toolbox/ErrorReport.h"
#include "toolbox/FormatWString.h"
#include "toolbox/TavoOutput.h"

namespace TavoToolbox
{

namespace
{

// A title line: 26 dashes before the title and 33 after.
#define ZT_TITLE_LINE u"; --------------------------  %s  ---------------------------------\r\n"

// The texts go in as values, never as part of the format, so a translation holding a percent
// sign cannot change what is formatted.
constexpr const WCHAR* kTemplate =
    ZT_TITLE_LINE
    u";\r\n"
    u"; %s\r\n"
    u"; %s\r\n"
    u"; %s\r\n"
    u";    %s\r\n"
    u";    %s\r\n"
    u"; %s\r\n"
    u";    %s\r\n"
    u";\r\n"
    u"; %s\r\n"
    u"\r\n"
    u"\r\n"
    u"\r\n"
    ZT_TITLE_LINE
    u"\r\n"
    u"[UserInfo]\r\n"
    u"Name=\r\n"
    u"Company=\r\n"
    u"\r\n"
    u"\r\n"
    ZT_TITLE_LINE
    u"\r\n"
    u";    %sLocal, Absent, NoChange, Default\r\n"
    u"\r\n"
    u";    Local  - %s\r\n"
    u";    Absent - %s\r\n"
    u";    NoChange - %s\r\n"
    u"\r\n"
    u";    %s\r\n"
    u"\r\n"
    u"[Features]\r\n"
    u"\r\n"
    u"\r\n"
    ZT_TITLE_LINE
    u"\r\n"
    u"; *** %s***\r\n"
    u"\r\n"
    u"[Directories]\r\n"
    u";<RootDirectory>=\r\n"
    u"\r\n"
    u"\r\n"
    ZT_TITLE_LINE
    u"[Settings]\r\n"
    u";WelcomeAutoAdvance=1\r\n"
    u"\r\n"
    u"\r\n"
    ZT_TITLE_LINE
    u"[DisableDialogs]\r\n"
    u";UserInfo\r\n"
    u";FeatureInfo1\r\n"
    u";SingleDirectory\r\n"
    u";InstallationType\r\n"
    u";FeatureTree\r\n"
    u";License\r\n"
    u";License2\r\n"
    u";ZTCertificate\r\n"
    u";WinFastStartup\r\n"
    u";ConfirmStart\r\n"
    u";End\r\n"
    u"\r\n";

#undef ZT_TITLE_LINE

// The string ids, in the order of the template's inserts.
constexpr UINT kTextIds[] = {9102, 9103, 9313, 9314, 9315, 9316, 9317, 9318, 9319, 9320,
                             9322, 9323, 9324, 9325, 9326, 9327, 9328, 9329, 9330, 9331};
constexpr size_t kTextCount = sizeof kTextIds / sizeof kTextIds[0];

}  // namespace

void BuildSpecFileHeader(std::u16string& out)
{
    TavoOutput* const output = TavoOutput::GetOutputData();
    std::u16string texts[kTextCount];
    for (size_t i = 0; i < kTextCount; ++i)
    {
        // The position in the table decides where a text lands: texts[0] is the first title, and
        // texts[11] (id 9323) stands directly before "Local, Absent", so it has to bring its own
        // closing space.
        output->LoadToolboxString(kTextIds[i], texts[i]);
    }
    const int length =
        FormatWString(out, kTemplate, texts[0].c_str(), texts[1].c_str(), texts[2].c_str(), texts[3].c_str(),
                      texts[4].c_str(), texts[5].c_str(), texts[6].c_str(), texts[7].c_str(),
                      texts[8].c_str(), texts[9].c_str(), texts[10].c_str(), texts[11].c_str(),
                      texts[12].c_str(), texts[13].c_str(), texts[14].c_str(), texts[15].c_str(),
                      texts[16].c_str(), texts[17].c_str(), texts[18].c_str(), texts[19].c_str());
    // Ties the id table to the arguments written out above. It does not count the %s in the
    // template, which have to be kept at twenty by hand.
    static_assert(kTextCount == 20, "the template has twenty inserts");
    // A negative length means that the formatting failed, so `out` must not be used as a header.
    if (length < 0)
    {
        RaiseCRuntimeError(EINVAL, u"_stprintf");
    }
}

}  // namespace TavoToolbox
