/*
 * Checks the language table row by row, including that the lookup is case-sensitive and that an
 * unlisted or empty language gives an empty codec name.
 */
#include "LocaleData.h"

#include <gtest/gtest.h>

namespace qthost
{

TEST(LanguageCodecName, OnlyTheTableLanguagesHaveACodec)
{
    const struct
    {
        const char* language;
        const char* codec;
    } rows[] = {{"Japanese", "Shift-JIS"}, {"Korean", "EUC-KR"},
                {"ChineseS", "GBK"},       {"korean", ""},
                {"ChineseT", ""},          {"", ""}};
    for (const auto& row : rows)
    {
        EXPECT_EQ(QByteArray(row.codec), LanguageCodecName(QString::fromUtf8(row.language))) << row.language;
    }
}

}  // namespace qthost
