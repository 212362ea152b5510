/*
 * Checks the copy-on-write strings of both kinds, HeapString and MfcOmegaString, through their
 * public calls. The typed tests run the same steps for each kind: sharing and detaching of the
 * text block, index rules at the end of the text, formatting, and in-place edits. Inside a test
 * the steps build on each other, since one object is edited step by step and the later
 * expectations depend on its text so far. The last test mixes the kinds, where a block can't be
 * shared and the text is copied.
 */
#include "toolbox/OmegaString.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{

using namespace TavoToolbox;
using HeapString = OmegaString<WCHAR*>;

// Needs no members: it only carries the type parameter. Each TYPED_TEST below is compiled and run
// once for each type in Kinds, so an expectation has to hold for both.
template <typename S>
class ToolboxOmegaString : public ::testing::Test
{
};
using Kinds = ::testing::Types<HeapString, MfcOmegaString>;
TYPED_TEST_SUITE(ToolboxOmegaString, Kinds);

TYPED_TEST(ToolboxOmegaString, CopiesShareUntilOneWrites)
{
    TypeParam first(u"shared text");
    TypeParam second(first);
    // Equal pointers show that the copy took a reference to the same block instead of duplicating
    // the text, hence the count of 2.
    EXPECT_EQ(first.GetCOWHandle().Get(), second.GetCOWHandle().Get());
    EXPECT_EQ(first.GetCOWHandle().Get()->GetRefCount(), 2);
    // The first write to a shared block must move the writer to its own block; otherwise first
    // would change as well. Afterwards first is the sole owner again, with a count of 1.
    second.append(u" changed");
    EXPECT_NE(first.GetCOWHandle().Get(), second.GetCOWHandle().Get());
    EXPECT_EQ(std::u16string(first.c_str()), u"shared text");
    EXPECT_EQ(std::u16string(second.c_str()), u"shared text changed");
    EXPECT_EQ(first.GetCOWHandle().Get()->GetRefCount(), 1);

    TypeParam third;
    third.assign(first);
    EXPECT_EQ(third.GetCOWHandle().Get(), first.GetCOWHandle().Get());
    const TypeParam& self = first;  // self-assignment must keep the text
    first = self;
    EXPECT_EQ(std::u16string(first.c_str()), u"shared text");
}

TYPED_TEST(ToolboxOmegaString, PositionsAndBuffers)
{
    TypeParam text;
    // Starting exactly at the end is valid and gives an empty string; a start of 4 in three
    // characters is not. npos takes whatever remains, but an explicit count must fit: start 1 with
    // count 3 would need a fourth character.
    EXPECT_EQ(text.assign(u"abc", 3, TypeParam::npos), 0u);
    EXPECT_TRUE(text.empty());
    EXPECT_THROW(text.assign(u"abc", 4, TypeParam::npos), OmegaOutOfRange);
    EXPECT_THROW(text.assign(u"abc", 1, 3), OmegaOutOfRange);

    text.assign(u"xyz");
    EXPECT_THROW(text.at(3), OmegaOutOfRange);
    // Writing at the index equal to the length appends, and so does npos, so "xyz" becomes "xyz!"
    // and then "xyz!?". Reading with at has no such allowance, and an index further out, such as 9
    // with length 5, throws.
    text.set_at(3, u'!');
    text.set_at(TypeParam::npos, u'?');
    EXPECT_EQ(std::u16string(text.c_str()), u"xyz!?");
    EXPECT_THROW(text.set_at(9, u'x'), OmegaOutOfRange);

    WCHAR* buffer = text.GetBuffer(10);
    buffer[0] = u'a';
    buffer[1] = u'b';
    buffer[2] = u'c';
    buffer[3] = 0;
    // With -1 the length is taken from the terminator written into the buffer, so the null at
    // index 3 matters.
    text.ReleaseBuffer(-1);
    EXPECT_EQ(text.length(), 3u);

    TypeParam path(u"C:\\dir\\file");
    // The second argument counts back from the end. The text has 11 characters with backslashes at
    // 2 and 6: 11 - 5 = 6 still includes the later one, while 11 - 6 = 5 leaves only the one at 2.
    EXPECT_EQ(path.rfind(u'\\', 0), 6u);
    EXPECT_EQ(path.rfind(u'\\', 5), 6u);
    EXPECT_EQ(path.rfind(u'\\', 6), 2u);
    EXPECT_EQ(path.find(u"dir"), 3u);
}

