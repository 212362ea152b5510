/*
 * Turns an XML file on disk into the document of an XmlFile. The constructor prepares one parser
 * with its limits and, if a schema is given, with validation; Load then parses, removes layout
 * white space and hands document and root over to the file. During the parse the library calls
 * back into the entity gate, the depth check and the error handler, and an error raised in one of
 * them ends the parse and leaves through Load. The schema's URI ties the parts together: the
 * parser asks for it and the gate recognises it, so both must hold the same string. A reader holds
 * one use of the platform for its whole life.
 */
#include "toolbox/XmlReader.h"

#include <algorithm>
#include <string_view>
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

// Answers the parser's requests for outside resources: the schema the reader was given and the
// schemas it includes or imports from its own folder (or folders below it), read through the
// platform's files; nothing else (no network resource, no external entity).
class XmlEntityGate final : public xercesc::XMLEntityResolver
{
public:
    XmlEntityGate(const std::u16string& schemaPath, const std::u16string& schemaUri)
        : m_schemaPath(schemaPath), m_schemaUri(schemaUri)
    {
        // Keeps the closing separator, so "C:\set\main.xsd" gives "C:\set\" and parts can simply
        // be appended. Without a separator the result is empty, as npos + 1 is 0.
        m_schemaFolder = m_schemaPath.substr(0, m_schemaPath.find_last_of(u"\\/") + 1);
        m_schemaFolderUri = m_schemaUri.substr(0, m_schemaUri.rfind(u'/') + 1);
    }

    // A source returned here belongs to the parser, which deletes it after use. The main schema is
    // recognised by its exact URI, its parts by their place below the schema's folder, and
    // everything else raises.
    xercesc::InputSource* resolveEntity(xercesc::XMLResourceIdentifier* resource) override
    {
        const WCHAR* systemId = resource->getSystemId();
        const WCHAR* location = resource->getSchemaLocation();
        const auto type = resource->getResourceIdentifierType();
        if (type == xercesc::XMLResourceIdentifier::SchemaGrammar && !m_schemaUri.empty() &&
            ((systemId != nullptr && m_schemaUri == systemId) ||
             (location != nullptr && m_schemaUri == location)))
        {
            return new WindowsFileInputSource(m_schemaPath.c_str(), m_schemaUri.c_str());
        }
        // The system identifier goes first; an absent or empty one falls back to the schema
        // location.
        const WCHAR* name = systemId != nullptr && *systemId != 0 ? systemId : location;
        if ((type == xercesc::XMLResourceIdentifier::SchemaInclude ||
             type == xercesc::XMLResourceIdentifier::SchemaImport) &&
            !m_schemaUri.empty() && name != nullptr)
        {
            std::u16string relative;
            if (LocalSchemaPart(name, resource->getBaseURI(), relative))
            {
                // The part is opened by its Windows path but is known to the parser by its URI.
                // That URI comes back as the base of the part's own references, so it has to start
                // with the folder's URI.
                std::u16string path = m_schemaFolder + relative;
                std::replace(path.begin(), path.end(), u'/', u'\\');
                return new WindowsFileInputSource(path.c_str(), (m_schemaFolderUri + relative).c_str());
            }
        }
        // Raising ends the load. A reader without a schema has an empty URI, so it refuses
        // whatever is asked for.
        RaiseError(ErrorCodes::XmlFailed, u"External resource refused: '%s'", name != nullptr ? name : u"");
        return nullptr;
    }

private:
    // The path below the schema's folder ("a/b.xsd") of a reference made from the schema or from
    // one of its local parts; false for anything else: a URI with a scheme (http:, file:), an
    // absolute path, a reference that climbs out of the folder, escapes.
    bool LocalSchemaPart(std::u16string_view reference, const WCHAR* baseUri, std::u16string& out) const
    {
        // A colon rules out schemes and drive letters, a percent sign rules out escapes such as
        // "%2e%2e", and a backslash would be a second kind of separator that the split below does
        // not see.
        if (reference.empty() || reference.find_first_of(u":%\\") != std::u16string_view::npos ||
            reference.front() == u'/')
        {
            return false;
        }
        std::u16string_view base = baseUri != nullptr ? std::u16string_view(baseUri) : std::u16string_view();
        if (!base.starts_with(m_schemaFolderUri))
        {
            return false;
        }
        base.remove_prefix(m_schemaFolderUri.size());
        std::u16string combined(base.substr(0, base.rfind(u'/') + 1));
        combined += reference;
        std::vector<std::u16string> parts;
        // The last part ends at the size of the text, which moves start past it and ends the loop.
        for (size_t start = 0; start <= combined.size();)
        {
            size_t end = combined.find(u'/', start);
            if (end == std::u16string::npos)
            {
                end = combined.size();
            }
            const std::u16string part = combined.substr(start, end - start);
            // Refused wherever it stands, even in "types/../names.xsd", which would stay inside
            // the folder.
            if (part == u"..")
            {
                return false;
            }
            // Empty and "." parts are dropped, so "a//./b.xsd" becomes "a/b.xsd".
            if (!part.empty() && part != u".")
            {
                parts.push_back(part);
            }
            start = end + 1;
        }
        out.clear();
        for (const std::u16string& part : parts)
        {
            out += out.empty() ? part : u"/" + part;
        }
        // A reference such as "." leaves no parts and names no file.
        return !out.empty();
    }

