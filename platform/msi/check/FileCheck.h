#pragma once
// The walk that decides whether libmsi may be trusted with a file in the caller's process: it
// takes every road a caller of the layer can take into libmsi on that file. It runs where a crash
// cannot hurt: in a child of the helper zt-msicheck.
#include <string>

namespace winplatform::msi
{

// Bumped whenever the walk reads more, so verdicts kept by an older walk are asked again.
inline constexpr int kFileCheckVersion = 7;

// True when libmsi opened the file and read it all: every table that _Tables or _Columns names
// and every standard table (rows, each field as a number, a text and a stream, the column
// information, the primary keys, an export, a condition and an order parsed on each column and run on the
// first), the string pool (through those texts), the _Streams and _Storages tables with their data, and every
// property of the summary information. False when libmsi cannot open it, or when the summary
// stream's offsets or lengths run past it (libmsi would read beyond its buffer). A crash is the caller's
// verdict.
bool ReadsThrough(const char* hostPath, bool patch);

// Reads a small package of the helper's own, so that what a first read loads (GIO's modules, the
// GObject types, the code page converter, the lazily bound symbols) is loaded once in the service
// instead of again in every check's child (about a sixth of a check's CPU). The file is well formed
// and written here, so nothing of a caller's file reaches the service. The package is written in
// `folder`, which must be the current folder: the read exports its stream's table there.
void PrepareForChecks(const std::string& folder);

}  // namespace winplatform::msi
