// Security descriptors from SDDL text, and SetNamedSecurityInfoW keeping a file's descriptor in the
// machine's side store. A descriptor is a self-relative block with Windows' header and SIDs; each
// access list carries its entries as checked SDDL text after the ACL header (marked in Sbz1), which
// is all the layer ever reads back.
#include <sys/stat.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "aclapi.h"
#include "errhandlingapi.h"
#include "files/PathResolve.h"
#include "files/SideStore.h"
#include "kernel/Utf.h"
#include "sddl.h"
#include "security/Sids.h"
#include "winbase.h"
#include "winerror.h"

using namespace winplatform;

namespace
{

// Tells lists written by AppendAcl from real binary ones. AclText refuses a list without it, since
// the bytes after the header would not be text.
constexpr BYTE kTextAclMark = 0x5A;
constexpr BYTE kAclRevision = 2;

// The fixed start of a self-relative descriptor, 20 bytes without padding. The last four fields
// are byte offsets from the start of the block, and 0 means that the part is absent.
struct DescriptorHeader
{
    BYTE Revision;
    BYTE Sbz1;
    WORD Control;
    DWORD Owner;
    DWORD Group;
    DWORD Sacl;
    DWORD Dacl;
};

// The known two-letter codes of a field, concatenated ("CIOI", "FA", "GRGW").
bool AllCodes(std::u16string_view text, std::initializer_list<std::u16string_view> codes)
{
    // Codes are read in pairs from the start, so "CIOI" is CI then OI and an odd length cannot be
    // valid. Empty text passes, which lets an entry leave its flags or rights blank.
    if (text.size() % 2)
    {
        return false;
    }
    for (size_t i = 0; i < text.size(); i += 2)
    {
        const std::u16string_view code = text.substr(i, 2);
        bool known = false;
        for (std::u16string_view c : codes)
        {
            known = known || c == code;
        }
        if (!known)
        {
            return false;
        }
    }
    return true;
}

bool IsHexNumber(std::u16string_view text)
{
    if (text.size() < 3 || text[0] != u'0' || (text[1] != u'x' && text[1] != u'X'))
    {
        return false;
    }
    for (char16_t c : text.substr(2))
    {
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F')))
        {
            return false;
        }
    }
    // Ten characters are "0x" and eight digits, the most that fit a 32-bit access mask. The check
    // at the top already required at least one digit.
    return text.size() <= 10;
}

// Checks one access list body ("P(A;CIOI;FA;;;AU)(D;;GW;;;BG)"); 0 or the error; counts entries.
DWORD CheckAcl(std::u16string_view body, WORD& count)
{
    size_t i = 0;
    // Flags before the first entry.
    while (i < body.size() && body[i] != u'(')
    {
        // substr stops at the end of the text, so looking ahead near the end compares a shorter
        // piece and simply does not match.
        if (body.substr(i, 2) == u"AI" || body.substr(i, 2) == u"AR")
        {
            i += 2;
        }
        else if (body[i] == u'P')
        {
            ++i;
        }
        else if (body.substr(i, 17) == u"NO_ACCESS_CONTROL")
        {
            i += 17;
        }
        else
        {
            return ERROR_INVALID_ACL;
        }
    }
    // A body of flags alone, or an empty one, skips the next loop and is valid with no entries.
    count = 0;
    while (i < body.size())
    {
        // Entries must follow each other directly; even a space between two of them is refused.
        if (body[i] != u'(')
        {
            return ERROR_INVALID_ACL;
        }
        // The first closing bracket ends the entry, so an entry cannot contain brackets of its
        // own.
        const size_t close = body.find(u')', i);
        if (close == std::u16string_view::npos)
        {
            return ERROR_INVALID_ACL;
        }
        std::vector<std::u16string_view> fields;
        std::u16string_view ace = body.substr(i + 1, close - i - 1);
        size_t start = 0;
        // Runs one step past the end so that the last field is stored too. "A;CIOI;FA;;;AU" gives
        // six fields: A, CIOI, FA, two empty ones and AU.
        for (size_t k = 0; k <= ace.size(); ++k)
        {
            if (k == ace.size() || ace[k] == u';')
            {
                fields.push_back(ace.substr(start, k - start));
                start = k + 1;
            }
        }
        // A seventh field is allowed but not examined, and neither are the fourth and fifth.
        if (fields.size() != 6 && fields.size() != 7)
        {
            return ERROR_INVALID_ACL;
        }
        static constexpr std::u16string_view kTypes[] = {u"A",  u"D",  u"OA", u"OD", u"AU",
                                                         u"AL", u"OU", u"OL", u"ML"};
        bool typeKnown = false;
        for (std::u16string_view t : kTypes)
        {
            typeKnown = typeKnown || t == fields[0];
        }
        if (!typeKnown || !AllCodes(fields[1], {u"CI", u"OI", u"NP", u"IO", u"ID", u"SA", u"FA"}))
        {
            return ERROR_INVALID_ACL;
        }
        // Rights are either one hex mask or a run of two-letter codes; a mix such as "0x1GR" fails
        // both tests.
        if (!IsHexNumber(fields[2]) &&
            !AllCodes(fields[2], {u"GA", u"GR", u"GW", u"GX", u"RC", u"SD", u"WD", u"WO", u"RP", u"WP",
                                  u"CC", u"DC", u"LC", u"SW", u"LO", u"DT", u"CR", u"FA", u"FR", u"FW",
                                  u"FX", u"KA", u"KR", u"KW", u"KX", u"NR", u"NW", u"NX"}))
        {
            return ERROR_INVALID_ACL;
        }
        // An empty result means that the text names no SID. It has its own error, so callers can
        // tell a bad account from a bad list.
        if (SidFromText(fields[5]).empty())
        {
            return ERROR_INVALID_SID;
        }
        ++count;
        i = close + 1;
    }
    return ERROR_SUCCESS;
}

// Splits "O:..G:..D:..S:.." into its sections; false when malformed.
bool SplitSections(std::u16string_view text, std::map<char16_t, std::u16string>& sections)
{
    // Walks the text once, cutting it where a section letter and colon stand outside brackets.
    // "O:BAG:SYD:P(A;;FA;;;AU)" gives O = "BA", G = "SY" and D = "P(A;;FA;;;AU)"; the S of SY
    // starts nothing because no colon follows it.
    size_t i = 0;
    int depth = 0;
    char16_t current = 0;
    size_t start = 0;
    // Stores the section that ends here; before the first letter there is none to store.
    auto flush = [&](size_t end)
    {
        if (current)
        {
            sections[current] = std::u16string(text.substr(start, end - start));
        }
    };
    while (i < text.size())
    {
        const char16_t c = text[i];
        if (c == u'(')
        {
            ++depth;
        }
        else if (c == u')')
        {
            --depth;
        }
        else if (depth == 0 && (c == u'O' || c == u'G' || c == u'D' || c == u'S') && i + 1 < text.size() &&
                 text[i + 1] == u':')
        {
            // The running section must be stored before the duplicate test, or "O:BAO:SY" would
            // not be seen as naming the owner twice.
            flush(i);
            if (sections.count(c))
            {
                return false;
            }
            current = c;
            start = i + 2;
            i += 2;
            // The index has already moved past letter and colon, so the step at the bottom of the
            // loop must be skipped.
            continue;
        }
        else if (!current)
        {
            return false;
        }
        ++i;
    }
    flush(text.size());
    // Empty text fails here because it has no section, and so does an unclosed bracket.
    return depth == 0 && !sections.empty();
}

std::u16string JoinSections(const std::map<char16_t, std::u16string>& sections)
{
    std::u16string out;
    // The map would iterate D, G, O, S, so the usual SDDL order is spelled out. A section that is
    // present but empty keeps its letter and colon.
    for (char16_t c : {u'O', u'G', u'D', u'S'})
    {
        const auto it = sections.find(c);
        if (it != sections.end())
        {
            out += c;
            out += u':';
            out += it->second;
        }
    }
    return out;
}

void AppendAcl(std::vector<BYTE>& block, std::u16string_view body, WORD count)
{
    ACL acl{};
    acl.AclRevision = kAclRevision;
    acl.Sbz1 = kTextAclMark;
    // Counts one character more than the body. resize fills with zeros and the copy leaves that
    // last one alone, so the text ends in the terminator that AclText looks for. With an 8-byte
    // ACL header, the body "P" gives 8 + 2 * 2 = 12 bytes.
    acl.AclSize = static_cast<WORD>(sizeof(ACL) + (body.size() + 1) * sizeof(WCHAR));
    acl.AceCount = count;
    const size_t at = block.size();
    block.resize(at + acl.AclSize);
    std::memcpy(&block[at], &acl, sizeof acl);
    std::memcpy(&block[at + sizeof acl], body.data(), body.size() * sizeof(WCHAR));
}

// The SDDL body of one of our access lists; empty optional when the list is not ours.
bool AclText(const ACL* acl, std::u16string& body)
{
    // The smallest acceptable list is a header and a terminator, which is what an empty body
    // takes.
    if (!acl || acl->Sbz1 != kTextAclMark || acl->AclSize < sizeof(ACL) + sizeof(WCHAR))
    {
        return false;
    }
    const auto* text = reinterpret_cast<const WCHAR*>(reinterpret_cast<const BYTE*>(acl) + sizeof(ACL));
    body.assign(text, std::char_traits<char16_t>::length(text));
    return true;
}

const DescriptorHeader* Header(PSECURITY_DESCRIPTOR sd)
{
    const auto* header = static_cast<const DescriptorHeader*>(sd);
    // Offsets mean something only in a self-relative block, so other forms yield null like a null
    // pointer or an unknown revision. The query functions below go through this check before they
    // read a field.
    return header && header->Revision == SECURITY_DESCRIPTOR_REVISION && (header->Control & SE_SELF_RELATIVE)
               ? header
               : nullptr;
}

template <class T>
T* Part(PSECURITY_DESCRIPTOR sd, DWORD offset)
{
    // Offset 0 would be the header itself, so it can stand for an absent part. The result points
    // into the descriptor and lasts only as long as that block.
    return offset ? reinterpret_cast<T*>(static_cast<BYTE*>(sd) + offset) : nullptr;
}

// Lets a function set the last error and return FALSE in one statement.
BOOL Fail(DWORD error)
{
    SetLastError(error);
    return FALSE;
}

}  // namespace

