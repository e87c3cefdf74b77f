// Every failure of the Larix reader reads "Larix {context}: {message}".
#pragma once

#include <string>
#include <string_view>

#include "measurement/model/read_error.h"

namespace measurement::larix {

inline ReadError error(std::string_view context, std::string_view message) {
    std::string text = "Larix ";
    text.append(context).append(": ").append(message);
    return ReadError(std::move(text));
}

inline base::Unexpected<ReadError> failure(std::string_view context, std::string_view message) {
    return base::unexpected(error(context, message));
}

}  // namespace measurement::larix
