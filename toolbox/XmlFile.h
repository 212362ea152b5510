#pragma once
// An XML document of the toolbox: the installer settings file, the installation summary log. A new
// file holds one empty element "XmlFile"; Load replaces the document by a parsed file, Save writes
// it as UTF-16 with a byte-order mark, indented, lines ending in CR LF.
#include <memory>

#include "toolbox/WinApi.h"

#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMImplementation.hpp>

#include "toolbox/XmlDocumentHandle.h"
#include "toolbox/XmlFileItem.h"

namespace TavoToolbox
{

class XmlFile
{
public:
    XmlFile();
    virtual ~XmlFile();
    XmlFile(const XmlFile&) = delete;
    XmlFile& operator=(const XmlFile&) = delete;

    // Parses the file at path (validated against schemaPath when one is given).
    void Load(const WCHAR* path, const WCHAR* schemaPath = nullptr, bool useNamespace = false);
    // Writes the whole document; encoding "UTF-16" when null. The file at path is replaced only
    // once the new one has been written whole.
    void Save(const WCHAR* path, const WCHAR* encoding = nullptr);
    // Releases the document held so far (once no item refers into it) and keeps the new one.
    void SetDocument(xercesc::DOMDocument* document);

    xercesc::DOMDocument* GetDocument() const { return m_document ? m_document->Get() : nullptr; }
    // The root item: callers reach the document's elements through it.
    XmlFileItem& RootItem() { return m_rootItem; }

private:
    friend class XmlFileItem;
    friend class XmlReader;

    void InitializeXmlMembers();
    const std::shared_ptr<XmlDocumentHandle>& DocumentHandle() const { return m_document; }

    std::shared_ptr<XmlDocumentHandle> m_document;
    xercesc::DOMImplementation* m_implementation = nullptr;
    std::shared_ptr<XmlFileLink> m_link;
    XmlFileItem m_rootItem;
};

}  // namespace TavoToolbox
