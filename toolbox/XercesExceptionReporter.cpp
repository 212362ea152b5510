#include "toolbox/XercesExceptionReporter.h"

#include <exception>

#include <xercesc/dom/DOMException.hpp>
#include <xercesc/util/XMLException.hpp>

#include "toolbox/ErrorReport.h"
#include "toolbox/ErrorTrail.h"
#include "toolbox/XmlPlatform.h"

namespace TavoToolbox
{

namespace
{

const WCHAR* const kDomExceptionCodeNames[17] = {
    u"unrecognized error code",
    u"INDEX_SIZE_ERR",
    u"DOMSTRING_SIZE_ERR",
    u"HIERARCHY_REQUEST_ERR",
    u"WRONG_DOCUMENT_ERR",
    u"INVALID_CHARACTER_ERR",
    u"NO_DATA_ALLOWED_ERR",
    u"NO_MODIFICATION_ALLOWED_ERR",
    u"NOT_FOUND_ERR",
    u"NOT_SUPPORTED_ERR",
    u"INUSE_ATTRIBUTE_ERR",
    u"INVALID_STATE_ERR",
    u"SYNTAX_ERR",
    u"INVALID_MODIFICATION_ERR",
    u"NAMESPACE_ERR",
    u"INVALID_ACCESS_ERR",
    u"VALIDATION_ERR",
};

const WCHAR* const kReporterName = u"TavoToolbox::XercesExceptionReporter::ReportXercesException";

// Uses of reporter scopes that an exception left. They are given back when a library exception is
// reported, never by a report that did not come from a library exception: a translator run for
// some other exception must not take the use of a scope that is still open.
LONG g_owedUses = 0;

}  // namespace

const WCHAR* GetDomExceptionCodeName(int code)
{
    if (code < 0 || code >= 17)
    {
        return kDomExceptionCodeNames[0];
    }
    return kDomExceptionCodeNames[code];
}

ExceptionReporter::ExceptionReporter(ExceptionReporterFunc reporter)
    : m_reporter(reporter), m_registered(RegisterExceptionReporter(reporter))
{
}

ExceptionReporter::~ExceptionReporter()
{
    if (m_registered)
    {
        UnregisterExceptionReporter(m_reporter);
    }
}

XercesExceptionReporter::XercesExceptionReporter()
    : ExceptionReporter(&XercesExceptionReporter::ReportXercesException),
      m_exceptionsAtStart(std::uncaught_exceptions())
{
    InitializeXml();
}

XercesExceptionReporter::~XercesExceptionReporter()
{
    // Left by an exception: the translator gives the use back once the exception is reported, so
    // the library's exception object never outlives the platform it came from.
    if (std::uncaught_exceptions() <= m_exceptionsAtStart)
    {
        UninitializeXml();
    }
    else
    {
        ++g_owedUses;
    }
}

void XercesExceptionReporter::ReportXercesException()
{
    // Runs on the way out, after the library's exception has been turned into a toolbox error.
    bool libraryException = false;
    struct GiveBack
    {
        bool& library;
        ~GiveBack()
        {
            if (!library)
            {
                return;
            }
            for (; g_owedUses > 0; --g_owedUses)
            {
                UninitializeXml();
            }
        }
    } giveBack{libraryException};
    try
    {
        throw;
    }
    catch (const xercesc::XMLException& error)
    {
        libraryException = true;
        ErrorTrailEntry where(u"%s: Error at line %u:", kReporterName, static_cast<UINT>(error.getSrcLine()));
        ErrorTrailEntry message(u"%s", static_cast<const WCHAR*>(error.getMessage()));
        RaiseError(ErrorCodes::XmlFailed);
    }
    catch (const xercesc::DOMException& error)
    {
        libraryException = true;
        const int code = static_cast<int>(error.code);
        ErrorTrailEntry where(u"%s: Xerces DomException code %d (%s)", kReporterName, code,
                              GetDomExceptionCodeName(code));
        const WCHAR* text = error.getMessage();
        if (text != nullptr && *text != 0)
        {
            RaiseError(ErrorCodes::XmlFailed, u"%s", text);
        }
        else
        {
            RaiseError(ErrorCodes::XmlFailed);
        }
    }
}

}  // namespace TavoToolbox
