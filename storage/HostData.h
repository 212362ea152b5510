#pragma once
// Handing values over in host memory: texts between host strings and the engine's wide text,
// value arrays, name lists, output arrays and the error text of the exports.
#include <cstddef>
#include <cstdint>

#include "DLLString.h"
#include "GvStorageBlocks.h"
#include "qrsex.h"

namespace gvstorage
{

bool IsValid(HostHandle handle);

// A host string as wide text through the system ANSI code page; an invalid handle is empty.
zt::hvx::DLLWString WideFromHost(HostHandle string);

// Writes a narrow text into a host string, allocating it when *handle is null; raises
// std::bad_alloc when the host has no memory.
void SetHostText(const char* text, size_t length, HostHandle* handle);
void SetHostText(const zt::hvx::DLLString& text, HostHandle* handle);
// Wide text narrowed through the system ANSI code page.
void SetHostWide(const char16_t* text, HostHandle* handle);

// Writes the context text into the error text when the status is not 0. Returns the status, or
// -2500 when the error text cannot be made a valid handle.
int32_t WriteErrorText(HostHandle* errText, const char* context, int32_t status);
// The same, also for status 0 (the exports that report their context on success).
int32_t WriteContextText(HostHandle* errText, const char* context, int32_t status);

// A host array of one string of count x size bytes, replacing *out (and its strings); the
// string's first byte, or null when the host has no memory.
uint8_t* MakeValueArray(HostHandle* out, size_t count, size_t size);

// The texts of a container as a new host array of host strings in *out. Releases the container.
void StringsToHostArray(zt::qrs::IQrsValues* texts, HostHandle* out);

// Frees a host array of handles with every valid element; clears *array.
int32_t FreeHandleArray(HostHandle* array);

// Makes *array a typed array of count elements (one spare), allocating it when not valid.
bool ResizeOutputArray(HostHandle* array, size_t count, size_t elementSize);

}  // namespace gvstorage
