#pragma once
// The C run-time's stream functions over Windows paths (their Windows header, stdio.h, is the
// host's own).
#include <cstdio>

#include "minwindef.h"

// fopen of a Windows path. Modes: "r", "w" or "a", optionally "+", and "b" or "t"; line ends are
// never translated (the readers here take CR LF themselves). A missing file or folder fails with
// ENOENT, a folder or (for writing) a read-only file with EACCES, a bad mode with EINVAL.
FILE* _wfopen(const WCHAR* filename, const WCHAR* mode);
