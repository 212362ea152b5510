#pragma once
// A framework window whose whole message handling runs inside the window error barrier. Derived
// classes override GuardedWindowProc in place of WindowProc.
#include "afxwin.h"
#include "wizard/WindowErrorBarrier.h"

template <class T>
class TArdoWnd : public T
{
public:
    using T::T;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) final
    {
        try
        {
            try
            {
                return GuardedWindowProc(message, wParam, lParam);
            }
            catch (const UserInstallerError& error)
            {
                ReportUserErrorInBarrier(error);
            }
        }
        catch (...)
        {
            ReportCurrentErrorInBarrier();
        }
        return 0;
    }

    // The window's message handling, unprotected.
    virtual LRESULT GuardedWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
    {
        return T::WindowProc(message, wParam, lParam);
    }
};
