#pragma once
// Turns a multistatus reply into one property map per response element, by local name.
#include <string>
#include <vector>

#include "DavDirEntry.h"

struct XML_ParserStruct;

namespace zt::webdav
{

class DavResponseProcessor
{
public:
    // Keeps the reply. Throws DavException (2) when no parser can be made.
    explicit DavResponseProcessor(std::string reply);
    ~DavResponseProcessor();
    DavResponseProcessor(const DavResponseProcessor&) = delete;
    DavResponseProcessor& operator=(const DavResponseProcessor&) = delete;

    // True when the reply parsed without error. The maps of the responses complete before an
    // error stay in the output; a reply cut off after a complete response is no error.
    bool Parse(std::vector<PropertyMap>* responses);
    const std::string& ErrorText() const { return m_errorText; }

private:
    static void StartElement(void* self, const char* name, const char** attributes);
    static void EndElement(void* self, const char* name);
    static void CharacterData(void* self, const char* text, int length);
    void StoreText();

    XML_ParserStruct* m_parser;
    const std::string m_reply;
    std::string m_errorText;
    std::string m_element;  // local name of the element most recently started
    std::string m_text;     // its character data, joined across the pieces the parser gives
    bool m_sawText = false;
    int m_resourceTypeState = 0;  // 0 outside resourcetype, 1 inside, 2 after a collection in it
    PropertyMap m_response;
    std::vector<PropertyMap>* m_output = nullptr;
};

}  // namespace zt::webdav
