/*
 * Checks that descriptors written as SDDL text can be parsed, applied to a file and found again,
 * and that malformed text fails with a particular error. The fixture applies a descriptor through
 * the Win32 calls but reads the side store directly, so the tests compare the stored text itself.
 * The last test takes SIDs alone from text to binary and back.
 */
#include <gtest/gtest.h>

#include "aclapi.h"
#include "errhandlingapi.h"
#include "files/FilesTestSupport.h"
#include "files/SideStore.h"
#include "sddl.h"
#include "winbase.h"
#include "winerror.h"

namespace
{

class SecurityDescriptorTest : public filestest::FolderTest
{
protected:
    // The record is looked up by host path and inode, so the file must exist under this name. A
    // file without stored security yields "(none)", which stands out in a failed comparison.
    std::string Stored(std::string_view name)
    {
        struct stat st;
        // ASSERT_ macros need a void function, so this helper and Apply use EXPECT_ and carry on
        // after a failure.
        EXPECT_EQ(::stat(H(name).c_str(), &st), 0);
        return winplatform::sidestore::Get(H(name), st.st_ino).security.value_or("(none)");
    }

    // What callers do: the descriptor from text, the information word from its control, then the file.
    DWORD Apply(const char16_t* sddl, const std::u16string& file)
    {
        PSECURITY_DESCRIPTOR sd = nullptr;
        EXPECT_TRUE(
            ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &sd, nullptr));
        SECURITY_DESCRIPTOR_CONTROL control = 0;
        DWORD revision = 0;
        EXPECT_TRUE(GetSecurityDescriptorControl(sd, &control, &revision));
        BOOL present = FALSE, defaulted = FALSE;
        PACL dacl = nullptr;
        EXPECT_TRUE(GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted));
        SECURITY_INFORMATION info = present ? DACL_SECURITY_INFORMATION : 0;
        // SetNamedSecurityInfoW is given the ACL but not the control word, so the P of "D:P" has
        // to travel as this flag.
        if (control & SE_DACL_PROTECTED)
        {
            info |= PROTECTED_DACL_SECURITY_INFORMATION;
        }
        // The call takes a writable string, hence the copy of the const name.
        std::u16string name = file;
        const DWORD result =
            SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT, info, nullptr, nullptr, dacl, nullptr);
        // dacl points into sd, so the descriptor must outlive the call above.
        LocalFree(sd);
        return result;
    }
};

TEST_F(SecurityDescriptorTest, DescriptorsFromTextAreKeptForTheFile)
{
    WriteHost("data", "x");
    PSECURITY_DESCRIPTOR sd = nullptr;
    ULONG size = 0;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(u"D:(A;CIOI;FA;;;AU)", SDDL_REVISION_1,
                                                                     &sd, &size));
    EXPECT_GT(size, 20u);
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ASSERT_TRUE(GetSecurityDescriptorControl(sd, &control, &revision));
    EXPECT_EQ(control & (SE_DACL_PRESENT | SE_SACL_PRESENT | SE_DACL_PROTECTED), SE_DACL_PRESENT);
    // Starts as a non-null dummy, so the null check below proves that the call wrote the result.
    PSID owner = reinterpret_cast<PSID>(1);
    BOOL defaulted = FALSE;
    ASSERT_TRUE(GetSecurityDescriptorOwner(sd, &owner, &defaulted));
    EXPECT_EQ(owner, nullptr);
    LocalFree(sd);

    EXPECT_EQ(Apply(u"D:(A;CIOI;FA;;;AU)", W(u"DATA")), 0u);
    EXPECT_EQ(Stored("data"), "D:(A;CIOI;FA;;;AU)");
    // Apply passes no owner, so O:BA is parsed yet absent from the stored text. Spellings stay as
    // given: 0x1f01ff is not turned into FA.
    EXPECT_EQ(Apply(u"O:BAD:P(A;;FR;;;WD)(D;OICI;0x1f01ff;;;S-1-5-32-546)", W(u"data")), 0u);
    EXPECT_EQ(Stored("data"), "D:P(A;;FR;;;WD)(D;OICI;0x1f01ff;;;S-1-5-32-546)");
    // The record follows the file through a rename by the layer.
    ASSERT_TRUE(MoveFileExW(W(u"data").c_str(), W(u"renamed").c_str(), 0));
    EXPECT_EQ(Stored("renamed"), "D:P(A;;FR;;;WD)(D;OICI;0x1f01ff;;;S-1-5-32-546)");
    EXPECT_EQ(Apply(u"D:(A;;FA;;;AU)", W(u"missing")), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(SecurityDescriptorTest, BadTextIsRefused)
{
    struct Case
    {
        const char16_t* sddl;
        DWORD error;
    };
    // In order: unknown trustee, unknown ACE type, five fields instead of six, unknown flag,
    // unclosed parenthesis, unknown section, malformed SID.
    const Case cases[] = {
        {u"D:(A;;FA;;;NOPE)", ERROR_INVALID_SID},
        {u"D:(Q;;FA;;;AU)", ERROR_INVALID_ACL},
        {u"D:(A;;FA;;AU)", ERROR_INVALID_ACL},
        {u"D:(A;XX;FA;;;AU)", ERROR_INVALID_ACL},
        {u"D:(A;;FA;;;AU", ERROR_INVALID_PARAMETER},
        {u"Z:whatever", ERROR_INVALID_PARAMETER},
        {u"O:S-1-x", ERROR_INVALID_SID},
    };
    for (const Case& c : cases)
    {
        PSECURITY_DESCRIPTOR sd = nullptr;
        EXPECT_FALSE(
            ConvertStringSecurityDescriptorToSecurityDescriptorW(c.sddl, SDDL_REVISION_1, &sd, nullptr))
            << winplatform::ToUtf8(c.sddl);
        EXPECT_EQ(GetLastError(), c.error) << winplatform::ToUtf8(c.sddl);
    }
    PSECURITY_DESCRIPTOR sd = nullptr;
    EXPECT_FALSE(ConvertStringSecurityDescriptorToSecurityDescriptorW(u"D:", 2, &sd, nullptr));
}

TEST_F(SecurityDescriptorTest, StringSidsRoundTrip)
{
    PSID sid = nullptr;
    ASSERT_TRUE(ConvertStringSidToSidW(u"S-1-5-21-1-2-3-1001", &sid));
    LPWSTR text = nullptr;
    ASSERT_TRUE(ConvertSidToStringSidW(sid, &text));
    EXPECT_EQ(winplatform::ToUtf8(text), "S-1-5-21-1-2-3-1001");
    LocalFree(text);
    LocalFree(sid);
    // The alias BA comes back in its numeric form, so a round trip need not return the text it was
    // given.
    ASSERT_TRUE(ConvertStringSidToSidW(u"BA", &sid));
    ASSERT_TRUE(ConvertSidToStringSidW(sid, &text));
    EXPECT_EQ(winplatform::ToUtf8(text), "S-1-5-32-544");
    LocalFree(text);
    LocalFree(sid);
    EXPECT_FALSE(ConvertStringSidToSidW(u"S-2-5", &sid));
}

}  // namespace
