#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "msi/costing/CostingNames.h"

using winplatform::msi::NameIndex;

namespace
{

std::u16string Wide(const std::string& text)
{
    return std::u16string(text.begin(), text.end());
}

}  // namespace

// Every name of a package-sized table is found after the index has grown many times; names that
// share a prefix, differ in case or are absent are told apart; a repeated name keeps its first id.
TEST(MsiCostingNames, FindsEveryNameAndOnlyThose)
{
    std::vector<std::u16string> names;
    for (int i = 0; i < 50000; ++i)
    {
        names.push_back(u"C" + Wide(std::to_string(i)));
    }
    names.push_back(u"c1");          // case differs from C1
    names.push_back(u"");            // an empty key
    names.push_back(u"Comp\u00e9");  // beyond ASCII
    names.push_back(u"C7");          // repeats C7: keeps the first id
    const auto keyOf = [&](int id) { return std::u16string_view(names[id]); };

    NameIndex index;
    EXPECT_EQ(-1, index.Find(u"C1", keyOf));  // empty index
    for (int id = 0; id < static_cast<int>(names.size()); ++id)
    {
        index.Add(id, keyOf);
    }
    for (int id = 0; id < 50000; ++id)
    {
        ASSERT_EQ(id, index.Find(names[id], keyOf)) << id;
    }
    const struct
    {
        std::u16string_view name;
        int id;
    } cases[] = {
        {u"c1", 50000}, {u"", 50001},    {u"Comp\u00e9", 50002}, {u"C7", 7},
        {u"C", -1},     {u"C50000", -1}, {u"C01", -1},           {u"Comp", -1},
    };
    for (const auto& each : cases)
    {
        EXPECT_EQ(each.id, index.Find(each.name, keyOf)) << std::string(each.name.begin(), each.name.end());
    }

    index.Clear();
    EXPECT_EQ(-1, index.Find(u"C1", keyOf));
}
