#pragma once
// Shared pieces of the test host's tests: a running QtHost with the test callback, and a way to
// run test code on the Qt GUI thread through CreateWidget, as the run-time's factories do.
#include <gtest/gtest.h>

#include <QWidget>

#include <cstdio>
#include <functional>
#include <string>

#include "TestHost.h"

namespace qthosttest
{

// Runs `body` as a widget factory on the Qt GUI thread; CreateWidget's result.
HRESULT CreateWith(IQtHost2* host, std::function<QWidget*()> body, QWidget** widget);
// Runs `body` on the Qt GUI thread.
void RunOnQtGUIThread(IQtHost2* host, std::function<void()> body);

// Collects what the process writes to standard error (qthost's debugger output and Qt's own
// messages) while it lives.
class StderrCapture
{
public:
    StderrCapture();
    ~StderrCapture();
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    // Everything written so far.
    std::string Text() const;

private:
    std::FILE* m_file;
    int m_saved;
};

class HostTest : public testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Releases the test's reference: the object shuts down.
    void ReleaseHost();

    TestHostCallback callback;
    IQtHost2* host = nullptr;
};

}  // namespace qthosttest
