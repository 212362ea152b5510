#pragma once
// The parser's error handler: warnings go to the debug log, errors and fatal errors become -20 and
// stop the parse at the first one.
#include "toolbox/WinApi.h"

#include <xercesc/sax/ErrorHandler.hpp>
#include <xercesc/sax/SAXParseException.hpp>

namespace TavoToolbox
{

class SchemaValidationErrorHandler : public xercesc::ErrorHandler
{
public:
    ~SchemaValidationErrorHandler() override = default;
    void warning(const xercesc::SAXParseException& exception) override;
    void error(const xercesc::SAXParseException& exception) override;
    void fatalError(const xercesc::SAXParseException& exception) override;
    void resetErrors() override {}
};

}  // namespace TavoToolbox
