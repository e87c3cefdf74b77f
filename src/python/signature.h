// Text signatures parsed at compile time. The first line of every docstring
// ("set_e0($self, e0)", "AUTOBK(*, ek0=None, ...)") is the only declaration
// of a callable's parameters: argument matching and the names in messages
// come from it, so the documented and the accepted signature cannot drift.
#pragma once

#include <cstddef>
#include <string_view>

namespace velmora::py {

// A string literal usable as a template argument.
template <std::size_t N>
struct Text {
    char chars[N]{};
    constexpr Text(const char (&text)[N]) {
        for (std::size_t i = 0; i < N; ++i) chars[i] = text[i];
    }
    constexpr std::string_view view() const { return {chars, N - 1}; }
    constexpr const char* c_str() const { return chars; }
};

inline constexpr std::size_t kMaxParams = 24;
inline constexpr std::size_t kMaxName = 64;

// A NUL-terminated name of bounded length, built at compile time.
struct Name {
    char chars[kMaxName]{};
    std::size_t size = 0;

    constexpr void append(std::string_view text) {
        if (size + text.size() >= kMaxName) throw "name too long for Name";
        for (char c : text) chars[size++] = c;
    }
    constexpr std::string_view view() const { return {chars, size}; }
    constexpr const char* c_str() const { return chars; }
};

enum class ParamKind { PositionalOnly, PositionalOrKeyword, KeywordOnly };

struct Param {
    Name name;
    ParamKind kind = ParamKind::PositionalOrKeyword;
    bool required = true;
};

struct Signature {
    Name function;  // as named in messages: "Spectrum.set_e0()", "read_qas_transmission()"
    Name name;      // the callable's own name: "set_e0"
    Param params[kMaxParams]{};
    std::size_t count = 0;
    bool has_self = false;  // "$self" first: an instance method

    constexpr std::size_t positional_count() const {
        std::size_t n = 0;
        while (n < count && params[n].kind != ParamKind::KeywordOnly) ++n;
        return n;
    }
};

namespace detail {

constexpr std::string_view trim(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

}  // namespace detail

// Parses the text signature at the start of `doc` ("name(params)"). The name
// in messages is "{owner}.{method}()" ("{method}()" without an owner), where
// method is `method_override` when given (constructors are "__new__") and the
// signature's own name otherwise.
constexpr Signature parse_signature(std::string_view owner, std::string_view doc,
                                    std::string_view method_override = {}) {
    Signature sig;
    const std::size_t open = doc.find('(');
    const std::size_t close = doc.find(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open)
        throw "docstring does not start with a text signature";
    sig.name.append(doc.substr(0, open));
    if (!owner.empty()) {
        sig.function.append(owner);
        sig.function.append(".");
    }
    sig.function.append(method_override.empty() ? sig.name.view() : method_override);
    sig.function.append("()");

    std::string_view rest = doc.substr(open + 1, close - open - 1);
    bool keyword_only = false;
    while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        const std::string_view token = detail::trim(rest.substr(0, comma));
        rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
        if (token == "$self") {
            if (sig.count != 0) throw "$self must come first";
            sig.has_self = true;
        } else if (token == "*") {
            keyword_only = true;
        } else if (token == "/") {
            for (std::size_t i = 0; i < sig.count; ++i) sig.params[i].kind = ParamKind::PositionalOnly;
        } else {
            if (sig.count == kMaxParams) throw "too many parameters";
            Param& p = sig.params[sig.count++];
            const std::size_t equals = token.find('=');
            p.name.append(detail::trim(token.substr(0, equals)));
            p.required = equals == std::string_view::npos;
            p.kind = keyword_only ? ParamKind::KeywordOnly : ParamKind::PositionalOrKeyword;
        }
    }
    return sig;
}

}  // namespace velmora::py
