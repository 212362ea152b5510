#pragma once
// Translations and narrow-string codecs chosen by the run-time's user-interface language.
#include <QByteArray>
#include <QFileInfo>
#include <QString>

#include "QtHostInterfaces.h"

namespace qthost
{

class QtGUIThread;

// The codec for narrow strings of a language ("Korean" -> "EUC-KR"); empty for other languages.
QByteArray LanguageCodecName(const QString& language);

// Text as the host's narrow strings carry it: in the codec of its language (InstallLocaleData
// without a file name), else in the locale's. Qt's own codecs stay as they are: the locale codec
// is also what file names go through.
QByteArray ToHostNarrow(const QString& text);

// Where a translation file named by the run-time is: bare names under the application folder's
// language folder, relative paths under the application folder, and, when that file does not
// exist, the run-time's resource folder. E_NOINTERFACE without a callback, or the host's failure.
HRESULT ResolveTranslationFile(IQtHostCallback* callback, const QString& fileName, QFileInfo* file);

// Both need a running Qt GUI thread for translation files (E_FAIL without one).
HRESULT InstallLocaleData(QtGUIThread* gui, IQtHostCallback* callback, LPCWSTR fileName, QObject* parent);
HRESULT RemoveLocaleData(QtGUIThread* gui, IQtHostCallback* callback, LPCWSTR fileName, QObject* parent);

}  // namespace qthost
