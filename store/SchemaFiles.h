#pragma once

/** The files in store/schema/, compiled into the library (the generated SchemaFiles.cpp). */
namespace SchemaFiles {
extern const char* const sqlite;
extern const char* const postgresql;
extern const char* const mariadb;
} // namespace SchemaFiles
