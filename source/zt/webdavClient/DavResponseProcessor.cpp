/*
 * Expat walks the stored reply and calls three static handlers, which gather the text of the
 * element in hand, file it under its local name in the current response's map, and move that map
 * to the caller's vector at the response's end tag. Expat joins namespace and local name with '|',
 * so the end-tag tests match only namespaced elements. Those handlers write through m_output,
 * which Parse sets first.
 */
#include "DavResponseProcessor.h"

#include <expat.h>

#include <cstdio>
#include <string_view>
#include <utility>

#include "DavRequestProcessor.h"
#include "TextOperations.h"

namespace zt::webdav
{

DavResponseProcessor::DavResponseProcessor(std::string reply)
    : m_parser(XML_ParserCreateNS("UTF-8", '|')), m_reply(std::move(reply))
{
    if (!m_parser)
    {
        throw DavException(2);
    }
    XML_SetUserData(m_parser, this);
    XML_SetElementHandler(m_parser, StartElement, EndElement);
    XML_SetCharacterDataHandler(m_parser, CharacterData);
}

DavResponseProcessor::~DavResponseProcessor()
{
    XML_ParserFree(m_parser);
}

bool DavResponseProcessor::Parse(std::vector<PropertyMap>* responses)
{
    if (!responses)
    {
        return false;
    }
    m_output = responses;
    m_output->clear();
    m_errorText.clear();
    // Not the final buffer: what is complete before a cut-off end still counts.
    if (XML_Parse(m_parser, m_reply.data(), static_cast<int>(m_reply.size()), XML_FALSE) != XML_STATUS_OK)
    {
        char text[2048];
        std::snprintf(text, sizeof text, "Parse error at line %lu:\n%s\n",
                      static_cast<unsigned long>(XML_GetCurrentLineNumber(m_parser)),
                      XML_ErrorString(XML_GetErrorCode(m_parser)));
        m_errorText = text;
        return false;
    }
    return true;
}

// The text of the element in hand goes into the response once, whole; the first value of a name
// is kept.
void DavResponseProcessor::StoreText()
{
    // m_sawText keeps an element without any text, such as <D:prop/>, from getting an entry.
    if (!m_element.empty() && m_sawText)
    {
        m_response.emplace(m_element, Trim(m_text));
    }
    m_text.clear();
    m_sawText = false;
}

void DavResponseProcessor::StartElement(void* self, const char* name, const char**)
{
    auto& processor = *static_cast<DavResponseProcessor*>(self);
    // Text standing before a child belongs to the parent, so it is stored before m_element takes
    // the child's name.
    processor.StoreText();
    processor.m_element = LocalName(name);
    if (EqualsIgnoringCase(processor.m_element, "resourcetype"))
    {
        processor.m_resourceTypeState = 1;
    }
}

void DavResponseProcessor::CharacterData(void* self, const char* text, int length)
{
    auto& processor = *static_cast<DavResponseProcessor*>(self);
    // No element is in hand after an end tag, so text between it and the next start tag is
    // dropped.
    if (!processor.m_element.empty())
    {
        processor.m_text.append(text, static_cast<size_t>(length));
        processor.m_sawText = true;
    }
}

void DavResponseProcessor::EndElement(void* self, const char* name)
{
    auto& processor = *static_cast<DavResponseProcessor*>(self);
    processor.StoreText();
    processor.m_element.clear();
    if (EndsWith(name, "|response"))
    {
        if (!processor.m_response.empty())
        {
            processor.m_output->push_back(std::move(processor.m_response));
            processor.m_response.clear();
        }
    }
    else if (EndsWith(name, "|resourcetype"))
    {
        // Assignment replaces what StoreText may have put here, such as the line break before a
        // collection child.
        processor.m_response["resourcetype"] = processor.m_resourceTypeState == 2 ? "collection" : "";
        processor.m_resourceTypeState = 0;
    }
    else if (EndsWith(name, "|collection") && processor.m_resourceTypeState == 1)
    {
        processor.m_resourceTypeState = 2;
    }
}

}  // namespace zt::webdav
