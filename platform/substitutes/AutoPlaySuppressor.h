#pragma once
// The AutoPlay suppression server's stand-in: a class of the built-in COM table, created by
// {CF42CB5F-B750-4E6D-ADE6-D27376CF37DF} with interface {D908E8B7-137A-4030-96B2-5D0C6A4253D4}.
// The interface's eighth and ninth methods (counting IUnknown's three) begin and end a
// suppression; each call is recorded in the machine's records/autoplay.log ("begin" or "end"
// with the depth after it), and nothing else happens.
#include "minwindef.h"

namespace winplatform
{

// Registers the class again (tests that take it out of the table put it back this way).
void RegisterAutoPlaySuppressor();
// Begins not yet ended, over all objects of the process.
LONG AutoPlaySuppressionDepth();

}  // namespace winplatform
