#include "qtview/Renderer.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QIcon>
#include <QInputMethod>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>

#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

#include "qtview/MirrorWidget.h"
#include "qtview/WindowMirror.h"
#include "user/RendererHooks.h"
#include "user/Window.h"

namespace zt::qtview
{

namespace
{

WindowMirror* g_mirror = nullptr;  // the renderer's thread's alone

// What the window manager told, gathered until the renderer's thread takes it: one entry per
// window however often it changed, so a storm of changes costs the renderer one pass.
class ChangeQueue final : public winplatform::RendererHooks
{
public:
    void WindowChanged(HWND window, unsigned changes) noexcept override
    {
        std::lock_guard guard(m_lock);
        const auto [at, added] = m_index.try_emplace(window, m_pending.size());
        if (added)
        {
            m_pending.emplace_back(window, changes);
        }
        else
        {
            m_pending[at->second].second |= changes;
        }
        if (!m_drainPosted)
        {
            m_drainPosted = PostToRendererThread([this] { Drain(); });
        }
    }

    void Drain()
    {
        std::vector<std::pair<HWND, unsigned>> pending;
        {
            std::lock_guard guard(m_lock);
            pending.swap(m_pending);
            m_index.clear();
            m_drainPosted = false;
        }
        if (!g_mirror)
        {
            return;
        }
        bool restack = false;
        for (const auto& [window, changes] : pending)
        {
            if (!window)
            {
                if (changes & winplatform::kRendererCursor)
                {
                    g_mirror->ApplyCursor();
                }
                continue;
            }
            g_mirror->Apply(window, changes, restack);
        }
        if (restack)
        {
            g_mirror->Restack();
        }
    }

private:
    std::mutex m_lock;
    std::vector<std::pair<HWND, unsigned>> m_pending;
    std::unordered_map<HWND, size_t> m_index;
    bool m_drainPosted = false;
};

// Never freed: the window manager may still call it while the process ends.
ChangeQueue& Changes()
{
    static auto* changes = new ChangeQueue;
    return *changes;
}

}  // namespace

void StopRendererAtExit()
{
    winplatform::SetRendererHooks(nullptr);
    StopRendererThread(true);
}

namespace
{

// Qt makes many of its statics on first use, and the process destroys them at exit in the reverse
// order they were made. The renderer uses what it needs once at start, then asks to be stopped at
// exit, so its thread ends before those statics go.
void WarmUp()
{
    QWidget widget;
    widget.setAttribute(Qt::WA_DontShowOnScreen);
    widget.setAttribute(Qt::WA_InputMethodEnabled);
    widget.setCursor(Qt::WaitCursor);
    widget.setWindowIcon(QIcon(QPixmap::fromImage(QImage(1, 1, QImage::Format_ARGB32))));
    widget.show();
    widget.setFocus();
    QGuiApplication::inputMethod()->update(Qt::ImQueryAll);
    widget.grab();
    // Text in every face the painter chooses: the font database, shaping and glyph caches.
    QImage image(64, 16, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    for (const char* family : {"DejaVu Sans", "DejaVu Sans Mono", "DejaVu Serif", "NanumGothic",
                               "NanumMyeongjo", "NanumGothicCoding"})
    {
        QFont font{QString::fromLatin1(family)};
        font.setHintingPreference(QFont::PreferNoHinting);
        for (const bool bold : {false, true})
        {
            font.setBold(bold);
            font.setItalic(bold);
            painter.setFont(font);
            const QString text = QStringLiteral("Ag \uD55C\uAD6D\u2026");
            QFontMetricsF(font).horizontalAdvance(text);
            painter.drawText(QPointF(0, 12), text);
        }
    }
    painter.end();
    // The styles' pixmap cache, which not every platform's first paint makes: made later, it
    // would be destroyed at exit before the renderer stops.
    QPixmap cached;
    QPixmapCache::find(QStringLiteral("zt-renderer-warm-up"), &cached);
    QCoreApplication::processEvents();
    widget.hide();
}

}  // namespace

WindowMirror* Mirror()
{
    return g_mirror;
}

bool StartRenderer()
{
    static std::mutex lock;
    std::lock_guard guard(lock);
    const bool started = StartRendererThread([] { g_mirror = new WindowMirror; },
                                             []
                                             {
                                                 delete g_mirror;
                                                 g_mirror = nullptr;
                                             });
    if (!started)
    {
        return false;
    }
    RunOnRendererThread(WarmUp);
    std::atexit(StopRendererAtExit);
    winplatform::SetRendererHooks(&Changes());
    // Windows made before the renderer started show too.
    std::vector<HWND> existing;
    {
        std::lock_guard windows(winplatform::WindowLock());
        for (const winplatform::Window* window : winplatform::TopLevelWindows())
        {
            existing.push_back(window->handle);
        }
    }
    for (const HWND window : existing)
    {
        Changes().WindowChanged(window, winplatform::kRendererCreated);
    }
    return true;
}

bool RendererRunning()
{
    return RendererThreadRuns();
}

bool SettleRenderer()
{
    return RunOnRendererThread([] { Changes().Drain(); });
}

QWidget* MirrorOf(HWND window)
{
    return g_mirror ? g_mirror->Find(window) : nullptr;
}

std::vector<HWND> MirroredStacking()
{
    return g_mirror ? g_mirror->Stacking() : std::vector<HWND>{};
}

}  // namespace zt::qtview

// What the window manager's loader calls (user/RendererHooks.cpp): 1 while a renderer runs.
extern "C" __attribute__((visibility("default"))) int ZtQtViewStart()
{
    zt::qtview::StartRenderer();
    return zt::qtview::RendererRunning() ? 1 : 0;
}