// Builds the descriptor in a local vector and hands out memory only at the end, so a failure
// leaves the caller's pointer unchanged and nothing to free. On success the caller owns the block
// and releases it with LocalFree.
BOOL WINAPI ConvertStringSecurityDescriptorToSecurityDescriptorW(LPCWSTR StringSecurityDescriptor,
                                                                 DWORD StringSDRevision,
                                                                 PSECURITY_DESCRIPTOR* SecurityDescriptor,
                                                                 PULONG SecurityDescriptorSize)
{
    if (!StringSecurityDescriptor || !SecurityDescriptor)
    {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    if (StringSDRevision != SDDL_REVISION_1)
    {
        return Fail(ERROR_UNKNOWN_REVISION);
    }
    std::map<char16_t, std::u16string> sections;
    if (!SplitSections(StringSecurityDescriptor, sections))
    {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    // Header space is reserved first, so the block size is the right offset for each part added
    // and is never 0. "D:P" puts its list at offset 20 and makes 32 bytes in all.
    std::vector<BYTE> block(sizeof(DescriptorHeader));
    DescriptorHeader header{};
    header.Revision = SECURITY_DESCRIPTOR_REVISION;
    header.Control = SE_SELF_RELATIVE;
    // The map yields D, G, O, S, so parts lie in that order in the block; readers find them by
    // offset and do not depend on it.
    for (const auto& [letter, text] : sections)
    {
        if (letter == u'O' || letter == u'G')
        {
            const std::vector<BYTE> sid = SidFromText(text);
            if (sid.empty())
            {
                return Fail(ERROR_INVALID_SID);
            }
            (letter == u'O' ? header.Owner : header.Group) = static_cast<DWORD>(block.size());
            block.insert(block.end(), sid.begin(), sid.end());
            continue;
        }
        WORD count = 0;
        if (const DWORD error = CheckAcl(text, count))
        {
            return Fail(error);
        }
        const bool dacl = letter == u'D';
        // The flags are what stands before the first bracket. Without a bracket find returns npos
        // and substr takes the whole text.
        const std::u16string_view flags = std::u16string_view(text).substr(0, text.find(u'('));
        // Set even for an empty body, which keeps an empty list ("D:") distinct from a missing
        // one.
        header.Control |= dacl ? SE_DACL_PRESENT : SE_SACL_PRESENT;
        if (flags.find(u'P') != std::u16string_view::npos &&
            flags.find(u"NO_ACCESS") == std::u16string_view::npos)
        {
            header.Control |= dacl ? SE_DACL_PROTECTED : SE_SACL_PROTECTED;
        }
        // Flags become control bits as well as staying in the stored text, so "D:PAI" reports a
        // present, protected and auto-inherited list.
        if (flags.find(u"AI") != std::u16string_view::npos)
        {
            header.Control |= dacl ? SE_DACL_AUTO_INHERITED : SE_SACL_AUTO_INHERITED;
        }
        if (flags.find(u"AR") != std::u16string_view::npos)
        {
            header.Control |= dacl ? SE_DACL_AUTO_INHERIT_REQ : SE_SACL_AUTO_INHERIT_REQ;
        }
        (dacl ? header.Dacl : header.Sacl) = static_cast<DWORD>(block.size());
        AppendAcl(block, text, count);
    }
    // Only now are the offsets and control bits final, so the header goes into its reserved space
    // last.
    std::memcpy(block.data(), &header, sizeof header);
    void* out = LocalAlloc(0, block.size());
    if (!out)
    {
        // The last error stays as LocalAlloc left it.
        return FALSE;
    }
    std::memcpy(out, block.data(), block.size());
    *SecurityDescriptor = out;
    if (SecurityDescriptorSize)
    {
        *SecurityDescriptorSize = static_cast<ULONG>(block.size());
    }
    return TRUE;
}

BOOL WINAPI IsValidSecurityDescriptor(PSECURITY_DESCRIPTOR pSecurityDescriptor)
{
    // Looks at the header alone; the owner, group and lists are not examined.
    return Header(pSecurityDescriptor) != nullptr;
}

BOOL WINAPI GetSecurityDescriptorControl(PSECURITY_DESCRIPTOR pSecurityDescriptor,
                                         PSECURITY_DESCRIPTOR_CONTROL pControl, LPDWORD lpdwRevision)
{
    const DescriptorHeader* header = Header(pSecurityDescriptor);
    // A null output pointer gives the same error as a bad descriptor, and nothing is written in
    // either case.
    if (!header || !pControl || !lpdwRevision)
    {
        return Fail(ERROR_INVALID_SECURITY_DESCR);
    }
    *pControl = header->Control;
    *lpdwRevision = header->Revision;
    return TRUE;
}

BOOL WINAPI GetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR pSecurityDescriptor, LPBOOL lpbDaclPresent,
                                      PACL* pDacl, LPBOOL lpbDaclDefaulted)
{
    // A descriptor without this list still succeeds, with FALSE for presence and a null pointer,
    // so callers must test the flag.
    const DescriptorHeader* header = Header(pSecurityDescriptor);
    if (!header || !lpbDaclPresent || !pDacl || !lpbDaclDefaulted)
    {
        return Fail(ERROR_INVALID_SECURITY_DESCR);
    }
    *lpbDaclPresent = (header->Control & SE_DACL_PRESENT) ? TRUE : FALSE;
    *pDacl = Part<ACL>(pSecurityDescriptor, header->Dacl);
    *lpbDaclDefaulted = (header->Control & SE_DACL_DEFAULTED) ? TRUE : FALSE;
    return TRUE;
}

BOOL WINAPI GetSecurityDescriptorSacl(PSECURITY_DESCRIPTOR pSecurityDescriptor, LPBOOL lpbSaclPresent,
                                      PACL* pSacl, LPBOOL lpbSaclDefaulted)
{
    // Works as the DACL query does, with the SACL bits and offset.
    const DescriptorHeader* header = Header(pSecurityDescriptor);
    if (!header || !lpbSaclPresent || !pSacl || !lpbSaclDefaulted)
    {
        return Fail(ERROR_INVALID_SECURITY_DESCR);
    }
    *lpbSaclPresent = (header->Control & SE_SACL_PRESENT) ? TRUE : FALSE;
    *pSacl = Part<ACL>(pSecurityDescriptor, header->Sacl);
    *lpbSaclDefaulted = (header->Control & SE_SACL_DEFAULTED) ? TRUE : FALSE;
    return TRUE;
}

BOOL WINAPI GetSecurityDescriptorOwner(PSECURITY_DESCRIPTOR pSecurityDescriptor, PSID* pOwner,
                                       LPBOOL lpbOwnerDefaulted)
{
    // An absent owner is a success with a null SID. Descriptors converted from text never carry
    // the defaulted bit, so they report FALSE for it.
    const DescriptorHeader* header = Header(pSecurityDescriptor);
    if (!header || !pOwner || !lpbOwnerDefaulted)
    {
        return Fail(ERROR_INVALID_SECURITY_DESCR);
    }
    *pOwner = Part<BYTE>(pSecurityDescriptor, header->Owner);
    *lpbOwnerDefaulted = (header->Control & SE_OWNER_DEFAULTED) ? TRUE : FALSE;
    return TRUE;
}

BOOL WINAPI GetSecurityDescriptorGroup(PSECURITY_DESCRIPTOR pSecurityDescriptor, PSID* pGroup,
                                       LPBOOL lpbGroupDefaulted)
{
    // Follows the owner query: an absent group is a null SID, not an error.
    const DescriptorHeader* header = Header(pSecurityDescriptor);
    if (!header || !pGroup || !lpbGroupDefaulted)
    {
        return Fail(ERROR_INVALID_SECURITY_DESCR);
    }
    *pGroup = Part<BYTE>(pSecurityDescriptor, header->Group);
    *lpbGroupDefaulted = (header->Control & SE_GROUP_DEFAULTED) ? TRUE : FALSE;
    return TRUE;
}

// Merges the parts selected in SecurityInfo into the file's stored SDDL. Errors are returned, not
// set as the last error, and the store is written once at the very end, so a failure in any part
// leaves the old descriptor whole.
DWORD WINAPI SetNamedSecurityInfoW(LPWSTR pObjectName, SE_OBJECT_TYPE ObjectType,
                                   SECURITY_INFORMATION SecurityInfo, PSID psidOwner, PSID psidGroup,
                                   PACL pDacl, PACL pSacl)
{
    if (!pObjectName)
    {
        return ERROR_INVALID_PARAMETER;
    }
    if (ObjectType != SE_FILE_OBJECT)
    {
        return ERROR_NOT_SUPPORTED;
    }
    ResolvedPath path;
    if (const DWORD error = ResolvePath(pObjectName, path))
    {
        return error;
    }
    // The inode number from stat is needed along with the host path to reach the file's side
    // record.
    struct stat st;
    if (!path.exists || ::stat(path.host.c_str(), &st) != 0)
    {
        return MissingError(path);
    }
    // The parts not named keep what the file had.
    std::map<char16_t, std::u16string> sections;
    const SideRecord record = sidestore::Get(path.host, st.st_ino);
    if (record.security)
    {
        SplitSections(FromUtf8(*record.security), sections);
    }
    // Works on the sections map only. The protection flags are folded into the text because the
    // text is all that gets stored.
    auto setList = [&](char16_t letter, PACL acl, DWORD protectedFlag, DWORD unprotectedFlag) -> DWORD
    {
        std::u16string body;
        if (!acl)
        {
            body = u"NO_ACCESS_CONTROL";  // a null list grants everyone everything
        }
        else if (!AclText(acl, body))
        {
            return ERROR_INVALID_ACL;
        }
        // "PAI(A;;FA;;;AU)" splits into the flags "PAI" and the rest from the bracket on, so the
        // edits below cannot touch a P inside an entry.
        const size_t open = body.find(u'(');
        std::u16string flags = body.substr(0, open == std::u16string::npos ? body.size() : open);
        std::u16string aces = open == std::u16string::npos ? std::u16string() : body.substr(open);
        // With neither flag the list keeps its own setting, and with both, protecting wins.
        // Protecting turns "AI" into "PAI", and unprotecting turns it back.
        if (SecurityInfo & protectedFlag)
        {
            if (flags.find(u'P') == std::u16string::npos || flags.find(u"NO_ACCESS") != std::u16string::npos)
            {
                flags = u"P" + flags;
            }
        }
        else if (SecurityInfo & unprotectedFlag)
        {
            const size_t p = flags.find(u'P');
            if (p != std::u16string::npos && flags.find(u"NO_ACCESS") == std::u16string::npos)
            {
                flags.erase(p, 1);
            }
        }
        sections[letter] = flags + aces;
        return ERROR_SUCCESS;
    };
    if (SecurityInfo & OWNER_SECURITY_INFORMATION)
    {
        // Selecting the owner makes the SID mandatory. It is kept as text, so the caller's buffer
        // is not needed afterwards.
        if (!IsValidSid(psidOwner))
        {
            return ERROR_INVALID_OWNER;
        }
        sections[u'O'] = SidToText(static_cast<const BYTE*>(psidOwner));
    }
    if (SecurityInfo & GROUP_SECURITY_INFORMATION)
    {
        if (!IsValidSid(psidGroup))
        {
            return ERROR_INVALID_PRIMARY_GROUP;
        }
        sections[u'G'] = SidToText(static_cast<const BYTE*>(psidGroup));
    }
    // The protection flags count only together with this bit; on their own they change nothing.
    if (SecurityInfo & DACL_SECURITY_INFORMATION)
    {
        if (const DWORD error = setList(u'D', pDacl, PROTECTED_DACL_SECURITY_INFORMATION,
                                        UNPROTECTED_DACL_SECURITY_INFORMATION))
        {
            return error;
        }
    }
    if (SecurityInfo & SACL_SECURITY_INFORMATION)
    {
        // Audit lists need the privilege, so it is checked before the list is looked at. Owner,
        // group or DACL changes made above are dropped with the map when this returns.
        if (!PrivilegeEnabled(8 /* SeSecurityPrivilege */))
        {
            return ERROR_PRIVILEGE_NOT_HELD;
        }
        if (const DWORD error = setList(u'S', pSacl, PROTECTED_SACL_SECURITY_INFORMATION,
                                        UNPROTECTED_SACL_SECURITY_INFORMATION))
        {
            return error;
        }
    }
    // Writes the complete descriptor, merged and untouched parts alike. Setting only a group on
    // "O:BAD:P" stores "O:BAG:SYD:P" when the group is SY.
    sidestore::SetSecurity(path.host, st.st_ino, ToUtf8(JoinSections(sections)));
    return ERROR_SUCCESS;
}
