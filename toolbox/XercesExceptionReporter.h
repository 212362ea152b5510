#pragma once
// Translation of the XML library's exceptions into toolbox errors. A XercesExceptionReporter lives
// on the stack around each group of library calls (a reporter scope): it holds a use of the
// library's platform and registers the translator with the shared log channel, so that the
// handler that finally catches a library exception reports it as -20.
#include "toolbox/WinApi.h"

#include "toolbox/TavoOutput.h"

namespace TavoToolbox
{

class ExceptionReporter
{
public:
    explicit ExceptionReporter(ExceptionReporterFunc reporter);
    virtual ~ExceptionReporter();
    ExceptionReporter(const ExceptionReporter&) = delete;
    ExceptionReporter& operator=(const ExceptionReporter&) = delete;

private:
    ExceptionReporterFunc m_reporter;
    bool m_registered;
};

class XercesExceptionReporter : public ExceptionReporter
{
public:
    XercesExceptionReporter();
    ~XercesExceptionReporter() override;

    // Run by the shared log channel with the exception being handled: a library XMLException or
    // DOMException becomes -20; anything else passes through. Gives back the use of the reporter
    // scope that the exception left.
    static void ReportXercesException();

private:
    int m_exceptionsAtStart;
};

// The name of a library DOM exception code; "unrecognized error code" outside 1 to 16.
const WCHAR* GetDomExceptionCodeName(int code);

}  // namespace TavoToolbox
