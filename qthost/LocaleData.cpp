/*
 * Sets up the host's language: a codec for narrow strings and the translators loaded from files.
 * Without a file name, installing asks the callback for the language and publishes the matching
 * codec in the process state, where ToHostNarrow picks it up. With one, the path is resolved on
 * the calling thread and the work on translators is sent to the Qt GUI thread as an event. Removal
 * resolves names the same way, so both arrive at the same path.
 */
#include "LocaleData.h"

#include <QCoreApplication>
#include <QDir>
#include <QTextCodec>
#include <QTranslator>

#include <memory>

#include "ProcessState.h"
#include "QtGUIThread.h"
#include "WorkerEvents.h"

namespace qthost
{
namespace
{

struct LanguageCodec
{
    const char16_t* language;
    const char* codec;
};

constexpr LanguageCodec kLanguageCodecs[] = {
    {u"Japanese", "Shift-JIS"},
    {u"Korean", "EUC-KR"},
    {u"ChineseS", "GBK"},
};

QString FromWide(LPCWSTR text)
{
    return QString::fromUtf16(text);
}

// Run-time names come with Windows separators.
QString WithSlashes(QString name)
{
    return name.replace(QLatin1Char('\\'), QLatin1Char('/'));
}

void UseLocaleCodec()
{
    // Null makes ToHostNarrow fall back to the locale's encoding.
    Process().narrowCodec.store(nullptr);
}

HRESULT InstallLanguageSettings(IQtHostCallback* callback)
{
    if (!callback)
    {
        UseLocaleCodec();
        return E_NOINTERFACE;
    }
    QString language;
    // A failed language query counts like a language outside the table: the locale codec is used
    // and the call still succeeds.
    const QByteArray codecName =
        SUCCEEDED(callback->GetLanguage(&language)) ? LanguageCodecName(language) : QByteArray();
    if (codecName.isEmpty())
    {
        UseLocaleCodec();
        return S_OK;
    }
    QString folder;
    if (SUCCEEDED(callback->GetResourceFolder(&folder)) && !folder.isEmpty())
    {
        const QDir dir(WithSlashes(folder));
        // If the folder itself is named after the language, its parent is added instead: for
        // Korean, C:/App/Korean gives C:/App.
        QCoreApplication::addLibraryPath(
            dir.dirName() == language ? QFileInfo(dir.absolutePath()).absolutePath() : dir.absolutePath());
    }
    // Kept for qthost's own conversions: made Qt's locale codec, it would also change how file
    // names are encoded, and files in folders with non-ASCII names would go missing.
    QTextCodec* const codec = QTextCodec::codecForName(codecName);
    // Here the codec chosen earlier stays in force, unlike in the early returns above.
    if (!codec)
    {
        return E_FAIL;
    }
    Process().narrowCodec.store(codec);
    return S_OK;
}

}  // namespace

QByteArray ToHostNarrow(const QString& text)
{
    // Loaded once, so the null test and the call use the same pointer even if another thread
    // changes the codec between them.
    QTextCodec* const codec = Process().narrowCodec.load();
    return codec ? codec->fromUnicode(text) : text.toLocal8Bit();
}

QByteArray LanguageCodecName(const QString& language)
{
    for (const LanguageCodec& entry : kLanguageCodecs)
    {
        if (language == QString::fromUtf16(entry.language))
        {
            return entry.codec;
        }
    }
    return {};
}

// For the language Korean, "app.qm" is looked for as Korean/app.qm under the application folder,
// while "tr/app.qm" skips the language folder and needs no language query.
HRESULT ResolveTranslationFile(IQtHostCallback* callback, const QString& fileName, QFileInfo* file)
{
    if (!callback)
    {
        return E_NOINTERFACE;
    }
    const QString name = WithSlashes(fileName);
    QString path = name;
    if (QFileInfo(name).isRelative())
    {
        const QString appDir = QCoreApplication::applicationDirPath();
        if (!name.contains(QLatin1Char('/')))
        {
            QString language;
            const HRESULT hr = callback->GetLanguage(&language);
            if (FAILED(hr))
            {
                return hr;
            }
            path = appDir + QLatin1Char('/') + language + QLatin1Char('/') + name;
        }
        else
        {
            path = appDir + QLatin1Char('/') + name;
        }
    }
    // Success does not mean that the file exists: the fallback path is not checked, and if the
    // resource folder is unavailable the first path stays. InstallLocaleData therefore tests for
    // existence itself.
    if (!QFileInfo::exists(path))
    {
        QString folder;
        if (SUCCEEDED(callback->GetResourceFolder(&folder)))
        {
            path = WithSlashes(folder) + QLatin1Char('/') + name;
        }
    }
    *file = QFileInfo(path);
    return S_OK;
}

HRESULT InstallLocaleData(QtGUIThread* gui, IQtHostCallback* callback, LPCWSTR fileName, QObject* parent)
{
    if (!fileName)
    {
        return InstallLanguageSettings(callback);
    }
    QFileInfo file;
    const HRESULT hr = ResolveTranslationFile(callback, FromWide(fileName), &file);
    if (FAILED(hr))
    {
        return hr;
    }
    if (!file.exists())
    {
        return E_FAIL;
    }
    bool loaded = false;
    // The event writes to a local variable through a pointer. That works because SendWorkerEvent
    // returns only once the event is finished with, or false if it was not accepted.
    if (!gui || !gui->SendWorkerEvent(std::make_unique<InstallLocaleDataEvt>(parent, file, &loaded)))
    {
        return E_FAIL;
    }
    return loaded ? S_OK : E_FAIL;
}

HRESULT RemoveLocaleData(QtGUIThread* gui, IQtHostCallback* callback, LPCWSTR fileName, QObject* parent)
{
    QString name;
    if (fileName)
    {
        QFileInfo file;
        const HRESULT hr = ResolveTranslationFile(callback, FromWide(fileName), &file);
        if (FAILED(hr))
        {
            return hr;
        }
        // Translators are searched by object name, so only those named with this absolute path
        // match.
        name = file.absoluteFilePath();
    }
    HRESULT result = E_FAIL;
    if (!gui)
    {
        return result;
    }
    // The lambda may capture locals by reference because the call waits for it. If it does not
    // run, the result stays E_FAIL.
    gui->SendWorkerEvent(std::make_unique<CallEvt>(
        [&]
        {
            // Without a parent, the application object is taken as the owner. Only its direct
            // children are searched, so translators deeper in the tree are left alone.
            QObject* const owner = parent ? parent : QCoreApplication::instance();
            // Qt matches every name to an empty one: without a file name, all of the parent's go.
            const QList<QTranslator*> named =
                owner->findChildren<QTranslator*>(name, Qt::FindDirectChildrenOnly);
            for (QTranslator* const translator : named)
            {
                // Removed translators are also deleted: a kept one would be found (and "removed")
                // again by every later call.
                QCoreApplication::removeTranslator(translator);
                delete translator;
            }
            result = named.isEmpty() ? E_FAIL : S_OK;
        }));
    return result;
}

}  // namespace qthost
