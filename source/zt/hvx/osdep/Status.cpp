/*
 * Owns the message and detail list of a result record, using one allocator for the strings, the
 * array and the list header. The freeing methods null their pointers, so they can be repeated and
 * the destructor can follow them.
 */
#include "Status.h"

#include <new>

#include "DLLAlloc.h"

namespace zt::hvx
{

namespace
{

DLLWString* NewText(const DLLWString& text)
{
    void* holder = DLLAllocate(sizeof(DLLWString));
    try
    {
        return new (holder) DLLWString(text);
    }
    catch (...)
    {
        DLLFree(holder);
        throw;
    }
}

void DeleteText(DLLWString*& text)
{
    if (text)
    {
        text->~DLLWString();
        DLLFree(text);
        text = nullptr;
    }
}

}  // namespace

void Status::FreeMessage()
{
    DeleteText(message);
}

void Status::FreeDetails()
{
    if (!details)
    {
        return;
    }
    for (StatusDetail* d = details->begin; d && d != details->end; ++d)
    {
        DeleteText(d->text);
    }
    DLLFree(details->begin);
    DLLFree(details);
    details = nullptr;
}

void Status::Clear()
{
    FreeDetails();
    code = 0;
    FreeMessage();
}

// Drops the old message, which described the previous code, but keeps the details; Clear and
// SetFailed drop both.
void Status::SetCode(int32_t value)
{
    code = value;
    FreeMessage();
}

void Status::SetFailed()
{
    FreeDetails();
    code = static_cast<int32_t>(0x80004005u);
    FreeMessage();
}

void Status::SetMessage(const DLLWString& text)
{
    // Copied before the old message is freed: the text may be that very message, and a failed
    // allocation leaves it in place.
    DLLWString* made = NewText(text);
    FreeMessage();
    message = made;
}

void Status::AddDetail(int32_t value, const DLLWString* text)
{
    if (!details)
    {
        details = static_cast<StatusDetails*>(DLLAllocate(sizeof(StatusDetails)));
        details->begin = details->end = nullptr;
    }
    const size_t count = static_cast<size_t>(details->end - details->begin);
    auto* grown =
        static_cast<StatusDetail*>(DLLReallocate(details->begin, (count + 1) * sizeof(StatusDetail)));
    details->begin = grown;
    details->end = grown + count;
    details->end->value = value;
    // The entry joins the list with null text first, so if copying the text raises, FreeDetails
    // still finds a valid list.
    details->end->text = nullptr;
    ++details->end;
    if (text)
    {
        (details->end - 1)->text = NewText(*text);
    }
}

Status::~Status()
{
    FreeDetails();
    FreeMessage();
}

}  // namespace zt::hvx
