// The per-file allowance for project text copied into more than one scan.
#pragma once

#include <cstddef>

#include "measurement/athena/limits.h"
#include "measurement/model/read_error.h"

namespace measurement::athena {

class CopyBudget {
public:
    // Takes `bytes` from the allowance before the copy is made; false when
    // the allowance would be exceeded (nothing is taken then).
    bool charge(std::size_t bytes) {
        if (bytes > left_) return false;
        left_ -= bytes;
        return true;
    }

    static ReadError exceeded() { return ReadError("Athena: repeated project text exceeds the 256 MiB limit"); }

private:
    std::size_t left_ = kCopyBudget;
};

}  // namespace measurement::athena
