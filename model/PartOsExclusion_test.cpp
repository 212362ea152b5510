// Operating-system exclusion from the core part's ZTPropertyProduct rows (ZTPROD64BITOSEXC and
// ZTHIDEFROMSUMMARYDIALOG), asked on a 64-bit machine and, in a second program, on a 32-bit one:
// the toolbox asks the machine's kind once per process.
#include <gtest/gtest.h>

#include "machine/Machine.h"
#include "model/PartsFixture.h"
#include "toolbox/Utilities.h"

namespace
{

using namespace partstest;

#ifdef PARTS_32BIT_MACHINE
#define PARTS_OS_SUITE PartsOsExclusionOn32BitWindows
#else
#define PARTS_OS_SUITE PartsOsExclusionOn64BitWindows
#endif

TEST(PARTS_OS_SUITE, AnswersOfTheCorePartsRows)
{
#ifdef PARTS_32BIT_MACHINE
    winplatform::Machine::Current().SetSetting("Windows", "Is64Bit", "0");
    ASSERT_FALSE(TavoToolbox::IsWow64());
#else
    ASSERT_TRUE(TavoToolbox::IsWow64());
#endif
    PartsEnvironment env;
    auto core = env.Populate(u"Core");
    auto member = env.Populate(u"Member");
    std::vector<std::u16string> conflicts;
    core->ResolveCorePart(env.distribution, conflicts);
    member->ResolveCorePart(env.distribution, conflicts);
    bool excluded = true;
    bool hidden = false;
#ifdef PARTS_32BIT_MACHINE
    // Only the 64-bit question is answered on a 32-bit system: the core part's rows exclude it.
    EXPECT_FALSE(member->GetCoreOSExclusion(2, excluded, hidden));
    EXPECT_FALSE(excluded);
    EXPECT_FALSE(hidden);
    EXPECT_TRUE(member->GetCoreOSExclusion(3, excluded, hidden));
    EXPECT_TRUE(excluded);
    EXPECT_TRUE(hidden);
#else
    // A 64-bit-only part is never excluded on a 64-bit system; the 32-bit question is answered.
    EXPECT_TRUE(member->GetCoreOSExclusion(3, excluded, hidden));
    EXPECT_FALSE(excluded);
    EXPECT_FALSE(hidden);
    EXPECT_FALSE(member->GetCoreOSExclusion(2, excluded, hidden));
    EXPECT_FALSE(excluded);
    EXPECT_TRUE(hidden);
#endif
    // The own rows of a part without any: no restriction, not hidden.
    auto languages = env.Populate(u"Languages");
    EXPECT_FALSE(languages->GetOwnOSExclusion(TavoToolbox::IsWow64() ? 2 : 3, excluded, hidden));
    EXPECT_FALSE(hidden);
}

}  // namespace
