#include "HostFixture.h"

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