    std::u16string m_schemaPath;
    std::u16string m_schemaUri;
    std::u16string m_schemaFolder;
    std::u16string m_schemaFolderUri;
};

namespace
{

// Documents nest at most this deep: the library's writer and readers of the tree recurse per level,
// so a deeper file would overflow the stack. The parse stops at the first element past the bound.
constexpr size_t kMaxDepth = 1000;

// Has no base in common with the library's exceptions, so Load can tell it from them.
struct TooDeep
{
};

class DepthLimitedParser final : public xercesc::XercesDOMParser
{
public:
    using XercesDOMParser::XercesDOMParser;

    void startDocument() override
    {
        // A parse broken off in the middle leaves its count behind, so a new document has to start
        // from 0.
        m_depth = 0;
        XercesDOMParser::startDocument();
    }
    void startElement(const xercesc::XMLElementDecl& decl, const unsigned int urlId,
                      const XMLCh* const prefix, const xercesc::RefVectorOf<xercesc::XMLAttr>& attributes,
                      const XMLSize_t count, const bool isEmpty, const bool isRoot) override
    {
        // Tested before the element is built: with 1000 counted as open, the next would be the
        // 1001st and is refused.
        if (m_depth + 1 > kMaxDepth)
        {
            throw TooDeep();
        }
        if (!isEmpty)
        {
            ++m_depth;
        }
        XercesDOMParser::startElement(decl, urlId, prefix, attributes, count, isEmpty, isRoot);
    }
    void endElement(const xercesc::XMLElementDecl& decl, const unsigned int urlId, const bool isRoot,
                    const XMLCh* const prefix) override
    {
        if (m_depth > 0)
        {
            --m_depth;
        }
        XercesDOMParser::endElement(decl, urlId, isRoot, prefix);
    }

private:
    size_t m_depth = 0;
};

}  // namespace

namespace
{

// CDATA sections have another node type and are kept even when blank.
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
    // Works from its own list instead of recursing, so depth costs no stack. The order of the
    // visits does not matter, as a node changes only its own children.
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
            // A leaf keeps its text even if it is all blanks, since there the blanks are the
            // value.
            continue;
        }
        for (xercesc::DOMNode* child = node->getFirstChild(); child != nullptr;)
        {
            // Fetched first, because the release below destroys the child together with its link
            // to the next one.
            xercesc::DOMNode* next = child->getNextSibling();
            if (IsWhiteSpaceText(child))
            {
                // Removing only detaches the node; release gives its memory back to the document.
                node->removeChild(child)->release();
            }
            child = next;
        }
    }
}

}  // namespace

