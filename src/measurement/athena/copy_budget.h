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
        if (bytes > left_) {
            exhausted_ = true;
            return false;
        }
        left_ -= bytes;
        return true;
    }

    // Some charge has been refused.
    bool exhausted() const { return exhausted_; }

    static ReadError exceeded() { return ReadError("Athena: repeated project text exceeds the 256 MiB limit"); }

private:
    std::size_t left_ = kCopyBudget;
    bool exhausted_ = false;
};

}  // namespace measurement::athena
