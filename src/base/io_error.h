// Errors of file reading and of Athena projects, shared by the processing
// core and the measurement readers.
#pragma once

#include <cstddef>
#include <string>

#include "base/typed_error.h"

namespace base {

// Category of an operating-system I/O failure, printed by its short description.
enum class IoErrorKind { NotFound, PermissionDenied, InvalidData, Other };
const char* io_error_kind_text(IoErrorKind kind);

enum class IOErrorKind {
    FileNotFound,
    ReadFailed,
    JsonFailed,
    BsonFailed,
    CompressionFailed,
    WriteFailed,
    NotAthenaProject,
    AthenaParse,
    AthenaExport,
};

class IOError : public TypedError<IOErrorKind> {
public:
    using Kind = IOErrorKind;
    using TypedError::TypedError;
    static IOError file_not_found(std::string path);
    static IOError read_failed(std::string path, IoErrorKind kind);
    static IOError json_failed(std::string text);
    static IOError bson_failed(std::string text);
    static IOError compression_failed(std::string text);
    static IOError write_failed(std::string path, IoErrorKind kind);
    static IOError not_athena_project(std::string text);
    static IOError athena_parse(std::size_t line, std::string text);
    static IOError athena_export(std::string text);
};

}  // namespace base
