/*
 * Tests the installer's error classes from the shared base up to the texts in the string tables.
 * TwoArgumentError, a small class with known arguments, drives the base: insert substitution, the
 * message cache that copies share, and the choice of the module that texts come from. The concrete
 * classes are then thrown and caught through the base, and their user, debug and full messages are
 * compared whole. The last tests compare the message tables of the languages with each other and
 * check how module handles are printed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "kernel/Utf.h"
#include "toolbox/MissingFileError.h"
#include "toolbox/NoAdminPriv.h"
#include "toolbox/NoIniFile.h"
#include "toolbox/ObjectNotFound.h"
#include "toolbox/OperationAborted.h"
#include "toolbox/PriorOperationRequired.h"
#include "toolbox/ResourceNotFound.h"
#include "toolbox/StringTable.h"
#include "toolbox/Utilities.h"

// Stands at global scope because the expected texts contain its type name as "class CPart"; inside
// the unnamed namespace the name would carry a prefix.
class CPart
{
};

namespace
{

using ZTInstallerError::IInstallerError;
using ZTInstallerError::MessageStream;

// Turns messages into UTF-8, so that expectations can be plain literals and failures print
// readably.
std::string Narrow(const WCHAR* text)
{
    return winplatform::ToUtf8(text);
}

// A class of the test's own with two arguments and a message id of the test's string table.
class TwoArgumentError : public ArdoInstallerError
{
public:
    // The fixed file, line and code come back in the full messages expected below as "Test.cpp(7):
    // InstallerError -5".
    TwoArgumentError(UINT messageId, const WCHAR* debugText,
                     ZTInstallerError::ResourceModuleProvider provider = nullptr)
        : ArdoInstallerError("Test.cpp", 7, -5, provider, messageId, debugText)
    {
    }
    // Argument 1 is text and argument 2 a number, so both kinds of streaming are covered; other
    // numbers go to the common placeholder text.
    bool WriteMessageArgument(int n, MessageStream& stream) const override
    {
        // Counted before the switch, so a request for an invalid number counts as well.
        ++calls;
        switch (n)
        {
            case 1:
                stream << u"one";
                return true;
            case 2:
                stream << 2;
                return true;
            default:
                return ZTInstallerError::WriteInvalidArgument(stream);
        }
    }
    // Mutable because the override is const. A copy starts with the count of its source and then
    // counts on its own, which is why the cache test adds up both.
    mutable int calls = 0;
};

std::u16string Substitute(const WCHAR* messageTemplate)
{
    const TwoArgumentError error(0, nullptr);
    // Starts filled to show that formatting replaces the text instead of appending to it.
    std::u16string out = u"stale";
    EXPECT_TRUE(error.FormatMessageArguments(out, messageTemplate));
    return out;
}

TEST(ToolboxInstallerErrorBase, Substitution)
{
    // The rules these cases pin down: all digits after a percent sign form one number, so "%12"
    // asks for argument 12 and not for argument 1 followed by "2". "%0" ends the message at once,
    // even in "%012". A percent sign before anything else stays: in "%%%" the first two give one
    // sign and the lone third is kept, hence "%%". A number too large for an integer must give the
    // placeholder and not wrap round to a valid argument.
    const struct
    {
        const char16_t* messageTemplate;
        const char16_t* expected;
    } cases[] = {
        {u"plain", u"plain"},
        {u"100%% sure %1", u"100% sure one"},
        {u"%%1 is literal", u"%1 is literal"},
        {u"a %1 b %2 c", u"a one b 2 c"},
        {u"before %0 after %1", u"before "},
        {u"%12 and %3", u"<Invalid argument number!> and <Invalid argument number!>"},
        {u"%012", u""},
        {u"ends in %", u"ends in %"},
        {u"%x and %%%", u"%x and %%"},
        {u"%99999999999999999999 huge", u"<Invalid argument number!> huge"},
        {u"", u""},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(Narrow(Substitute(c.messageTemplate).c_str()), Narrow(c.expected))
            << Narrow(c.messageTemplate);
    }
    // A null template counts as an empty one: Substitute also expects the call to answer true.
    EXPECT_EQ(Substitute(nullptr), u"");
}

TEST(ToolboxInstallerErrorBase, MessagesBuiltOnceAndSharedByCopies)
{
    auto original = std::make_unique<TwoArgumentError>(19002, u"debug %2 %1");
    // Copied before any text is built, so the sharing must come from a cache common to both
    // objects and not from a finished text that was copied along.
    TwoArgumentError copy(*original);
    EXPECT_EQ(Narrow(original->GetUserMessage()), "one|2|<Invalid argument number!>|");
    const WCHAR* shared = copy.GetUserMessage();
    // Compares the pointers, not the characters: both objects must hand out the same buffer.
    EXPECT_EQ(shared, original->GetUserMessage());
    // The message has three inserts, one call each. Building it a second time would give 6, and
    // building the debug text along with it would give 5.
    EXPECT_EQ(original->calls + copy.calls, 3);  // built once, through the first copy asked

    // The copy sees the cache after the original is gone; the texts are freed with the last copy.
    original.reset();
    EXPECT_EQ(Narrow(copy.GetDebugMessage()), "debug 2 one");
    EXPECT_EQ(Narrow(copy.GetFullMessage()),
              "Test.cpp(7): InstallerError -5\none|2|<Invalid argument number!>|\ndebug 2 one\n");

    // Setters change the values, not the texts already built.
    copy.SetErrorCode(9);
    copy.SetLine(11);
    // A null file reads back as the placeholder, while the full text built earlier still names
    // Test.cpp.
    copy.SetFile(nullptr);
    EXPECT_EQ(copy.GetErrorCode(), 9);
    EXPECT_EQ(copy.GetLine(), 11);
    EXPECT_STREQ(copy.GetFile(), "<No File>");
    EXPECT_EQ(Narrow(copy.GetFullMessage()),
              "Test.cpp(7): InstallerError -5\none|2|<Invalid argument number!>|\ndebug 2 one\n");

    // Assignment joins the cache just as copy construction does: the target had message id 0 and
    // afterwards returns the very buffer of its source.
    TwoArgumentError assigned(0, nullptr);
    assigned = copy;
    EXPECT_EQ(assigned.GetUserMessage(), shared);
}

TEST(ToolboxInstallerErrorBase, NoFileNoDebugTextAndMissingString)
{
    // Id 19999 has no string, which must give an empty user message, whereas a null debug text
    // gives a placeholder.
    const TwoArgumentError error(19999, nullptr);
    EXPECT_EQ(Narrow(error.GetUserMessage()), "");
    EXPECT_EQ(Narrow(error.GetDebugMessage()), "<No Debug Message>");
    // Here the file is cleared before a message is first asked for, so the placeholder does reach
    // the full text. The empty line in that text is the empty user message.
    const TwoArgumentError noFile = []
    {
        TwoArgumentError e(19999, nullptr);
        e.SetFile(nullptr);
        return e;
    }();
    EXPECT_EQ(Narrow(noFile.GetFullMessage()), "<No File>(7): InstallerError -5\n\n<No Debug Message>\n");
    // An empty debug text is a debug text.
    EXPECT_EQ(Narrow(TwoArgumentError(19999, u"").GetDebugMessage()), "");
}

TEST(ToolboxInstallerErrorBase, LongStringsLoadWhole)
{
    // The string holds 60 * 10 = 600 digits between its words. The argument comes after them, so a
    // text cut short while loading would lose both the insert and the end.
    const TwoArgumentError error(19001, nullptr);
    const std::string text = Narrow(error.GetUserMessage());
    std::string digits;
    for (int i = 0; i < 60; ++i)
    {
        digits += "0123456789";
    }
    EXPECT_EQ(text, "Begin " + digits + " one end");
}

TEST(ToolboxInstallerErrorBase, ProviderChoosesTheModule)
{
    // The provider is a plain function pointer, so its lambda cannot capture; these statics carry
    // the values in and out.
    static LONG seenCode = 0;
    static HMODULE localized = nullptr;
    localized = LoadLibraryW(u"ierrloc.dll");
    ASSERT_NE(localized, nullptr) << GetLastError();

    // Without a provider the text comes from the toolbox's module.
    EXPECT_EQ(Narrow(TwoArgumentError(10004, nullptr).GetUserMessage()), "Fatal Error. Operation aborted.");
    const TwoArgumentError provided(10004, nullptr,
                                    [](LONG code)
                                    {
                                        seenCode = code;
                                        return localized;
                                    });
    // The localized text for 10004 has an insert where the toolbox's own text has none, so the
    // argument shows up here only.
    EXPECT_EQ(Narrow(provided.GetUserMessage()), "Localized: aborted one.");
    // The provider is asked with the error's own code, the -5 that TwoArgumentError passes to its
    // base.
    EXPECT_EQ(seenCode, -5);

    // The installer's classes ask the application's localized module, else the program.
    EXPECT_EQ(Narrow(OperationAborted("f", 1, u"x").GetUserMessage()), "Fatal Error. Operation aborted.");
    SetInstallerResourceModuleHook([] { return localized; });
    EXPECT_EQ(Narrow(OperationAborted("f", 1, u"the copy").GetUserMessage()), "Localized: aborted the copy.");
    // The hook is process-wide and must be withdrawn before the module is freed, or later errors
    // would load their texts through a dead handle.
    SetInstallerResourceModuleHook(nullptr);
    FreeLibrary(localized);
}

TEST(ToolboxInstallerErrorBase, CopiesEndOnOtherThreads)
{
    std::exception_ptr caught;
    try
    {
        throw OperationAborted(__FILE__, __LINE__, u"thread");
    }
    catch (...)
    {
        // Keeps the exception alive beyond this handler, so that another thread can raise it
        // again.
        caught = std::current_exception();
    }
    std::u16string seen;
    std::thread(
        [&]
        {
            try
            {
                std::rethrow_exception(caught);
            }
            catch (const UserInstallerError&)
            {
                // The handler for the derived class has to come first, since the base handler
                // would catch user errors too. OperationAborted is no user error and must pass it
                // by.
                seen = u"user";
            }
            catch (const ArdoInstallerError& error)
            {
                seen = error.GetUserMessage();
            }
        })
        .join();
    // The message was first asked for on the joined thread, and the last reference is dropped on
    // this one; `seen` holds its own copy of the text.
    caught = nullptr;
    EXPECT_EQ(Narrow(seen.c_str()), "Fatal Error. Operation aborted.");
}

// Every class: its user, debug and full messages, with a debug text that names each argument and
// one beyond.
TEST(ToolboxInstallerErrorClasses, UserDebugAndFullMessages)
{
    // Shows up in the debug texts padded to eight hex digits, 00400000.
    const HMODULE at4MB = reinterpret_cast<HMODULE>(static_cast<uintptr_t>(0x400000));
    // Five inserts, because ResourceNotFound takes the largest number of arguments, four: module,
    // type, name and system error.
    const WCHAR* const debug = u"[%1][%2][%3][%4][%5]";
    const std::string invalid = "<Invalid argument number!>";
    struct Case
    {
        // Each case throws its own object, so the exception keeps its concrete type until it is
        // caught through the base.
        std::function<void()> raise;
        LONG code;
        std::string user;
        std::string debug;
        bool isUser;
    };
    const Case cases[] = {
        {[&] { throw NoAdminPriv("Setup.cpp", 10, debug); }, 12004,
         "You must have administrative privileges to run this installation.",
         "[" + invalid + "][" + invalid + "][" + invalid + "][" + invalid + "][" + invalid + "]", true},
        {[&] { throw ObjectNotFound("Setup.cpp", 10, typeid(CPart), u"Parts", u"{A1}", debug); }, 10002,
         "Fatal Error. Object not found.", "[class CPart][Parts][{A1}][" + invalid + "][" + invalid + "]",
         false},
        {[&] { throw OperationAborted("Setup.cpp", 10, u"Costing", debug); }, 10004,
         "Fatal Error. Operation aborted.",
         "[Costing][" + invalid + "][" + invalid + "][" + invalid + "][" + invalid + "]", false},
        {[&] { throw PriorOperationRequired("Setup.cpp", 10, u"Install", u"Initialize", debug); }, 10005,
         "Fatal Error. Operations out of sequence.",
         "[Install][Initialize][" + invalid + "][" + invalid + "][" + invalid + "]", false},
        {[&] {
             // The name is an integer id in the form of a pointer and must print as 205; reading
             // it as text would follow an invalid address. The next case passes a real name.
             throw ResourceNotFound("Setup.cpp", 10, at4MB, u"RT_STRING", MAKEINTRESOURCEW(205), 1814, debug);
         },
         10006, "Fatal Error. Unable to load RT_STRING resource 205.",
         "[00400000][RT_STRING][205][1814][" + invalid + "]", false},
        {[&] { throw ResourceNotFound("Setup.cpp", 10, at4MB, u"BITMAP", u"IDB_LOGO", 1813, debug); }, 10006,
         "Fatal Error. Unable to load BITMAP resource IDB_LOGO.",
         "[00400000][BITMAP][IDB_LOGO][1813][" + invalid + "]", false},
        {[&] { throw NoIniFile("Setup.cpp", 10, u"C:\\Dist\\setup.ini", debug); }, 11005,
         "Fatal Error. Unable to find initialization file.",
         "[C:\\Dist\\setup.ini][" + invalid + "][" + invalid + "][" + invalid + "][" + invalid + "]", false},
        {[&] { throw MissingFileError("Setup.cpp", 10, u"a.msi\nb.cab", debug); }, 11501,
         "Error: Missing installation files:\n\na.msi\nb.cab",
         "[a.msi\nb.cab][" + invalid + "][" + invalid + "][" + invalid + "][" + invalid + "]", false},
    };
    for (const Case& c : cases)
    {
        try
        {
            c.raise();
            ADD_FAILURE() << "nothing raised";
        }
        catch (const ArdoInstallerError& raised)
        {
            // Caught as the base class, so the cast tells whether the object is a user error;
            // among these cases only NoAdminPriv is.
            EXPECT_EQ(dynamic_cast<const UserInstallerError*>(&raised) != nullptr, c.isUser) << c.code;
            EXPECT_EQ(raised.GetErrorCode(), c.code);
            // These classes use one number both as error code and as id of the message string.
            EXPECT_EQ(raised.GetMessageId(), static_cast<UINT>(c.code));
            EXPECT_EQ(Narrow(raised.GetUserMessage()), c.user);
            EXPECT_EQ(Narrow(raised.GetDebugMessage()), c.debug);
            EXPECT_EQ(Narrow(raised.GetFullMessage()), "Setup.cpp(10): InstallerError " +
                                                           std::to_string(c.code) + "\n" + c.user + "\n" +
                                                           c.debug + "\n");
        }
    }
}

TEST(ToolboxInstallerErrorClasses, CopiesKeepTheirArguments)
{
    std::unique_ptr<ResourceNotFound> copy;
    std::unique_ptr<ObjectNotFound> objectCopy;
    try
    {
        std::u16string name = u"IDD_MAIN";
        ResourceNotFound error(nullptr, 3, nullptr, u"DIALOG", name.c_str(), 2, u"%3 in %1 (%4)");
        // Changes the caller's text after construction. An error that had kept only the pointer
        // would no longer print IDD_MAIN.
        name.assign(u"overwritten");
        throw error;
    }
    catch (const ResourceNotFound& error)
    {
        // This copy outlives the exception and the block that held the name, so its arguments must
        // be its own.
        copy = std::make_unique<ResourceNotFound>(error);
    }
    try
    {
        throw ObjectNotFound(__FILE__, __LINE__, typeid(CPart), u"a", u"b");
    }
    catch (const ObjectNotFound& error)
    {
        objectCopy = std::make_unique<ObjectNotFound>(error);
    }
    // A null module prints as eight zeros, and %4 is the system error 2 given to the constructor.
    EXPECT_EQ(Narrow(copy->GetDebugMessage()), "IDD_MAIN in 00000000 (2)");
    EXPECT_EQ(Narrow(copy->GetUserMessage()), "Fatal Error. Unable to load DIALOG resource IDD_MAIN.");
    EXPECT_STREQ(copy->GetFile(), "<No File>");
    MessageStream stream;
    // A valid number answers true. Numbers 0 and -1 answer false but still write the placeholder,
    // so the stream ends up with the type name and two placeholders.
    EXPECT_TRUE(objectCopy->WriteMessageArgument(1, stream));
    EXPECT_FALSE(objectCopy->WriteMessageArgument(0, stream));
    EXPECT_FALSE(objectCopy->WriteMessageArgument(-1, stream));
    EXPECT_EQ(Narrow(stream.str().c_str()),
              "class CPart<Invalid argument number!><Invalid argument number!>");
    EXPECT_EQ(Narrow(objectCopy->GetDebugMessage()), "<No Debug Message>");
}

// Every installer message exists in each of the six languages, with the same numbered inserts.
TEST(ToolboxInstallerErrorTexts, EveryLanguageHasEveryMessage)
{
    const UINT ids[] = {10001, 10002, 10003, 10004, 10005, 10006, 10007, 10008, 10009, 10010, 10011, 10012,
                        10014, 11002, 11003, 11004, 11005, 11006, 11007, 11009, 11010, 11011, 11012, 11013,
                        11014, 11501, 12001, 12002, 12003, 12004, 12005, 12006, 12007, 12009, 12010, 12011};
    // Compared with English, 1033, which is loaded separately and completes the six.
    const LANGID languages[] = {1031, 1036, 1041, 1042, 2052};
    // Collects the digits of the inserts in sorted order, because a translation may move them: "%2
    // of %1" and "%1: %2" both give "12". An insert used twice counts twice, so a dropped
    // repetition is noticed.
    const auto inserts = [](const std::u16string& text)
    {
        std::string found;
        // Written as i + 1 < size so that an empty text and a percent sign at the very end are
        // never read past.
        for (size_t i = 0; i + 1 < text.size(); ++i)
        {
            if (text[i] == u'%' && text[i + 1] >= u'1' && text[i + 1] <= u'9')
            {
                found += static_cast<char>(text[i + 1]);
            }
        }
        std::sort(found.begin(), found.end());
        return found;
    };
    const HMODULE module = TavoToolbox::GetToolboxModuleHandle();
    for (const UINT id : ids)
    {
        std::u16string english;
        TavoToolbox::LoadStringFromResource(module, id, english, 1033, false);
        // Ends the test, since the English text is the measure for the other languages.
        ASSERT_FALSE(english.empty()) << id;
        for (const LANGID language : languages)
        {
            std::u16string text;
            TavoToolbox::LoadStringFromResource(module, id, text, language, false);
            EXPECT_FALSE(text.empty()) << id << " " << language;
            EXPECT_EQ(inserts(text), inserts(english)) << id << " " << language;
        }
    }
    std::u16string text;
    TavoToolbox::LoadStringFromResource(module, 11002, text, 1033, false);
    // The text is loaded without substitution, so its insert is still in place.
    EXPECT_EQ(Narrow(text.c_str()), "Fatal Error.  Failed to open handle for %2.");
    TavoToolbox::LoadStringFromResource(module, 12003, text, 1033, false);
    EXPECT_EQ(Narrow(text.c_str()),
              "Error: Another installation/uninstallation session, deployment session, or ZT "
              "Refresh Agent is running.\nFinish that session and try again.");
}

TEST(ToolboxInstallerErrorClasses, ModuleHandlesAreNeverCut)
{
    MessageStream stream;
    // Eight digits are the least width and not a limit: ABCDEF is padded to 00ABCDEF, while a
    // handle of twelve digits prints in full.
    ZTInstallerError::WriteModuleHandle(stream, reinterpret_cast<HMODULE>(static_cast<uintptr_t>(0xABCDEF)));
    stream << u' ';
    ZTInstallerError::WriteModuleHandle(stream,
                                        reinterpret_cast<HMODULE>(static_cast<uintptr_t>(0x7F12345678A0)));
    EXPECT_EQ(Narrow(stream.str().c_str()), "00ABCDEF 7F12345678A0");
}

}  // namespace
