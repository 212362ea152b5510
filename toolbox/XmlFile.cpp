/*
 * Keeps a Xerces document in a shared handle and carries it from an empty start document, or one
 * that a reader parsed, to a file on disk. The handle and the file each hold their own use of the
 * platform, so the order in which files and items go does not matter to the library. Construction
 * ties the root item to the file's link and then to the first element. Saving sets up a serializer
 * and an output and lets a replacing target decide whether the old file gives way.
 */
#include "toolbox/XmlFile.h"

#include <xercesc/dom/DOMConfiguration.hpp>
#include <xercesc/dom/DOMImplementationLS.hpp>
#include <xercesc/dom/DOMImplementationRegistry.hpp>
#include <xercesc/dom/DOMLSOutput.hpp>
#include <xercesc/dom/DOMLSSerializer.hpp>
#include <xercesc/util/XMLUni.hpp>

#include "toolbox/ErrorReport.h"
#include "toolbox/ErrorTrail.h"
#include "toolbox/XercesExceptionReporter.h"
#include "toolbox/XmlFileIo.h"
#include "toolbox/XmlPlatform.h"
#include "toolbox/XmlReader.h"

namespace TavoToolbox
{

XmlDocumentHandle::XmlDocumentHandle(xercesc::DOMDocument* document) : m_document(document)
{
    // The handle's own use keeps the platform up while an item still holds the document after its
    // file has gone.
    InitializeXml();
}

XmlDocumentHandle::~XmlDocumentHandle()
{
    try
    {
        // The release must come before UninitializeXml, because it runs library code; an exception
        // is swallowed since none may leave a destructor.
        m_document->release();
    }
    catch (...)
    {
    }
    UninitializeXml();
}

XmlFile::XmlFile() : m_link(std::make_shared<XmlFileLink>())
{
    m_link->file = this;
    m_rootItem.AttachFile(m_link);
    InitializeXml();
    // A constructor that throws gets no destructor call, so the document and the platform use are
    // given back here before the error goes on.
    try
    {
        InitializeXmlMembers();
    }
    catch (...)
    {
        m_document.reset();
        UninitializeXml();
        throw;
    }
}

XmlFile::~XmlFile()
{
    try
    {
        // Clearing the link comes first, so items that live on find no file instead of a dangling
        // pointer. The root item may still hold the document after this body and drop it as a
        // member.
        m_link->file = nullptr;
        m_document.reset();
    }
    catch (...)
    {
        if (ReportCurrentException() == ErrorCodes::Abort)
        {
            // An abort cannot leave the destructor as an exception, so it is passed on as a
            // request.
            RequestAbort();
        }
    }
    UninitializeXml();
}

void XmlFile::InitializeXmlMembers()
{
    const WCHAR* const function = u"TavoToolbox::XmlFile::InitializeXmlMembers";
    XercesExceptionReporter scope;
    m_implementation = xercesc::DOMImplementationRegistry::getDOMImplementation(u"LS");
    if (m_implementation == nullptr)
    {
        RaiseError(ErrorCodes::Internal,
                   u"%s: DOMImplementationRegistry::getDOMImplementation failed on input '%ws'", function,
                   u"LS");
        return;
    }
    xercesc::DOMDocument* document =
        m_implementation->createDocument(nullptr, nullptr, nullptr, GetXmlMemoryManager());
    if (document == nullptr)
    {
        RaiseError(ErrorCodes::Internal, u"%s: XmlImplementationPtr::createDocument failed", function);
        return;
    }
    SetDocument(document);
    xercesc::DOMElement* element = document->createElement(u"XmlFile");
    if (element == nullptr)
    {
        RaiseError(ErrorCodes::Internal, u"%s: XmlDocumentPtr::createElement failed on element name '%ws'.",
                   function, u"XmlFile");
        return;
    }
    xercesc::DOMNode* appended = document->appendChild(element);
    m_rootItem.SetElement(static_cast<xercesc::DOMElement*>(appended), m_document);
}

// The root item is not moved along: it keeps its old element and document until it is given the
// new root.
void XmlFile::SetDocument(xercesc::DOMDocument* document)
{
    m_document = document != nullptr ? std::make_shared<XmlDocumentHandle>(document) : nullptr;
}

void XmlFile::Load(const WCHAR* path, const WCHAR* schemaPath, bool useNamespace)
{
    XmlReader reader(schemaPath, useNamespace);
    reader.Load(*this, path);
}

void XmlFile::Save(const WCHAR* path, const WCHAR* encoding)
{
    ErrorTrailEntry user(UINT{9311}, path);
    ErrorTrailEntry debug(u"%s failed.", u"TavoToolbox::XmlFile::Save");
    if (encoding == nullptr)
    {
        encoding = u"UTF-16";
    }
    XercesExceptionReporter scope;
    auto* implementation = static_cast<xercesc::DOMImplementationLS*>(m_implementation);
    xercesc::DOMLSSerializer* writer =
        implementation != nullptr ? implementation->createLSSerializer(GetXmlMemoryManager()) : nullptr;
    if (writer == nullptr)
    {
        RaiseError(ErrorCodes::Internal, u"             XmlImplementationPtr::createDOMWriter failed");
        return;
    }
    // Declared after the scope, so the writer and output are released while the scope still holds
    // the platform, on an exception too.
    struct Release
    {
        xercesc::DOMLSSerializer* writer;
        xercesc::DOMLSOutput* output = nullptr;
        ~Release()
        {
            if (output != nullptr)
            {
                output->release();
            }
            writer->release();
        }
    } release{writer};
    xercesc::DOMConfiguration* config = writer->getDomConfig();
    config->setParameter(xercesc::XMLUni::fgDOMWRTFormatPrettyPrint, true);
    config->setParameter(xercesc::XMLUni::fgDOMWRTBOM, true);
    writer->setNewLine(u"\r\n");
    release.output = implementation->createLSOutput(GetXmlMemoryManager());
    release.output->setEncoding(encoding);
    ReplacingFileFormatTarget target(path);
    release.output->setByteStream(&target);
    const bool written = writer->write(GetDocument(), release.output);
    // A false result from the writer makes Commit raise, so a failed write does not pass
    // unnoticed.
    target.Commit(written);
}

}  // namespace TavoToolbox
