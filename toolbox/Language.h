#pragma once
// Language questions of the installer: ANSI code pages of languages and locales, the user's
// language, language names from the toolbox's string table, full language ids and sentence ends.
#include <string>

#include "toolbox/WinApi.h"

namespace TavoToolbox
{

// The ANSI code page of a locale or language; 0 when the system has no such locale.
UINT GetAnsiCodePageForLocale(LCID locale);
UINT GetAnsiCodePageForLanguage(LANGID language);
// As GetAnsiCodePageForLanguage, falling back to the system default locale's code page (0 when
// that cannot be asked either).
UINT GetAnsiCodePageOrSystemDefault(LANGID language);
// The same as GetAnsiCodePageForLanguage, but a text that is no number raises -13.
UINT GetCodePageForLanguage(LANGID language);

// The user's language; the Chinese locales without a translation of the installer become 1033.
LANGID GetDefaultUserLanguage();
// The language's name in the output language; empty for a language without a name.
void GetLanguageName(LANGID language, std::u16string& name);
// The id with the default sublanguage when it has none (9 gives 1033).
LANGID GetFullLanguageId(LANGID language);
// The punctuation that ends a sentence in the language (empty for most), cut to fit the buffer of
// `size` characters; nothing is written when size is 0.
void GetFullStop(LANGID language, WCHAR* buffer, size_t size);

}  // namespace TavoToolbox
