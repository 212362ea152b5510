#pragma once
// libmsi keeps a reference to each stream of a package it opens (the compound file's children it
// caches) after the database is freed, and through them the package's open file: every open left
// some 20 KB and a descriptor behind, reachable from nothing. The layer opens every database
// through here: the children libmsi takes while it opens are noted, and the reference it forgot is
// dropped once the database is finalised.
#include <libmsi.h>

namespace winplatform::msi
{

// libmsi_database_new, with the streams it caches released with the database.
LibmsiDatabase* OpenLibmsiDatabase(const char* path, guint flags, const char* output, GError** error);
// libmsi_database_commit of a database opened above: the commit reads the written file again.
gboolean CommitLibmsiDatabase(LibmsiDatabase* db, GError** error);

}  // namespace winplatform::msi
