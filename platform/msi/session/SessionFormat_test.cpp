// Formatted text and conditions against a session.
#include <gtest/gtest.h>

#include <string>

#include "msi/session/SessionTestSupport.h"
#include "processenv.h"

using msitest::Handle;
using sessiontest::MsiSession;
using sessiontest::Narrow;

namespace
{

// The text comes in two calls. The first offers no room, so even an empty result must answer
// ERROR_MORE_DATA for want of space for its terminator; any other answer, ERROR_SUCCESS included,
// is reported as "<error>".
std::u16string Format(MSIHANDLE session, MSIHANDLE record)
{
    DWORD length = 0;
    WCHAR empty[1] = {};
    if (MsiFormatRecordW(session, record, empty, &length) != ERROR_MORE_DATA)
    {
        return u"<error>";
    }
    // The reported length leaves out the terminator. For "sample value" the first call gives 12,
    // the buffer and the second call's capacity are 13, and the second call gives 12 again.
    std::u16string text(length + 1, u'\0');
    ++length;
    if (MsiFormatRecordW(session, record, text.data(), &length) != ERROR_SUCCESS)
    {
        return u"<error>";
    }
    // Cutting by the returned length, not at the first null, keeps a null that the text itself
    // contains, as "[~]" produces.
    text.resize(length);
    return text;
}

// The session's own formatting of one text, as callers do it: "[1]" with the text in field 1.
std::u16string FormatText(MSIHANDLE session, const std::u16string& text)
{
    Handle record(MsiCreateRecord(1));
    MsiRecordSetStringW(record, 0, u"[1]");
    MsiRecordSetStringW(record, 1, text.c_str());
    return Format(session, record);
}

}  // namespace

// Each case passes through field 1 of a record, so a right answer also shows that references
// inside a field's text are resolved, not just those in the template.
TEST_F(MsiSession, FormatsTextAgainstTheSession)
{
    Handle session(OpenSample());
    // POINTER holds a property's name, not a text to show: "[[POINTER]]" becomes "[SAMPLEPROP]"
    // and then "sample value".
    MsiSetPropertyW(session, u"POINTER", u"SAMPLEPROP");
    SetEnvironmentVariableW(u"ZT_SESSION_ENV", u"from env");
    struct Case
    {
        const char16_t* text;
        const char16_t* expected;
    };
    // Property names are matched by case, so "[samplEPROP]" gives nothing. A brace group
    // disappears when its reference is empty, loses its braces when the reference has a value, and
    // keeps them when it holds no reference.
    const Case cases[] = {
        {u"no brackets at all", u"no brackets at all"},
        {u"<[SAMPLEPROP]>", u"<sample value>"},
        {u"[Unset]|[samplEPROP]", u"|"},
        {u"[[POINTER]]", u"sample value"},  // the inner reference names the outer one
        {u"[NESTED]", u"[SAMPLEPROP]"},     // a property's value is not formatted again
        {u"[%ZT_SESSION_ENV]", u"from env"},
        {u"a[\\[]b[\\]]c", u"a[b]c"},
        {u"[\\x]", u"x"},
        {u"[]", u"[]"},
        {u"open [SAMPLEPROP", u"open [SAMPLEPROP"},
        {u"close ] alone", u"close ] alone"},
        {u"{[SAMPLEPROP] shown}", u"sample value shown"},
        {u"{[Unset] hidden}x", u"x"},
        {u"{plain}", u"{plain}"},
        {u"[#CoreTxt]", u""},  // no target paths before costing
        {u"[$Core]", u""},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(Narrow(FormatText(session, c.text)), Narrow(c.expected)) << Narrow(c.text);
    }
    // This case stays out of the table because its result contains a null, where a plain character
    // pointer would end. The explicit length 3 keeps all of "a", null and "b".
    EXPECT_EQ(FormatText(session, u"a[~]b"), std::u16string(u"a\0b", 3));
}