TYPED_TEST(ToolboxOmegaString, FormatsGrowAndBadFormatsStop)
{
    TypeParam text;
    const std::u16string longText(200, u'x');
    EXPECT_EQ(text.format(u"%s", longText.c_str()), 200u);
    EXPECT_EQ(std::u16string(text.c_str()), longText);
    // The shorter result replaces the 200 characters instead of being added to them.
    EXPECT_EQ(text.format(u"%d-%s", 42, u"a"), 4u);
    EXPECT_EQ(std::u16string(text.c_str()), u"42-a");
    // A format the formatter can never produce ends with an error, not with an endless buffer.
    EXPECT_THROW(text.format(u"%q %q %q"), OmegaFormatError);
}

TYPED_TEST(ToolboxOmegaString, EditsAndComparisons)
{
    TypeParam text(u"  a-b-a-b");
    text.trim_left();
    EXPECT_EQ(std::u16string(text.c_str()), u"a-b-a-b");
    // Inserted text is not searched again; otherwise replacing "a" with "aa" would never finish.
    EXPECT_EQ(text.replace_all(u"a", u"aa"), 2u);
    EXPECT_EQ(std::u16string(text.c_str()), u"aa-b-aa-b");
    // The range covers indexes 0 to 3, so the "b" at 3 changes and the one at 8 stays.
    EXPECT_EQ(text.replace_all(u"b", u"c", 0, 4), 1u);
    EXPECT_EQ(std::u16string(text.c_str()), u"aa-c-aa-b");
    // A count past the end means "to the end", however large.
    EXPECT_EQ(text.replace_all(u"b", u"c", 5, std::numeric_limits<size_t>::max() - 2), 1u);
    EXPECT_EQ(std::u16string(text.c_str()), u"aa-c-aa-c");
    EXPECT_EQ(text.replace_all(u"c", u"b", 0, std::numeric_limits<size_t>::max()), 2u);
    EXPECT_EQ(std::u16string(text.c_str()), u"aa-b-aa-b");
    EXPECT_EQ(text.replace_all(u"b", u"c", 0, 4), 1u);
    text.replace(u"X", 0, 2);
    EXPECT_EQ(std::u16string(text.c_str()), u"X-c-aa-b");
    // Keeps three characters from index 2 and drops the rest of the object's own text.
    text.mid(2, 3);
    EXPECT_EQ(std::u16string(text.c_str()), u"c-a");

    TypeParam abc(u"abc");
    EXPECT_GT(TypeParam(u"abcd").compare(u"abc"), 0);
    EXPECT_LT(abc.compare(u"abcd"), 0);
    // Only the first two characters are compared, so the differing third one doesn't count.
    EXPECT_EQ(abc.compare(u"abX", 2), 0);
    EXPECT_TRUE(abc.equals(u"abc"));
    EXPECT_FALSE(abc.equals(u"ab"));
}

TEST(ToolboxOmegaStringKinds, AssigningAcrossKindsCopies)
{
    HeapString heap(u"heap");
    MfcOmegaString mfc(u"mfc");
    mfc.assign(heap);
    EXPECT_EQ(std::u16string(mfc.c_str()), u"heap");
    // The blocks differ in kind, so the text is copied and the source's reference count stays at
    // 1.
    EXPECT_NE(static_cast<const void*>(mfc.GetCOWHandle().Get()),
              static_cast<const void*>(heap.GetCOWHandle().Get()));
    EXPECT_EQ(heap.GetCOWHandle().Get()->GetRefCount(), 1);
    const int heapKind = heap.GetCOWHandle().Get()->GetKindId();
    const int mfcKind = mfc.GetCOWHandle().Get()->GetKindId();
    EXPECT_NE(heapKind, 0);
    EXPECT_NE(mfcKind, 0);
    EXPECT_NE(heapKind, mfcKind);

    MfcOmegaString other(u"other");
    other.assign(mfc);
    // Within one kind, assign shares the block again.
    EXPECT_EQ(other.GetCOWHandle().Get(), mfc.GetCOWHandle().Get());
    EXPECT_EQ(mfc.GetCOWHandle().Get()->GetKindId(), mfcKind);

    // The virtual constructors make strings of the same class.
    IOmegaString<WCHAR, omega_char_traits>* made = heap.Create(u'z', 3);
    EXPECT_EQ(std::u16string(made->c_str()), u"zzz");
    made->Delete();

    WCHAR* one = OmegaMakeCharBuffer(u'q');
    EXPECT_EQ(std::u16string(one), u"q");
    // The caller owns this buffer and must release it with the array form.
    delete[] one;
}

}  // namespace
