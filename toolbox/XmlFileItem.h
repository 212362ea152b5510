/*
 * Gives typed access to one XML element: its name, text, attributes and direct children. An item
 * pairs a bare DOM pointer with shared ownership of the document holding the element and of a link
 * to the file, so its text can still be read after the file object is gone, while a lookup with
 * GetItems then raises. Wrong child counts, missing required attributes and text that does not
 * convert raise an error. Child lookups are not const because an item carries lookup state from
 * one call to the next.
 */
#pragma once
// The toolbox's handle on one element of an XmlFile document. Items are small values: copying one
// copies the element and the file but not the lookup state. An item keeps the element's document
// alive, so it stays usable (if detached) after another item removed its element.
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "toolbox/WinApi.h"

#include <xercesc/dom/DOMElement.hpp>

#include "toolbox/XmlDocumentHandle.h"

namespace TavoToolbox
{

class XmlFile;

class XmlFileItem
{
public:
    // Flags of the constructors that make a child.
    enum : UINT
    {
        ReplaceExisting = 1,
        // With no such child yet, the constructor still creates one, so this flag means "get or
        // create".
        UseExisting = 2,
    };

    XmlFileItem();
    // A child of parent named name: appended, or (flags) the existing child used or replaced.
    XmlFileItem(XmlFileItem& parent, const WCHAR* name, UINT flags);
    // The same, the child being the one whose attribute has the value (without regard to case).
    XmlFileItem(XmlFileItem& parent, const WCHAR* name, const WCHAR* attributeName,
                const WCHAR* attributeValue, UINT flags);
    // Written out because the unique_ptr member would otherwise delete the implicit copy
    // operations.
    XmlFileItem(const XmlFileItem& other);
    XmlFileItem& operator=(const XmlFileItem& other);
    virtual ~XmlFileItem();

    // Basic.
    XmlFile* GetFile() const;
    void SetFile(XmlFile* file);
    void SetElement(xercesc::DOMElement* element);
    xercesc::DOMElement* GetElement() const { return m_element; }
    void ClearCache();
    void InitializeXmlElement();
    void VerifyItem(const WCHAR* functionName) const;
    void GetItemPath(std::u16string& path) const;

    // Name and text.
    void GetName(std::u16string& name) const;
    bool HasThisName(const WCHAR* name) const;
    void SetName(const WCHAR* name);
    const WCHAR* GetRawValue() const;
    void GetTrimmedValue(std::u16string& value) const;
    void GetValue(DWORD& value) const;
    // The default stands in for blank text: two spaces with a default of 42 give 42.
    void GetValue(DWORD& value, DWORD defaultValue) const;
    void GetValue(ULONGLONG& value) const;
    // Accepts true, false, 1 and 0 in upper or lower case with white space around them; other
    // text, such as "yes", raises.
    void GetValue(bool& value) const;
    // Replaces the element's own text nodes and keeps child elements, with the new text placed
    // after them.
    void SetValue(const WCHAR* text);
    void SetValue(DWORD value);
    void SetValue(ULONGLONG value);
    void SetValue(bool value);

    // Attributes.
    const WCHAR* GetAttributeStringPtr(const WCHAR* name) const;
    bool HasAttribute(const WCHAR* name) const;
    // A missing attribute returns false and leaves value untouched, but one that is present and
    // does not convert raises.
    bool HasAttribute(const WCHAR* name, std::u16string& value) const;
    bool HasAttribute(const WCHAR* name, DWORD& value) const;
    bool HasAttribute(const WCHAR* name, ULONGLONG& value) const;
    bool HasAttribute(const WCHAR* name, bool& value) const;
    void GetAttribute(const WCHAR* name, std::u16string& value) const;
    void GetAttribute(const WCHAR* name, DWORD& value) const;
    void GetAttribute(const WCHAR* name, ULONGLONG& value) const;
    void GetAttribute(const WCHAR* name, bool& value) const;
    void SetAttribute(const WCHAR* name, const WCHAR* value);
    void SetAttribute(const WCHAR* name, DWORD value);
    void SetAttribute(const WCHAR* name, ULONGLONG value);
    void SetAttribute(const WCHAR* name, bool value);

