/*
 * Turns the XML parser's callbacks into the toolbox's own reporting. A warning is written to the
 * debug log and the parse goes on, while error and fatalError share RaiseParseError, which records
 * the place, the line number and the message before it raises.
 */
#include "toolbox/SchemaValidationErrorHandler.h"

#include "toolbox/DebugLog.h"
#include "toolbox/ErrorReport.h"
#include "toolbox/ErrorTrail.h"

namespace TavoToolbox
{

namespace
{

const WCHAR* MessageOf(const xercesc::SAXParseException& exception)
{
    // A null message becomes an empty text, so the callers can hand the result to %s.
    const WCHAR* text = exception.getMessage();
    return text != nullptr ? text : u"";
}

void RaiseParseError(const WCHAR* where, const xercesc::SAXParseException& exception)
{
    // The library's text goes in as a value, never as a format.
    ErrorTrailEntry line(u"%s: Error at line %u:", where, static_cast<UINT>(exception.getLineNumber()));
    ErrorTrailEntry message(u"%s", MessageOf(exception));
    // Both entries are named locals, so they still exist when the error is raised.
    RaiseError(ErrorCodes::XmlFailed);
}

}  // namespace

void SchemaValidationErrorHandler::warning(const xercesc::SAXParseException& exception)
{
    AddToDebugLog(u"**************");
    AddToDebugLog(u"*** Warning:");
    AddToDebugLog(u"%s: Warning at line %u:", u"TavoToolbox::SchemaValidationErrorHandler::warning",
                  static_cast<UINT>(exception.getLineNumber()));
    AddToDebugLog(u"%s", MessageOf(exception));
    AddToDebugLog(u"*** End Warning");
    AddToDebugLog(u"**************");
}

void SchemaValidationErrorHandler::error(const xercesc::SAXParseException& exception)
{
    RaiseParseError(u"TavoToolbox::SchemaValidationErrorHandler::error", exception);
}

void SchemaValidationErrorHandler::fatalError(const xercesc::SAXParseException& exception)
{
    RaiseParseError(u"TavoToolbox::SchemaValidationErrorHandler::fatalError", exception);
}

}  // namespace TavoToolbox