XmlReader::XmlReader(const WCHAR* schemaPath, bool useNamespace)
{
    // Comes before the parser, which needs the platform, and stays outside the try: a failed start
    // has already given its use back, and the handler below would give back a second one.
    InitializeXml();
    try
    {
        m_parser = new DepthLimitedParser(nullptr, GetXmlMemoryManager(), nullptr);
        if (schemaPath != nullptr && *schemaPath != 0)
        {
            m_schemaPath = schemaPath;
            m_parser->setValidationScheme(xercesc::XercesDOMParser::Val_Always);
            m_parser->setDoSchema(true);
            // Schema validation needs namespace processing, even for a schema without a target
            // namespace.
            m_parser->setDoNamespaces(true);
            m_parser->setValidationSchemaFullChecking(false);

            std::vector<WCHAR> uri(m_schemaPath.size() + 16, 0);
            xercesc::XMLString::fixURI(m_schemaPath.c_str(), uri.data());
            WCHAR escaped[1040] = {};
            std::char_traits<WCHAR>::copy(escaped, uri.data(),
                                          std::min<size_t>(xercesc::XMLString::stringLen(uri.data()), 1039));
            // The parser splits the location at white space, so a raw space in the path would cut
            // the URI in two.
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
        // The text of an expanded entity becomes part of the surrounding text, with no node of its
        // own in between.
        m_parser->setCreateEntityReferenceNodes(false);
        m_parser->setIncludeIgnorableWhitespace(false);
        m_parser->setCreateCommentNodes(false);
        // Nothing outside the document is read but the schema: no external DTD, no external
        // entity, and a bound on the expansion of internal entities.
        m_parser->setLoadExternalDTD(false);
        // Otherwise a null answer from the resolver would let the library open the resource by
        // itself.
        m_parser->setDisableDefaultEntityResolution(true);
        // Copies the path and the URI, so it must be made after both are set.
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
        // A constructor that throws gets no destructor call, so what was made so far is freed
        // here, the parser first because it points to the others.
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
        // A destructor must not let an exception out. An abort would be lost that way, so it is
        // requested again.
        if (ReportCurrentException() == ErrorCodes::Abort)
        {
            RequestAbort();
        }
    }
    // Last, because deleting the parser still needs the library.
    UninitializeXml();
}

void XmlReader::Load(XmlFile& file, const WCHAR* path)
{
    // Both entries live until Load ends, so an error raised at any step below carries the path and
    // the schema in its report.
    ErrorTrailEntry user(UINT{9310}, path);
    ErrorTrailEntry debug(u"%s failed. SchemaPath='%s'", u"TavoToolbox::XmlReader::Load",
                          m_schemaPath.c_str());
    XercesExceptionReporter scope;
    WindowsFileInputSource source(path);
    try
    {
        m_parser->parse(source);
    }
    catch (const TooDeep&)
    {
        // Frees the half-built document that the broken parse left in the parser.
        m_parser->resetDocumentPool();
        RaiseError(ErrorCodes::XmlFailed, u"             The document nests elements deeper than %u levels.",
                   static_cast<UINT>(kMaxDepth));
        return;
    }
    // Takes the document out of the parser, which would otherwise delete it when this reader goes.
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
    // The first change to the file; a parse that failed above has left its old document in place.
    file.SetDocument(document);
    xercesc::DOMElement* root = document->getDocumentElement();
    if (root == nullptr)
    {
        RaiseError(ErrorCodes::Internal, u"             XmlDocumentPtr::getDocumentElement failed");
        return;
    }
    // The root item must move to the new document too, or it would still refer to an element of
    // the previous one.
    file.RootItem().SetElement(root, file.DocumentHandle());
}

}  // namespace TavoToolbox
