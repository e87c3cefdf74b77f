// A reader that could not read under a hard limit it inherited, seen from
// the caller.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace measurement::hdf5 {

// What kept a reader that ended with wait status `status` from reading, when
// that was a hard limit it inherited (see walk/reader_child.h), having been
// asked to read within `address_space` bytes (a spare's boxes aside) and
// `cpu_seconds`: the limit, and its value.
//
// The reader's exit status says only which limit it was; the value is this
// process's own hard limit, which the reader inherited (through the
// launcher, which inherited it from this process). A limit that cannot have
// been lower than what the reader asked for came from elsewhere (a program
// between this process and the reader, or this process's own limit raised
// since by a privileged program) and is named without a value.
std::optional<std::string> inherited_limit_failure(int status, std::uint64_t address_space,
                                                   std::uint64_t cpu_seconds);

}  // namespace measurement::hdf5
