#pragma once
// Parses XML files into documents of an XmlFile, with or without validation against a W3C XML
// Schema. The parser loads no external entity and no external DTD: the only outside file it reads
// besides the document is the schema it was given.
#include <memory>
#include <string>

#include "toolbox/WinApi.h"

#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/util/SecurityManager.hpp>

namespace TavoToolbox
{

class XmlFile;
class SchemaValidationErrorHandler;
class XmlEntityGate;

class XmlReader
{
public:
    // A null or empty schema path: no validation. With useNamespace the schema is the one of the
    // namespace "ZtDeployment", else the schema of documents without a namespace.
    XmlReader(const WCHAR* schemaPath, bool useNamespace);
    virtual ~XmlReader();
    XmlReader(const XmlReader&) = delete;
    XmlReader& operator=(const XmlReader&) = delete;

    void Load(XmlFile& file, const WCHAR* path);

    // The schema location as given to the parser (empty without a schema).
    const std::u16string& GetSchemaLocation() const { return m_schemaLocation; }

private:
    xercesc::XercesDOMParser* m_parser = nullptr;
    std::u16string m_schemaPath;
    SchemaValidationErrorHandler* m_errorHandler = nullptr;
    std::u16string m_schemaUri;
    std::u16string m_schemaLocation;
    XmlEntityGate* m_entityGate = nullptr;
    xercesc::SecurityManager* m_securityManager = nullptr;
};

}  // namespace TavoToolbox
