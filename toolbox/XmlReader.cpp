#include "toolbox/XmlReader.h"

#include <vector>

#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMElement.hpp>
#include <xercesc/dom/DOMNode.hpp>
#include <xercesc/util/XMLChar.hpp>
#include <xercesc/util/XMLEntityResolver.hpp>
#include <xercesc/util/XMLResourceIdentifier.hpp>
#include <xercesc/util/XMLString.hpp>

#include "toolbox/ErrorReport.h"
#include "toolbox/ErrorTrail.h"
#include "toolbox/SchemaValidationErrorHandler.h"
#include "toolbox/StrictPath.h"
#include "toolbox/XercesExceptionReporter.h"
#include "toolbox/XmlFile.h"
#include "toolbox/XmlFileIo.h"
#include "toolbox/XmlPlatform.h"

namespace TavoToolbox
{

// Answers the parser's requests for outside resources: the schema the reader was given, read
// through the platform's files, and nothing else.
class XmlEntityGate final : public xercesc::XMLEntityResolver
{
public:
    XmlEntityGate(const std::u16string& schemaPath, const std::u16string& schemaUri)
        : m_schemaPath(schemaPath), m_schemaUri(schemaUri)
    {
    }

    xercesc::InputSource* resolveEntity(xercesc::XMLResourceIdentifier* resource) override
    {
        const WCHAR* systemId = resource->getSystemId();
        const WCHAR* location = resource->getSchemaLocation();
        const bool schema =
            resource->getResourceIdentifierType() == xercesc::XMLResourceIdentifier::SchemaGrammar;
        if (schema && !m_schemaUri.empty() &&
            ((systemId != nullptr && m_schemaUri == systemId) ||
             (location != nullptr && m_schemaUri == location)))
        {
            return new WindowsFileInputSource(m_schemaPath.c_str(), m_schemaUri.c_str());
        }
        const WCHAR* name = systemId != nullptr && *systemId != 0 ? systemId : location;
        RaiseError(ErrorCodes::XmlFailed, u"External resource refused: '%s'", name != nullptr ? name : u"");
        return nullptr;
    }

private:
    std::u16string m_schemaPath;
    std::u16string m_schemaUri;
};

namespace
{

bool IsWhiteSpaceText(const xercesc::DOMNode* node)
{
    if (node->getNodeType() != xercesc::DOMNode::TEXT_NODE)
    {
        return false;
    }
    const WCHAR* text = node->getNodeValue();
    return text == nullptr || xercesc::XMLChar1_0::isAllSpaces(text, xercesc::XMLString::stringLen(text));
}

// Without a grammar the parser cannot tell layout from data, so the white space between elements
// is dropped here: an element that holds elements keeps only its text that is not blank. A file
// the toolbox wrote is then written again byte for byte.
void DropLayoutWhiteSpace(xercesc::DOMElement* root)
{
    std::vector<xercesc::DOMNode*> pending{root};
    while (!pending.empty())
    {
        xercesc::DOMNode* node = pending.back();
        pending.pop_back();
        bool holdsElements = false;
        for (xercesc::DOMNode* child = node->getFirstChild(); child != nullptr;
             child = child->getNextSibling())
        {
            if (child->getNodeType() == xercesc::DOMNode::ELEMENT_NODE)
            {
                holdsElements = true;
                pending.push_back(child);
            }
        }
        if (!holdsElements)
        {
            continue;
        }
        for (xercesc::DOMNode* child = node->getFirstChild(); child != nullptr;)
        {
            xercesc::DOMNode* next = child->getNextSibling();
            if (IsWhiteSpaceText(child))
            {
                node->removeChild(child)->release();
            }
            child = next;
        }
    }
}

}  // namespace

XmlReader::XmlReader(const WCHAR* schemaPath, bool useNamespace)
{
    InitializeXml();
    try
    {
        m_parser = new xercesc::XercesDOMParser(nullptr, GetXmlMemoryManager(), nullptr);
        if (schemaPath != nullptr && *schemaPath != 0)
        {
            m_schemaPath = schemaPath;
            m_parser->setValidationScheme(xercesc::XercesDOMParser::Val_Always);
            m_parser->setDoSchema(true);
            m_parser->setDoNamespaces(true);
            m_parser->setValidationSchemaFullChecking(false);

            std::vector<WCHAR> uri(m_schemaPath.size() + 16, 0);
            xercesc::XMLString::fixURI(m_schemaPath.c_str(), uri.data());
            WCHAR escaped[1040] = {};
            std::char_traits<WCHAR>::copy(escaped, uri.data(),
                                          std::min<size_t>(xercesc::XMLString::stringLen(uri.data()), 1039));
            UrlEscapePath(escaped);
            m_schemaUri = escaped;
            if (useNamespace)
            {
                m_schemaLocation = u"ZtDeployment " + m_schemaUri;
                m_parser->setExternalSchemaLocation(m_schemaLocation.c_str());
            }
            else
            {
                m_schemaLocation = m_schemaUri;
                m_parser->setExternalNoNamespaceSchemaLocation(m_schemaLocation.c_str());
            }
        }
        else
        {
            m_parser->setValidationScheme(xercesc::XercesDOMParser::Val_Never);
            m_parser->setDoSchema(false);
            m_parser->setDoNamespaces(false);
            m_parser->setValidationSchemaFullChecking(false);
        }
        m_parser->setCreateEntityReferenceNodes(false);
        m_parser->setIncludeIgnorableWhitespace(false);
        m_parser->setCreateCommentNodes(false);
        // Nothing outside the document is read but the schema: no external DTD, no external
        // entity, and a bound on the expansion of internal entities.
        m_parser->setLoadExternalDTD(false);
        m_parser->setDisableDefaultEntityResolution(true);
        m_entityGate = new XmlEntityGate(m_schemaPath, m_schemaUri);
        m_parser->setXMLEntityResolver(m_entityGate);
        m_securityManager = new xercesc::SecurityManager();
        m_securityManager->setEntityExpansionLimit(10000);
        m_parser->setSecurityManager(m_securityManager);
        m_errorHandler = new SchemaValidationErrorHandler();
        m_parser->setErrorHandler(m_errorHandler);
    }
    catch (...)
    {
        delete m_parser;
        delete m_errorHandler;
        delete m_entityGate;
        delete m_securityManager;
        UninitializeXml();
        throw;
    }
}

XmlReader::~XmlReader()
{
    try
    {
        delete m_parser;
        delete m_errorHandler;
        delete m_entityGate;
        delete m_securityManager;
        m_parser = nullptr;
    }
    catch (...)
    {
        if (ReportCurrentException() == ErrorCodes::Abort)
        {
            RequestAbort();
        }
    }
    UninitializeXml();
}

void XmlReader::Load(XmlFile& file, const WCHAR* path)
{
    ErrorTrailEntry user(UINT{9310}, path);
    ErrorTrailEntry debug(u"%s failed. SchemaPath='%s'", u"TavoToolbox::XmlReader::Load",
                          m_schemaPath.c_str());
    XercesExceptionReporter scope;
    WindowsFileInputSource source(path);
    m_parser->parse(source);
    xercesc::DOMDocument* document = m_parser->adoptDocument();
    if (document == nullptr)
    {
        RaiseError(ErrorCodes::Internal, u"             XmlParser::adoptDocument failed");
        return;
    }
    if (xercesc::DOMElement* root = document->getDocumentElement())
    {
        DropLayoutWhiteSpace(root);
    }
    file.SetDocument(document);
    xercesc::DOMElement* root = document->getDocumentElement();
    if (root == nullptr)
    {
        RaiseError(ErrorCodes::Internal, u"             XmlDocumentPtr::getDocumentElement failed");
        return;
    }
    file.RootItem().SetElement(root, file.DocumentHandle());
}

}  // namespace TavoToolbox
