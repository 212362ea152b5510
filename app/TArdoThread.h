#pragma once
// The framework's thread and application classes with the guard around their start work: an
// escaping error is reported and becomes the result, which is the thread's (or the process's) exit
// code. The result is -1 until the work sets another.
#include <afxwin.h>

#include <atomic>

#include "app/ThreadGuard.h"

template <class Base>
class TArdoThread : public Base
{
public:
    using Base::Base;

    int GetResult() const { return m_result.load(); }
    void SetResult(int result) { m_result.store(result); }

    BOOL InitInstance() override
    {
        const ThreadGuardOutcome outcome = RunUnderThreadGuard([this] { return DoInitInstance(); });
        if (outcome.errorCode != 0)
        {
            SetResult(outcome.errorCode);
            return FALSE;
        }
        return outcome.answer;
    }

    int Run() override
    {
        int result = -1;
        try
        {
            result = DoRun();
        }
        catch (...)
        {
            result = -1;
        }
        SetResult(result);
        return result;
    }

    int ExitInstance() override { return DoExitInstance(); }

protected:
    virtual BOOL DoInitInstance() { return TRUE; }
    virtual int DoRun() { return Base::Run(); }
    virtual int DoExitInstance() { return GetResult(); }

private:
    // Written by the thread and read by others (the cancel path, the creator).
    std::atomic<int> m_result{-1};
};
