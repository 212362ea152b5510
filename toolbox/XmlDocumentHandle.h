#pragma once
// What an XML file shares with the items that refer into it. A document lives as long as its file
// or any item holding one of its elements, whichever is last, so an item never refers to freed
// memory; elements taken out of a document stay in its memory until the document goes.
#include <memory>

#include <xercesc/dom/DOMDocument.hpp>

namespace TavoToolbox
{

class XmlFile;

class XmlDocumentHandle
{
public:
    // Takes the document and a use of the library's platform (which must be up).
    explicit XmlDocumentHandle(xercesc::DOMDocument* document);
    ~XmlDocumentHandle();
    XmlDocumentHandle(const XmlDocumentHandle&) = delete;
    XmlDocumentHandle& operator=(const XmlDocumentHandle&) = delete;

    xercesc::DOMDocument* Get() const { return m_document; }

private:
    xercesc::DOMDocument* m_document;
};

// The file an item belongs to; cleared when the file goes, so an item outliving its file sees that
// it has none.
struct XmlFileLink
{
    XmlFile* file = nullptr;
};

}  // namespace TavoToolbox
