/*
 * Builds the display text of each IOError case: every factory pairs one IOErrorKind tag with a
 * fixed prefix followed by the caller's path or detail. The read and write failures also append
 * the short description of the operating-system category from io_error_kind_text.
 */
#include "base/io_error.h"

namespace base {

const char* io_error_kind_text(IoErrorKind kind) {
    switch (kind) {
        case IoErrorKind::NotFound: return "entity not found";
        case IoErrorKind::PermissionDenied: return "permission denied";
        case IoErrorKind::InvalidData: return "invalid data";
        case IoErrorKind::Other: return "other error";
    }
    // Reached only for a value outside the four named cases, such as one cast from an integer.
    return "other error";
}

IOError IOError::file_not_found(std::string path) {
    return {Kind::FileNotFound, "file not found: " + path};
}
IOError IOError::read_failed(std::string path, IoErrorKind kind) {
    return {Kind::ReadFailed, "failed to read file " + path + ": " + io_error_kind_text(kind)};
}
IOError IOError::json_failed(std::string text) {
    return {Kind::JsonFailed, "JSON deserialization failed: " + text};
}
IOError IOError::bson_failed(std::string text) {
    return {Kind::BsonFailed, "BSON deserialization failed: " + text};
}
IOError IOError::compression_failed(std::string text) {
    return {Kind::CompressionFailed, "compression error: " + text};
}
IOError IOError::write_failed(std::string path, IoErrorKind kind) {
    return {Kind::WriteFailed, "failed to write file " + path + ": " + io_error_kind_text(kind)};
}
IOError IOError::not_athena_project(std::string text) {
    return {Kind::NotAthenaProject, "not an Athena project file: " + text};
}
IOError IOError::athena_parse(std::size_t line, std::string text) {
    return {Kind::AthenaParse, "Athena project parse error at line " + std::to_string(line) + ": " + text};
}
IOError IOError::athena_export(std::string text) {
    return {Kind::AthenaExport, "cannot export to Athena project: " + text};
}

}  // namespace base