    // Children: lookups. A minimum or maximum of 0 or less is no bound.
    void CacheElements();
    // Returns one run of adjacent children with the name, not all of them. For A A B A, a first
    // lookup of A gives 2; once B has been looked up, A gives the last one.
    int GetItems(const WCHAR* name, std::vector<XmlFileItem>& items, int minimum, int maximum);
    // Allows 0 or 1 match, so two adjacent children with the name raise; GetItem demands exactly
    // 1.
    bool FindItem(const WCHAR* name, XmlFileItem& item);
    void GetItem(const WCHAR* name, XmlFileItem& item);
    bool FindItemWithAttribute(const WCHAR* name, const WCHAR* attributeName, const WCHAR* attributeValue,
                               XmlFileItem& item);
    void GetItem(const WCHAR* name, const WCHAR* attributeName, const WCHAR* attributeValue,
                 XmlFileItem& item);
    void GetItemValue(const WCHAR* name, std::u16string& value);
    void GetItemValue(const WCHAR* name, DWORD& value);
    void GetItemValue(const WCHAR* name, DWORD& value, DWORD defaultValue);
    void GetItemValue(const WCHAR* name, bool& value);
    void GetItemValue(const WCHAR* name, ULONGLONG& value);
    void GetItemValue(const WCHAR* name, const WCHAR* attributeName, const WCHAR* attributeValue,
                      std::u16string& value);
    void GetItemValue(const WCHAR* name, const WCHAR* attributeName, const WCHAR* attributeValue,
                      DWORD& value);
    void GetItemValue(const WCHAR* name, const WCHAR* attributeName, const WCHAR* attributeValue,
                      bool& value);

    // Children: changes.
    void AddItem(XmlFileItem& child);
    void AddBeforeExistingItem(XmlFileItem& existing, XmlFileItem& child);
    void ReplaceItem(XmlFileItem& oldItem, XmlFileItem& newItem);
    void RemoveItem(XmlFileItem& child);
    void RemoveItem(const WCHAR* name);
    void AddComment(const WCHAR* text, XmlFileItem* before = nullptr);
    void SetItem(const WCHAR* name, XmlFileItem& item);
    // Stores attributeValue as passed, so replacing the child "Core" by way of "CORE" leaves
    // "CORE" in the document.
    void SetItemWithAttribute(const WCHAR* name, const WCHAR* attributeName, const WCHAR* attributeValue,
                              XmlFileItem& item);
    void SetItemValue(const WCHAR* name, const WCHAR* value);
    void SetItemValue(const WCHAR* name, DWORD value);
    void SetItemValue(const WCHAR* name, bool value);
    void SetItemValue(const WCHAR* name, ULONGLONG value);

private:
    friend class XmlFile;
    friend class XmlReader;

    void SetElement(xercesc::DOMElement* element, std::shared_ptr<XmlDocumentHandle> document);
    void AttachFile(const std::shared_ptr<XmlFileLink>& link) { m_file = link; }
    xercesc::DOMDocument* FileDocument() const;
    std::shared_ptr<XmlDocumentHandle> FileDocumentHandle() const;
    void MakeChild(XmlFileItem& parent, const WCHAR* name, const WCHAR* attributeName,
                   const WCHAR* attributeValue, UINT flags);
    void CheckChild(XmlFileItem& child, const WCHAR* functionName);
    template <typename T>
    void SetItemValueOf(const WCHAR* name, T value);

    // Not owned: the DOM document frees its elements, so this pointer is good only while
    // m_document holds that document.
    xercesc::DOMElement* m_element = nullptr;
    // Holds one bare pointer per name, so it cannot by itself describe a name that occurs in
    // several runs.
    std::unique_ptr<std::unordered_map<std::u16string, xercesc::DOMElement*>> m_cache;
    xercesc::DOMElement* m_runStart = nullptr;
    xercesc::DOMElement* m_nextElement = nullptr;
    // A shared link rather than an XmlFile pointer, so that an item outliving its file can report
    // that it has none.
    std::shared_ptr<XmlFileLink> m_file;
    std::shared_ptr<XmlDocumentHandle> m_document;
};

}  // namespace TavoToolbox
