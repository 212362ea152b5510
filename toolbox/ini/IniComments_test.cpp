// Comment keeping reaches into the document's records: nothing in the library's interface hands
// comments out.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "toolbox/ini/IniDocument.h"
#include "toolbox/ini/IniModel.h"

namespace
{

IniDocument* LoadWithComments(const std::string& bytes, uint8_t sorted)
{
    IniDocument* document = ini_create(sorted);
    ini_set_options(document, 3 | INI_KEEP_COMMENTS);
    FILE* stream = std::tmpfile();
    std::fwrite(bytes.data(), 1, bytes.size(), stream);
    std::rewind(stream);
    EXPECT_EQ(ini_load_stream(document, stream), 0);
    std::fclose(stream);
    return document;
}

}  // namespace

TEST(ToolboxIniDocument, KeptCommentsAttachToTheNextSectionOrItem)
{
    IniDocument* document =
        LoadWithComments("; about A\n[A]\n; about k\nbad line\nk=v\n; again\nk=w\n; trailing\n", 0);
    const tavoini::Section& section = *document->sections.at(0);
    EXPECT_EQ(section.comments, (tavoini::Comments{"; about A"}));
    // A repeated key takes the newer comments in place of the old.
    EXPECT_EQ(section.items.at(0)->comments, (tavoini::Comments{"; again"}));
    EXPECT_EQ(document->pendingComments, (tavoini::Comments{"; trailing"}));
    ini_free(document);

    IniDocument* sorted = LoadWithComments("; about A\n[A]\nk=v\n", 1);
    EXPECT_TRUE(sorted->sections.at(0)->comments.empty());
    ini_free(sorted);
}
