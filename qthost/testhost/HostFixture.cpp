/*
 * Lets tests run code on the Qt GUI thread by parking it in a global that an argument-less factory
 * calls, and captures standard error by redirecting its descriptor to a temporary file.
 */
#include "HostFixture.h"

#include <unistd.h>

#include <mutex>

namespace qthosttest
{
namespace
{

// Factories take no arguments; the body to run waits here. One factory call at a time.
std::mutex gFactoryMutex;
std::function<QWidget*()> gFactoryBody;

QWidget* RunFactoryBody()
{
    return gFactoryBody();
}

}  // namespace

HRESULT CreateWith(IQtHost2* host, std::function<QWidget*()> body, QWidget** widget)
{
    // Held for the whole CreateWidget call, so a body that itself calls CreateWith or
    // RunOnQtGUIThread would deadlock.
    std::lock_guard lock(gFactoryMutex);
    gFactoryBody = std::move(body);
    const HRESULT hr = host->CreateWidget(&RunFactoryBody, widget);
    gFactoryBody = nullptr;
    return hr;
}

void RunOnQtGUIThread(IQtHost2* host, std::function<void()> body)
{
    QWidget* none = nullptr;
    CreateWith(
        host,
        [&body]() -> QWidget*
        {
            body();
            return nullptr;
        },
        &none);
}

StderrCapture::StderrCapture() : m_file(std::tmpfile()), m_saved(dup(STDERR_FILENO))
{
    // Text buffered earlier goes to the old target, not into the capture.
    std::fflush(stderr);
    dup2(fileno(m_file), STDERR_FILENO);
}

StderrCapture::~StderrCapture()
{
    std::fflush(stderr);
    dup2(m_saved, STDERR_FILENO);
    close(m_saved);
    std::fclose(m_file);
}

std::string StderrCapture::Text() const
{
    std::fflush(stderr);
    std::string text;
    char buffer[4096];
    for (off_t at = 0;;)
    {
        // pread leaves the file offset alone; the redirected stderr shares that offset, so moving
        // it would make later writes land in the wrong place.
        const ssize_t got = pread(fileno(m_file), buffer, sizeof buffer, at);
        if (got <= 0)
        {
            return text;
        }
        text.append(buffer, static_cast<size_t>(got));
        at += got;
    }
}

void HostTest::SetUp()
{
    ASSERT_EQ(S_OK, QtHostLibrary::Get().getQtHost(&host, &callback));
}

void HostTest::TearDown()
{
    ReleaseHost();
}

void HostTest::ReleaseHost()
{
    if (host)
    {
        host->Release();
        host = nullptr;
    }
}

}  // namespace qthosttest
