/*
 * Wraps one DOM element as an item with text, attributes and child items. An item holds the
 * element, the handle that keeps the element's memory, and a link to its file, which it needs for
 * creating elements and looking up children. Setters first create a placeholder element when the
 * item has none, while readers require one. Child lookups run through GetItems, which uses a cache
 * of the children and remembers its place among them, so their results depend on earlier lookups.
 * Methods that change the list of children drop that cache. Find and Has methods answer false for
 * something absent, where the Get methods raise.
 */
#include "toolbox/XmlFileItem.h"

#include <cerrno>
#include <new>

#include <xercesc/dom/DOMAttr.hpp>
#include <xercesc/dom/DOMComment.hpp>
#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMException.hpp>
#include <xercesc/dom/DOMNode.hpp>
#include <xercesc/dom/DOMText.hpp>
#include <xercesc/util/XMLChar.hpp>
#include <xercesc/util/XMLString.hpp>

#include "toolbox/ErrorReport.h"
#include "toolbox/ErrorTrail.h"
#include "toolbox/ScannedDigits.h"
#include "toolbox/XercesExceptionReporter.h"
#include "toolbox/XmlFile.h"
#include "toolbox/XmlPlatform.h"

namespace TavoToolbox
{

namespace
{

using xercesc::DOMElement;
using xercesc::DOMNode;

// These four are exactly the characters that XML counts as white space.
const WCHAR* const kBlanks = u" \t\r\n";

// Text and comments between elements are skipped, such as the line breaks and indentation of a
// pretty-printed file; null means no element follows.
DOMElement* NextElementSibling(DOMNode* node)
{
    for (DOMNode* sibling = node->getNextSibling(); sibling != nullptr; sibling = sibling->getNextSibling())
    {
        if (sibling->getNodeType() == DOMNode::ELEMENT_NODE)
        {
            return static_cast<DOMElement*>(sibling);
        }
    }
    return nullptr;
}

// Compares exactly and with regard to case, unlike the attribute values in FindItemWithAttribute.
// A null name matches nothing.
bool NameIs(const DOMElement* element, const WCHAR* name)
{
    const WCHAR* tag = element->getTagName();
    return tag != nullptr && name != nullptr &&
           std::char_traits<WCHAR>::length(tag) == std::char_traits<WCHAR>::length(name) &&
           std::char_traits<WCHAR>::compare(tag, name, std::char_traits<WCHAR>::length(name)) == 0;
}

// Leading blanks are skipped by swscanf, so untrimmed text will do. Empty text converts nothing
// and raises EINVAL unless errno says more. The caller's value is written only after both checks
// have passed.
void ReadNumber(const WCHAR* text, DWORD& value)
{
    DWORD read = 0;
    errno = 0;
    if (text == nullptr || swscanf(text, u"%lu", &read) != 1)
    {
        RaiseCRuntimeError(errno != 0 ? errno : EINVAL, u"swscanf");
        return;
    }
    // swscanf still counts a number that is too large as converted, so the digits are checked
    // separately. For a DWORD the limit is 4294967295; 4294967296 no longer fits.
    if (!ScannedDigitsFit<DWORD>(text))
    {
        RaiseCRuntimeError(ERANGE, u"swscanf");
        return;
    }
    value = read;
}

// The 64-bit twin of the function above, with the limit at 18446744073709551615.
void ReadNumber(const WCHAR* text, ULONGLONG& value)
{
    ULONGLONG read = 0;
    errno = 0;
    if (text == nullptr || swscanf(text, u"%I64u", &read) != 1)
    {
        RaiseCRuntimeError(errno != 0 ? errno : EINVAL, u"swscanf");
        return;
    }
    if (!ScannedDigitsFit<ULONGLONG>(text))
    {
        RaiseCRuntimeError(ERANGE, u"swscanf");
        return;
    }
    value = read;
}

// The number in an attribute when the element has it; the trail names the public operation.
template <class Number>
bool HasNumberAttribute(const XmlFileItem& item, const WCHAR* name, Number& value)
{
    ErrorTrailEntry trail(u"%s failed. AttributeName='%ws'", u"TavoToolbox::XmlFileItem::HasAttribute", name);
    // Null means the attribute is absent, which is an answer and leaves value alone. An attribute
    // that is there but holds no number raises in ReadNumber, so false never stands for bad data.
    const WCHAR* text = item.GetAttributeStringPtr(name);
    if (text == nullptr)
    {
        return false;
    }
    ReadNumber(text, value);
    return true;
}

// "true"/"1" or "false"/"0" without regard to case; false when the text is neither.
bool ReadBool(const WCHAR* text, bool& value)
{
    // The text is compared as it stands, so " true" with a leading blank is neither value. Callers
    // that accept blanks must trim first, as GetValue does.
    if (_wcsicmp(text, u"true") == 0 || _wcsicmp(text, u"1") == 0)
    {
        value = true;
        return true;
    }
    if (_wcsicmp(text, u"false") == 0 || _wcsicmp(text, u"0") == 0)
    {
        value = false;
        return true;
    }
    return false;
}

std::u16string FormatNumber(DWORD value)
{
    // 32 characters leave ample room: the largest DWORD has 10 digits, the largest ULONGLONG 20,
    // plus the terminator.
    WCHAR buffer[32] = {};
    if (swprintf(buffer, 32, u"%lu", value) <= 0)
    {
        RaiseCRuntimeError(errno != 0 ? errno : EINVAL, u"_stprintf");
    }
    return buffer;
}

std::u16string FormatNumber(ULONGLONG value)
{
    WCHAR buffer[32] = {};
    if (swprintf(buffer, 32, u"%I64u", value) <= 0)
    {
        RaiseCRuntimeError(errno != 0 ? errno : EINVAL, u"_stprintf");
    }
    return buffer;
}

// Must be called from inside a catch block, because it reports the exception being handled. The
// outer catch stops whatever reporting itself throws, since the callers are destructors.
void ReportInDestructor()
{
    try
    {
        if (ReportCurrentException() == ErrorCodes::Abort)
        {
            RequestAbort();
        }
    }
    catch (...)
    {
    }
}

}  // namespace

// ---- Basic ----

XmlFileItem::XmlFileItem() = default;

// The new item is already in place under the parent when the constructor returns; flags decide
// what happens to a child that is there before it.
XmlFileItem::XmlFileItem(XmlFileItem& parent, const WCHAR* name, UINT flags)
{
    MakeChild(parent, name, nullptr, nullptr, flags);
}

XmlFileItem::XmlFileItem(XmlFileItem& parent, const WCHAR* name, const WCHAR* attributeName,
                         const WCHAR* attributeValue, UINT flags)
{
    MakeChild(parent, name, attributeName, attributeValue, flags);
}

// The child cache is left out, so the copy shares the element but starts its own lookups from the
// first child.
XmlFileItem::XmlFileItem(const XmlFileItem& other)
    : m_element(other.m_element), m_file(other.m_file), m_document(other.m_document)
{
}

XmlFileItem& XmlFileItem::operator=(const XmlFileItem& other)
{
    if (this != &other)
    {
        // The cache describes the children of the old element and would give wrong results for the
        // new one. The self-assignment test above keeps an item from losing its cache for nothing.
        ClearCache();
        m_element = other.m_element;
        m_file = other.m_file;
        m_document = other.m_document;
    }
    return *this;
}

XmlFileItem::~XmlFileItem()
{
    try
    {
        ClearCache();
    }
    catch (...)
    {
        ReportInDestructor();
    }
}

// With UseExisting a matching child is adopted and nothing in the document changes. Otherwise a
// new element is made, which takes the place of a match under ReplaceExisting or goes to the end
// of the parent. If both flags are set, UseExisting is tried first and ends the work on a match.
// Without an attribute the match goes through FindItem, which raises when two children of that
// name stand side by side; with one, the first match is taken.
void XmlFileItem::MakeChild(XmlFileItem& parent, const WCHAR* name, const WCHAR* attributeName,
                            const WCHAR* attributeValue, UINT flags)
{
    const WCHAR* const function = u"TavoToolbox::XmlFileItem::XmlFileItem";
    m_file = parent.m_file;
    const bool withAttribute = attributeName != nullptr;
    if ((flags & UseExisting) != 0)
    {
        XmlFileItem existing;
        const bool found = withAttribute
                               ? parent.FindItemWithAttribute(name, attributeName, attributeValue, existing)
                               : parent.FindItem(name, existing);
        if (found)
        {
            SetElement(existing.m_element, existing.m_document);
            return;
        }
    }
    // New elements come from the file's current document, so a parent whose file has gone can
    // still be read but cannot get children this way.
    xercesc::DOMDocument* document = FileDocument();
    if (document == nullptr)
    {
        RaiseError(ErrorCodes::Internal, u"%s failed because item does not have an XML document", function);
        return;
    }
    DOMElement* element = document->createElement(name);
    if (element == nullptr)
    {
        RaiseError(ErrorCodes::Internal, u"%s: XmlDocumentPtr::createElement failed on input '%ws'", function,
                   name);
        return;
    }
    // The element must be set before SetAttribute, which would otherwise create a placeholder
    // named XmlFileItem and write the attribute there.
    SetElement(element, FileDocumentHandle());
    if (withAttribute)
    {
        SetAttribute(attributeName, attributeValue);
    }
    if ((flags & ReplaceExisting) != 0)
    {
        // The new element is not attached yet, so this lookup can only find an older child, never
        // the new one.
        XmlFileItem existing;
        const bool found = withAttribute
                               ? parent.FindItemWithAttribute(name, attributeName, attributeValue, existing)
                               : parent.FindItem(name, existing);
        if (found)
        {
            parent.ReplaceItem(existing, *this);
            return;
        }
    }
    parent.AddItem(*this);
}

// Fails both for an item that was never given a file and for one whose file has been destroyed,
// because the file clears the shared link.
XmlFile* XmlFileItem::GetFile() const
{
    if (!m_file || m_file->file == nullptr)
    {
        RaiseError(ErrorCodes::Internal, u"%s failed because item does not have a file",
                   u"TavoToolbox::XmlFileItem::GetFile");
        return nullptr;
    }
    return m_file->file;
}

void XmlFileItem::SetFile(XmlFile* file)
{
    // The item takes the shared link, not the bare pointer; that is how it later learns that the
    // file has gone.
    m_file = file != nullptr ? file->m_link : nullptr;
}

// This is the document the file holds now. It can differ from the item's own m_document once the
// file has been given another one.
xercesc::DOMDocument* XmlFileItem::FileDocument() const
{
    return m_file && m_file->file != nullptr ? m_file->file->GetDocument() : nullptr;
}

std::shared_ptr<XmlDocumentHandle> XmlFileItem::FileDocumentHandle() const
{
    return m_file && m_file->file != nullptr ? m_file->file->DocumentHandle() : nullptr;
}

void XmlFileItem::SetElement(DOMElement* element)
{
    // An element handed in from outside belongs to the file's document.
    SetElement(element, element != nullptr ? FileDocumentHandle() : nullptr);
}

// Element and handle are replaced together, so that the handle held is the one whose memory the
// element lives in. The handle comes by value, so the caller's copy keeps the document alive
// during the change.
void XmlFileItem::SetElement(DOMElement* element, std::shared_ptr<XmlDocumentHandle> document)
{
    ClearCache();
    m_element = element;
    m_document = std::move(document);
}

// Both positions point to children found along with the cache, so they must go with it. The next
// lookup rebuilds the cache and starts again at the first child.
void XmlFileItem::ClearCache()
{
    m_cache.reset();
    m_runStart = nullptr;
    m_nextElement = nullptr;
}

// Lets a setter work on an item that has only a file. The placeholder is not attached to any
// parent and carries the name XmlFileItem until SetName renames it, as SetItem does before adding
// it. An item that already has an element is left unchanged.
void XmlFileItem::InitializeXmlElement()
{
    if (m_element != nullptr)
    {
        return;
    }
    const WCHAR* const function = u"TavoToolbox::XmlFileItem::InitializeXmlElement";
    xercesc::DOMDocument* document = FileDocument();
    if (document == nullptr)
    {
        RaiseError(ErrorCodes::Internal, u"%s failed because item does not have an XML document", function);
        return;
    }
    XercesExceptionReporter scope;
    DOMElement* element = document->createElement(u"XmlFileItem");
    if (element == nullptr)
    {
        RaiseError(ErrorCodes::Internal, u"%s: XmlDocumentPtr::createElement failed on input '%ws'", function,
                   u"XmlFileItem");
        return;
    }
    SetElement(element, FileDocumentHandle());
}

// The caller passes its own name so that the message points to the operation that was asked for.
// The file is not checked here, since reading needs only the element and its document.
void XmlFileItem::VerifyItem(const WCHAR* functionName) const
{
    if (m_element == nullptr)
    {
        // Without an element there is no path; the item's place is all that can be named.
        RaiseError(ErrorCodes::Internal, u"%s failed because item does not have an XML element. Item='%s'",
                   functionName, u"(no element)");
        return;
    }
    // The element's own document, which the item keeps alive even when its file is gone.
    if (!m_document || m_document->Get() == nullptr)
    {
        // The path is built from the element and its parents alone, so it can be named even
        // without a handle.
        std::u16string path;
        GetItemPath(path);
        RaiseError(ErrorCodes::Internal, u"%s failed because item does not have an XML document. Item='%s'",
                   functionName, path.c_str());
    }
}

// Climbs from the element to the root and puts each name in front. For c inside b inside a, the
// path grows from "c" to "b.c" to "a.b.c". The document node is not an element and ends the climb;
// a detached element gives a path only up to its own topmost parent. Without an element the path
// is empty.
void XmlFileItem::GetItemPath(std::u16string& path) const
{
    path.clear();
    for (DOMNode* node = m_element; node != nullptr && node->getNodeType() == DOMNode::ELEMENT_NODE;
         node = node->getParentNode())
    {
        const WCHAR* name = static_cast<DOMElement*>(node)->getTagName();
        if (!path.empty())
        {
            path.insert(0, 1, u'.');
        }
        path.insert(0, name != nullptr ? name : u"");
    }
}

// ---- Name and text ----

void XmlFileItem::GetName(std::u16string& name) const
{
    VerifyItem(u"TavoToolbox::XmlFileItem::GetName");
    const WCHAR* tag = m_element->getTagName();
    name = tag != nullptr ? tag : u"";
}

bool XmlFileItem::HasThisName(const WCHAR* name) const
{
    VerifyItem(u"TavoToolbox::XmlFileItem::HasThisName");
    return NameIs(m_element, name);
}

void XmlFileItem::SetName(const WCHAR* name)
{
    // An item without an element gets its placeholder first, so there is something to rename.
    InitializeXmlElement();
    VerifyItem(u"TavoToolbox::XmlFileItem::SetName");
    XercesExceptionReporter scope;
    // The library renames without checking the name; a bad one would make the saved file unreadable.
    if (name == nullptr || !xercesc::XMLChar1_0::isValidName(name, xercesc::XMLString::stringLen(name)))
    {
        // Thrown as the library's own exception, so it takes the same way through the reporter
        // scope and is reported as a DOM error with the name INVALID_CHARACTER_ERR.
        throw xercesc::DOMException(xercesc::DOMException::INVALID_CHARACTER_ERR, 0, GetXmlMemoryManager());
    }
    ClearCache();
    DOMNode* renamed = m_document->Get()->renameNode(m_element, nullptr, name);
    // renameNode may hand back a different node than the one passed in, so the result has to be
    // kept. For the same reason the cache was dropped before the call.
    m_element = static_cast<DOMElement*>(renamed);
}

const WCHAR* XmlFileItem::GetRawValue() const
{
    VerifyItem(u"TavoToolbox::XmlFileItem::GetRawValue");
    XercesExceptionReporter scope;
    // Text content includes the text of nested elements: an element with the text x and a child
    // holding y gives "xy". The string belongs to the document, so callers do not free it.
    return m_element->getTextContent();
}

void XmlFileItem::GetTrimmedValue(std::u16string& value) const
{
    const WCHAR* raw = GetRawValue();
    // Cleared before the early returns, so an empty or blank element gives an empty string and not
    // the caller's old text.
    value.clear();
    if (raw == nullptr || *raw == 0)
    {
        return;
    }
    const std::u16string_view text(raw);
    const size_t first = text.find_first_not_of(kBlanks);
    if (first == std::u16string_view::npos)
    {
        return;
    }
    const size_t last = text.find_last_not_of(kBlanks);
    // For the text CR LF blank 5 blank CR LF, first and last are both 3, so one character, "5", is
    // kept. Blanks inside the text stay.
    value.assign(text.substr(first, last - first + 1));
}

// Blank text is an error here; the overload with a default is the one that tolerates it.
void XmlFileItem::GetValue(DWORD& value) const
{
    ErrorTrailEntry trail(u"%s failed.", u"TavoToolbox::XmlFileItem::GetValue");
    ReadNumber(GetRawValue(), value);
}

void XmlFileItem::GetValue(DWORD& value, DWORD defaultValue) const
{
    ErrorTrailEntry trail(u"%s failed.", u"TavoToolbox::XmlFileItem::GetValue");
    std::u16string trimmed;
    GetTrimmedValue(trimmed);
    // The default stands in only for empty or blank text. With a default of 30, blank text gives
    // 30 and "7" gives 7, but "x" still raises.
    if (trimmed.empty())
    {
        value = defaultValue;
        return;
    }
    ReadNumber(GetRawValue(), value);
}

void XmlFileItem::GetValue(ULONGLONG& value) const
{
    ErrorTrailEntry trail(u"%s failed.", u"TavoToolbox::XmlFileItem::GetValue");
    ReadNumber(GetRawValue(), value);
}

void XmlFileItem::GetValue(bool& value) const
{
    ErrorTrailEntry trail(u"%s failed.", u"TavoToolbox::XmlFileItem::GetValue");
    std::u16string trimmed;
    // Trimmed first, because ReadBool accepts no blanks around the word.
    GetTrimmedValue(trimmed);
    if (!ReadBool(trimmed.c_str(), value))
    {
        RaiseError(ErrorCodes::BadData, u"          The string '%s' is not a boolean value.",
                   trimmed.c_str());
    }
}

// Replaces the item's own text and leaves child elements and comments where they are. The new text
// goes behind them as a single node; null gives an empty text node.
void XmlFileItem::SetValue(const WCHAR* text)
{
    InitializeXmlElement();
    VerifyItem(u"TavoToolbox::XmlFileItem::SetValue");
    XercesExceptionReporter scope;
    ClearCache();
    for (DOMNode* child = m_element->getFirstChild(); child != nullptr;)
    {
        // The next sibling is fetched before the child is removed and released, since the child
        // can no longer be asked for it afterwards.
        DOMNode* next = child->getNextSibling();
        if (child->getNodeType() == DOMNode::TEXT_NODE)
        {
            // Text nodes can be released at once because items hold elements only. Removed
            // elements are treated differently, as another item may still refer to them.
            m_element->removeChild(child)->release();
        }
        child = next;
    }
    m_element->appendChild(m_document->Get()->createTextNode(text != nullptr ? text : u""));
}

void XmlFileItem::SetValue(DWORD value)
{
    ErrorTrailEntry trail(u"%s failed.", u"TavoToolbox::XmlFileItem::SetValue");
    // The temporary string lives until the whole call has ended, so the pointer stays valid while
    // the text is copied into the document.
    SetValue(FormatNumber(value).c_str());
}

void XmlFileItem::SetValue(ULONGLONG value)
{
    ErrorTrailEntry trail(u"%s failed.", u"TavoToolbox::XmlFileItem::SetValue");
    SetValue(FormatNumber(value).c_str());
}

void XmlFileItem::SetValue(bool value)
{
    // Both words are ones that ReadBool accepts, so the value can be read back. The pointer
    // selects the text overload, not this one again.
    SetValue(value ? u"true" : u"false");
}

// ---- Attributes ----

const WCHAR* XmlFileItem::GetAttributeStringPtr(const WCHAR* name) const
{
    VerifyItem(u"TavoToolbox::XmlFileItem::GetAttributeStringPtr");
    XercesExceptionReporter scope;
    const xercesc::DOMAttr* attribute = m_element->getAttributeNode(name);
    // Null means that the attribute is absent, whereas an attribute with an empty value gives an
    // empty string. The callers rely on this difference. The string belongs to the document.
    return attribute != nullptr ? attribute->getValue() : nullptr;
}

bool XmlFileItem::HasAttribute(const WCHAR* name) const
{
    ErrorTrailEntry trail(u"%s failed. AttributeName='%ws'", u"TavoToolbox::XmlFileItem::HasAttribute", name);
    // An attribute with an empty value counts as present.
    return GetAttributeStringPtr(name) != nullptr;
}

bool XmlFileItem::HasAttribute(const WCHAR* name, std::u16string& value) const
{
    ErrorTrailEntry trail(u"%s failed. AttributeName='%ws'", u"TavoToolbox::XmlFileItem::HasAttribute", name);
    const WCHAR* text = GetAttributeStringPtr(name);
    if (text == nullptr)
    {
        return false;
    }
    // Reached only when the attribute exists; otherwise the caller's string keeps what it held, so
    // a default may be put there beforehand.
    value = text;
    return true;
}

bool XmlFileItem::HasAttribute(const WCHAR* name, DWORD& value) const
{
    return HasNumberAttribute(*this, name, value);
}

bool XmlFileItem::HasAttribute(const WCHAR* name, ULONGLONG& value) const
{
    return HasNumberAttribute(*this, name, value);
}

bool XmlFileItem::HasAttribute(const WCHAR* name, bool& value) const
{
    ErrorTrailEntry trail(u"%s failed. AttributeName='%ws'", u"TavoToolbox::XmlFileItem::HasAttribute", name);
    const WCHAR* text = GetAttributeStringPtr(name);
    if (text == nullptr)
    {
        return false;
    }
    // Not trimmed, unlike the element text in GetValue: an attribute value with a blank before
    // "true" raises as bad data.
    if (!ReadBool(text, value))
    {
        RaiseError(ErrorCodes::BadData, u"         The string '%ws' is not a boolean value.", text);
    }
    return true;
}

namespace
{

// The type of value selects the HasAttribute overload, which does the conversion. Only absence is
// reported here; a value that does not convert has already raised inside HasAttribute. The path in
// the message tells apart elements of the same name in different places.
template <typename T>
void GetAttributeOf(const XmlFileItem& item, const WCHAR* name, T& value)
{
    if (!item.HasAttribute(name, value))
    {
        std::u16string path;
        item.GetItemPath(path);
        RaiseError(ErrorCodes::Internal,
                   u"%s failed because the attribute could not be found. Element='%s' Attribute='%ws'",
                   u"TavoToolbox::XmlFileItem::GetAttribute", path.c_str(), name);
    }
}

}  // namespace

void XmlFileItem::GetAttribute(const WCHAR* name, std::u16string& value) const
{
    GetAttributeOf(*this, name, value);
}

void XmlFileItem::GetAttribute(const WCHAR* name, DWORD& value) const
{
    GetAttributeOf(*this, name, value);
}

void XmlFileItem::GetAttribute(const WCHAR* name, ULONGLONG& value) const
{
    GetAttributeOf(*this, name, value);
}

void XmlFileItem::GetAttribute(const WCHAR* name, bool& value) const
{
    GetAttributeOf(*this, name, value);
}

// Adds the attribute or overwrites its value; null is stored as an empty value, not as a removal.
// The cache may stay, because it records child elements and not attributes.
void XmlFileItem::SetAttribute(const WCHAR* name, const WCHAR* value)
{
    InitializeXmlElement();
    VerifyItem(u"TavoToolbox::XmlFileItem::SetAttribute");
    XercesExceptionReporter scope;
    m_element->setAttribute(name, value != nullptr ? value : u"");
}

void XmlFileItem::SetAttribute(const WCHAR* name, DWORD value)
{
    ErrorTrailEntry trail(u"%s failed. AttributeName='%ws'", u"TavoToolbox::XmlFileItem::SetAttribute", name);
    // Written in decimal, the form in which ReadNumber reads it back.
    SetAttribute(name, FormatNumber(value).c_str());
}

void XmlFileItem::SetAttribute(const WCHAR* name, ULONGLONG value)
{
    ErrorTrailEntry trail(u"%s failed. AttributeName='%ws'", u"TavoToolbox::XmlFileItem::SetAttribute", name);
    SetAttribute(name, FormatNumber(value).c_str());
}

void XmlFileItem::SetAttribute(const WCHAR* name, bool value)
{
    SetAttribute(name, value ? u"true" : u"false");
}

// ---- Children: lookups ----

void XmlFileItem::CacheElements()
{
    if (m_cache)
    {
        return;
    }
    VerifyItem(u"TavoToolbox::XmlFileItem::CacheElements");
    // The nothrow form makes a shortage of memory show up as null here, where it can be raised as
    // a toolbox error.
    m_cache.reset(new (std::nothrow) std::unordered_map<std::u16string, DOMElement*>());
    if (!m_cache)
    {
        RaiseError(ErrorCodes::CRuntimeFailed, u"%s failed because operator new returned NULL",
                   u"TavoToolbox::XmlFileItem::CacheElements");
        return;
    }
    m_runStart = nullptr;
    m_nextElement = nullptr;
    XercesExceptionReporter scope;
    for (DOMNode* child = m_element->getFirstChild(); child != nullptr; child = child->getNextSibling())
    {
        if (child->getNodeType() != DOMNode::ELEMENT_NODE)
        {
            continue;
        }
        auto* element = static_cast<DOMElement*>(child);
        if (m_nextElement == nullptr)
        {
            // The place starts at the first child element, so a caller reading children in
            // document order finds each one without using the map.
            m_nextElement = element;
        }
        // try_emplace does not overwrite, so the map keeps the first child of each name. With
        // children a1, b1, a2 it holds a1 for a and b1 for b.
        m_cache->try_emplace(element->getTagName(), element);
    }
}

// Collects one unbroken run of children with the given name, not all of them. With children a1,
// a2, b1, a3, asking for a gives a1 and a2, then b gives b1, and a again gives only a3. A minimum
// or maximum of 0 sets no bound. Every item returned shares this item's file and document.
int XmlFileItem::GetItems(const WCHAR* name, std::vector<XmlFileItem>& items, int minimum, int maximum)
{
    XercesExceptionReporter scope;
    // Called only for its check: lookups are refused once the file has gone, even though the
    // elements themselves would still be there.
    GetFile();
    items.clear();
    CacheElements();
    // Adds the path and item name to the trail first, then raises with the counts, so both appear
    // together in the report.
    const auto fail = [&]()
    {
        std::u16string path;
        GetItemPath(path);
        ErrorTrailEntry trail(u"%s failed because wrong number of items found. Element='%s' ItemName='%ws'",
                              u"TavoToolbox::XmlFileItem::GetItems", path.c_str(), name);
        RaiseError(ErrorCodes::Internal, u"          NumItems=%d MinSize=%d MaxSize=%d",
                   static_cast<int>(items.size()), minimum, maximum);
    };
    // The order of the three tries matters. The place after the last run comes first, so reading
    // onward reaches later runs. The start of the last run comes second, so asking again for the
    // same name repeats that run. The map, which knows only the first child of each name, comes
    // last.
    DOMElement* start = nullptr;
    if (m_nextElement != nullptr && NameIs(m_nextElement, name))
    {
        start = m_nextElement;
    }
    else if (m_runStart != nullptr && NameIs(m_runStart, name))
    {
        start = m_runStart;
    }
    else if (const auto found = m_cache->find(name != nullptr ? name : u""); found != m_cache->end())
    {
        start = found->second;
    }
    if (start != nullptr)
    {
        m_runStart = start;
        for (DOMElement* current = start;;)
        {
            XmlFileItem item;
            item.m_element = current;
            item.m_file = m_file;
            item.m_document = m_document;
            items.push_back(std::move(item));
            // Stops at the first item too many, so NumItems in the message is the maximum plus one
            // and not the full count: with a maximum of 1 and ten matching children it says 2.
            if (maximum > 0 && static_cast<int>(items.size()) > maximum)
            {
                fail();
                return static_cast<int>(items.size());
            }
            current = NextElementSibling(current);
            // Set before the test below, so it ends on the first element behind the run, or on
            // null when the run reaches the last child.
            m_nextElement = current;
            if (current == nullptr || !NameIs(current, name))
            {
                break;
            }
        }
    }
    // Also covers a name that was not found at all, which arrives here with 0 items.
    if (minimum > 0 && static_cast<int>(items.size()) < minimum)
    {
        fail();
    }
    return static_cast<int>(items.size());
}

bool XmlFileItem::FindItem(const WCHAR* name, XmlFileItem& item)
{
    std::vector<XmlFileItem> items;
    // The maximum of 1 makes two neighbouring children of this name an error and not a silent
    // choice of the first. False means that there is none.
    if (GetItems(name, items, 0, 1) == 0)
    {
        return false;
    }
    item = items.front();
    return true;
}

void XmlFileItem::GetItem(const WCHAR* name, XmlFileItem& item)
{
    std::vector<XmlFileItem> items;
    // With both bounds at 1, a missing child and a doubled one raise alike.
    GetItems(name, items, 1, 1);
    if (!items.empty())
    {
        item = items.front();
    }
}

bool XmlFileItem::FindItemWithAttribute(const WCHAR* name, const WCHAR* attributeName,
                                        const WCHAR* attributeValue, XmlFileItem& item)
{
    std::vector<XmlFileItem> items;
    // No bounds here, because several children of one name are normal when an attribute tells them
    // apart. The search still covers only the run that GetItems returns.
    GetItems(name, items, 0, 0);
    for (XmlFileItem& candidate : items)
    {
        const WCHAR* value = candidate.GetAttributeStringPtr(attributeName);
        // Values are compared without regard to case, so "B" finds a child holding "b", and the
        // first match wins. A null attributeValue matches an empty value, but a child without the
        // attribute never matches.
        if (value != nullptr && _wcsicmp(value, attributeValue != nullptr ? attributeValue : u"") == 0)
        {
            item = candidate;
            return true;
        }
    }
    return false;
}

void XmlFileItem::GetItem(const WCHAR* name, const WCHAR* attributeName, const WCHAR* attributeValue,
                          XmlFileItem& item)
{
    // Turns the plain false of the search into an error that names the path and the pair looked
    // for.
    if (!FindItemWithAttribute(name, attributeName, attributeValue, item))
    {
        std::u16string path;
        GetItemPath(path);
        RaiseError(
            ErrorCodes::Internal,
            u"%s failed because the item/attribute combo could not be found. Element='%s' ItemName='%ws' "
            u"Attribute='%ws' AttributeVal='%s'",
            u"TavoToolbox::XmlFileItem::GetItem", path.c_str(), name, attributeName, attributeValue);
    }
}

void XmlFileItem::GetItemValue(const WCHAR* name, std::u16string& value)
{
    XmlFileItem child;
    GetItem(name, child);
    // Text is handed over without its surrounding blanks; GetRawValue on the child would keep
    // them.
    child.GetTrimmedValue(value);
}

void XmlFileItem::GetItemValue(const WCHAR* name, DWORD& value)
{
    XmlFileItem child;
    GetItem(name, child);
    child.GetValue(value);
}

void XmlFileItem::GetItemValue(const WCHAR* name, DWORD& value, DWORD defaultValue)
{
    XmlFileItem child;
    // The child itself must exist, otherwise GetItem raises. The default covers only a child whose
    // text is blank.
    GetItem(name, child);
    child.GetValue(value, defaultValue);
}

void XmlFileItem::GetItemValue(const WCHAR* name, bool& value)
{
    XmlFileItem child;
    GetItem(name, child);
    child.GetValue(value);
}

void XmlFileItem::GetItemValue(const WCHAR* name, ULONGLONG& value)
{
    XmlFileItem child;
    GetItem(name, child);
    child.GetValue(value);
}

void XmlFileItem::GetItemValue(const WCHAR* name, const WCHAR* attributeName, const WCHAR* attributeValue,
                               std::u16string& value)
{
    XmlFileItem child;
    // The child is chosen by name and attribute together, so neighbours of the same name do not
    // raise here as they do in the overloads without an attribute.
    GetItem(name, attributeName, attributeValue, child);
    child.GetTrimmedValue(value);
}

void XmlFileItem::GetItemValue(const WCHAR* name, const WCHAR* attributeName, const WCHAR* attributeValue,
                               DWORD& value)
{
    XmlFileItem child;
    GetItem(name, attributeName, attributeValue, child);
    child.GetValue(value);
}

void XmlFileItem::GetItemValue(const WCHAR* name, const WCHAR* attributeName, const WCHAR* attributeValue,
                               bool& value)
{
    XmlFileItem child;
    GetItem(name, attributeName, attributeValue, child);
    child.GetValue(value);
}

// ---- Children: changes ----
// Elements taken out of the document are not released: another item may still hold one, and the
// document frees them when it goes.

void XmlFileItem::CheckChild(XmlFileItem& child, const WCHAR* functionName)
{
    VerifyItem(functionName);
    child.VerifyItem(functionName);
    // The child takes over this item's file link, because its own lookups and new elements need a
    // file.
    child.m_file = m_file;
}

void XmlFileItem::AddItem(XmlFileItem& child)
{
    InitializeXmlElement();
    CheckChild(child, u"TavoToolbox::XmlFileItem::AddItem");
    XercesExceptionReporter scope;
    ClearCache();
    // An element that already has a parent is moved, not copied. One from another document is
    // refused by the library with WRONG_DOCUMENT_ERR.
    DOMNode* added = m_element->appendChild(child.m_element);
    // Keeps the node that the library returned and drops the child's cache along the way; its
    // document handle stays the same.
    child.SetElement(static_cast<DOMElement*>(added), child.m_document);
}

void XmlFileItem::AddBeforeExistingItem(XmlFileItem& existing, XmlFileItem& child)
{
    InitializeXmlElement();
    CheckChild(child, u"TavoToolbox::XmlFileItem::AddBeforeExistingItem");
    XercesExceptionReporter scope;
    ClearCache();
    // existing must be a child of this item, or the library raises NOT_FOUND_ERR. If existing has
    // no element, the DOM rule for a null reference applies and the child goes to the end.
    DOMNode* added = m_element->insertBefore(child.m_element, existing.m_element);
    child.SetElement(static_cast<DOMElement*>(added), child.m_document);
}

// The new element takes the exact position of the old one, so the order of the other children is
// kept.
void XmlFileItem::ReplaceItem(XmlFileItem& oldItem, XmlFileItem& newItem)
{
    const WCHAR* const function = u"TavoToolbox::XmlFileItem::ReplaceItem";
    VerifyItem(function);
    newItem.VerifyItem(function);
    oldItem.VerifyItem(function);
    newItem.m_file = m_file;
    if (newItem.m_element == oldItem.m_element)
    {
        // "Get or create, then set" hands back the child itself: replacing it by itself keeps it.
        return;
    }
    XercesExceptionReporter scope;
    ClearCache();
    m_element->replaceChild(newItem.m_element, oldItem.m_element);
    // The old item is left without an element, so later use of it raises in VerifyItem instead of
    // changing something that is no longer in the tree. Its file link remains.
    oldItem.SetElement(nullptr, nullptr);
}

void XmlFileItem::RemoveItem(XmlFileItem& child)
{
    VerifyItem(u"TavoToolbox::XmlFileItem::RemoveItem");
    child.VerifyItem(u"TavoToolbox::XmlFileItem::RemoveItem");
    ClearCache();
    m_element->removeChild(child.m_element);
    // Emptied like the old item in ReplaceItem; other items on the same element keep it and its
    // memory.
    child.SetElement(nullptr, nullptr);
}

void XmlFileItem::RemoveItem(const WCHAR* name)
{
    XmlFileItem child;
    // A missing name is no error, so the call can be repeated. Two neighbouring children of that
    // name raise in FindItem, and neither is removed.
    if (FindItem(name, child))
    {
        RemoveItem(child);
    }
}

void XmlFileItem::AddComment(const WCHAR* text, XmlFileItem* before)
{
    InitializeXmlElement();
    VerifyItem(u"TavoToolbox::XmlFileItem::AddComment");
    XercesExceptionReporter scope;
    ClearCache();
    xercesc::DOMComment* comment = m_document->Get()->createComment(text != nullptr ? text : u"");
    // Without a usable item to stand before, the comment goes to the end. Lookups pass over
    // comments, so adding one does not break up a run.
    if (before != nullptr && before->m_element != nullptr)
    {
        m_element->insertBefore(comment, before->m_element);
    }
    else
    {
        m_element->appendChild(comment);
    }
}

void XmlFileItem::SetItem(const WCHAR* name, XmlFileItem& item)
{
    // The file link has to come first: SetName may need to create the placeholder, and it gets the
    // document through the file.
    item.m_file = m_file;
    item.SetName(name);
    XmlFileItem existing;
    if (FindItem(name, existing))
    {
        // When item is already the child in question, FindItem returns the same element and
        // ReplaceItem leaves it in place.
        ReplaceItem(existing, item);
    }
    else
    {
        AddItem(item);
    }
}

void XmlFileItem::SetItemWithAttribute(const WCHAR* name, const WCHAR* attributeName,
                                       const WCHAR* attributeValue, XmlFileItem& item)
{
    item.m_file = m_file;
    item.SetName(name);
    // Name and attribute are both set before the lookup, so the item is complete by the time it
    // enters the tree.
    item.SetAttribute(attributeName, attributeValue);
    XmlFileItem existing;
    if (FindItemWithAttribute(name, attributeName, attributeValue, existing))
    {
        ReplaceItem(existing, item);
    }
    else
    {
        AddItem(item);
    }
}

// An existing child only gets new text and keeps its attributes, child elements and position.
// Otherwise a new item is filled first and attached last. For the name Port and the value 8080, a
// placeholder receives the text "8080", is renamed to Port and is then appended.
template <typename T>
void XmlFileItem::SetItemValueOf(const WCHAR* name, T value)
{
    XmlFileItem child;
    if (FindItem(name, child))
    {
        child.SetValue(value);
        return;
    }
    XmlFileItem created;
    // SetValue creates the element through this link; without it there would be no document to
    // create it in.
    created.m_file = m_file;
    created.SetValue(value);
    SetItem(name, created);
}

void XmlFileItem::SetItemValue(const WCHAR* name, const WCHAR* value)
{
    SetItemValueOf(name, value);
}

void XmlFileItem::SetItemValue(const WCHAR* name, DWORD value)
{
    SetItemValueOf(name, value);
}

void XmlFileItem::SetItemValue(const WCHAR* name, bool value)
{
    // T is bool here, so the child's text becomes the word true or false and not a digit.
    SetItemValueOf(name, value);
}

void XmlFileItem::SetItemValue(const WCHAR* name, ULONGLONG value)
{
    SetItemValueOf(name, value);
}

}  // namespace TavoToolbox