TEST_F(MsiSession, FormatRecordFieldsAndHandles)
{
    Handle session(OpenSample());
    Handle record(MsiCreateRecord(3));
    MsiRecordSetStringW(record, 1, u"one");
    MsiRecordSetInteger(record, 2, 42);
    // Field 3 was never set, so nothing stands between the space after its colon and the space
    // that ends each field.
    EXPECT_EQ(Narrow(Format(session, record)), "1: one 2: 42 3:  ");  // no template

    MsiRecordSetStringW(record, 0, u"[2]-[1]-[3]-[4]-[SAMPLEPROP]");
    // Field 4 does not exist in this record of three and formats as empty, just like the unset
    // field 3; that leaves three dashes in a row.
    EXPECT_EQ(Narrow(Format(session, record)), "42-one---sample value");

    // A field that refers to itself is formatted once, not forever.
    MsiRecordSetStringW(record, 0, u"[1]");
    MsiRecordSetStringW(record, 1, u"[1][SAMPLEPROP]");
    // The inner "[1]" gives nothing while field 1 is already being formatted, so only the
    // property's value remains.
    EXPECT_EQ(Narrow(Format(session, record)), "sample value");

    Handle database(MsiGetActiveDatabase(session));
    DWORD length = 10;
    WCHAR buffer[10];
    // The database handle is open and valid, but it is neither a session nor 0, so it is refused.
    EXPECT_EQ(MsiFormatRecordW(database, record, buffer, &length), static_cast<UINT>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(MsiFormatRecordW(session, 0, buffer, &length), static_cast<UINT>(ERROR_INVALID_HANDLE));
}

TEST_F(MsiSession, DeeplyNestedTextAndConditionsGiveResultsNotCrashes)
{
    Handle session(OpenSample());
    // Deep enough that code using a stack frame for each level would risk running out of stack.
    const size_t depth = 10000;
    const std::u16string nestedText =
        std::u16string(depth, u'[') + u"SAMPLEPROP" + std::u16string(depth, u']');
    EXPECT_EQ(FormatText(session, nestedText), u"");  // "sample value" names no property, and so on
    // Brackets that are never closed are plain text, so all 10000 come back unchanged.
    EXPECT_EQ(FormatText(session, std::u16string(depth, u'[')), std::u16string(depth, u'['));

    const std::u16string nestedCondition =
        std::u16string(depth, u'(') + u"SAMPLEPROP" + std::u16string(depth, u')');
    // Parentheses nested too deeply make the condition an error instead of a crash. The 50 levels
    // below must still work, so a nesting limit has to lie between the two depths.
    EXPECT_EQ(MsiEvaluateConditionW(session, nestedCondition.c_str()), MSICONDITION_ERROR);
    const std::u16string shallow = std::u16string(50, u'(') + u"SAMPLEPROP" + std::u16string(50, u')');
    EXPECT_EQ(MsiEvaluateConditionW(session, shallow.c_str()), MSICONDITION_TRUE);
    std::u16string nots;
    for (size_t i = 0; i < depth; ++i)
    {
        nots += u"NOT ";
    }
    // A run of NOT is not held to the limit on parentheses. 10000 of them cancel out in pairs and
    // leave the set property true; the next line makes it 10001, which turns the result false.
    EXPECT_EQ(MsiEvaluateConditionW(session, (nots + u"SAMPLEPROP").c_str()), MSICONDITION_TRUE);
    EXPECT_EQ(MsiEvaluateConditionW(session, (nots + u"NOT SAMPLEPROP").c_str()), MSICONDITION_FALSE);
}

TEST_F(MsiSession, ConditionsReadSessionProperties)
{
    Handle session(OpenSample());
    MsiSetPropertyW(session, u"COUNT", u"12");
    EXPECT_EQ(MsiEvaluateConditionW(session, u"SAMPLEPROP = \"sample value\""), MSICONDITION_TRUE);
    // COUNT is stored as the text "12" but compared as a number; compared as text it would sort
    // before "9".
    EXPECT_EQ(MsiEvaluateConditionW(session, u"COUNT > 9 AND VersionNT >= 601"), MSICONDITION_TRUE);
    EXPECT_EQ(MsiEvaluateConditionW(session, u"SAMPLEPROP ~= \"SAMPLE VALUE\""), MSICONDITION_TRUE);
    // A condition without an expression has its own answer, NONE, so that callers can tell it from
    // one that was evaluated as true.
    EXPECT_EQ(MsiEvaluateConditionW(session, u""), MSICONDITION_NONE);
    EXPECT_EQ(MsiEvaluateConditionW(session, nullptr), MSICONDITION_NONE);
    EXPECT_EQ(MsiEvaluateConditionW(session, u"COUNT >"), MSICONDITION_ERROR);
    Handle database(MsiGetActiveDatabase(session));
    // The condition "1" is true by itself, so the error can come only from the handle, which is
    // not a session.
    EXPECT_EQ(MsiEvaluateConditionW(database, u"1"), MSICONDITION_ERROR);
}

TEST_F(MsiSession, NullTemplateFormatsTheDefaultTemplate)
{
    Handle session(OpenSample());
    ASSERT_EQ(MsiSetPropertyW(session, u"imaprop", u"ringer"), ERROR_SUCCESS);
    Handle record(MsiCreateRecord(1));
    MsiRecordSetStringW(record, 1, u"[imaprop]");
    // With field 0 unset the default template is used, and the reference inside field 1 is still
    // resolved.
    EXPECT_EQ(Narrow(Format(session, record)), "1: ringer ");
    MsiRecordSetStringW(record, 1, u"[noprop]");
    // An unset property leaves the field empty, so the space after the colon and the closing space
    // meet.
    EXPECT_EQ(Narrow(Format(session, record)), "1:  ");
    Handle two(MsiCreateRecord(2));
    MsiRecordSetStringW(two, 1, u"a");
    MsiRecordSetInteger(two, 2, 7);
    EXPECT_EQ(Narrow(Format(session, two)), "1: a 2: 7 ");
}
