/*
 * Reads the right-hand sides of statements over a view of the text, keeping a position, the depth
 * of open lists and a count of kept list members shared by reference with the caller. value
 * chooses by the first character: parentheses and brackets recurse through sequence and member,
 * braces are captured whole and unparsed by brace_block, quotes go to quoted and escape, and
 * anything else is a bare word. White space is ASCII white space plus Unicode white space decoded
 * through the utility scalar reader, and every error carries the statement's line and ends the
 * read.
 */
#include "measurement/athena/lexer.h"

#include <cstdint>

#include "measurement/athena/byte_search.h"
#include "measurement/athena/limits.h"
#include "measurement/util/unicode.h"
#include "measurement/util/utf8_output.h"

namespace measurement::athena {

namespace {

bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// When the character at `pos` is white space, moves past it and returns true.
bool skip_white_space(std::string_view text, std::size_t& pos) {
    const char c = text[pos];
    if (is_ascii_space(c)) {
        ++pos;
        return true;
    }
    // ASCII bytes other than the six spaces are never white space; only a byte of 0x80 or above is
    // decoded, and pos moves past the whole scalar only when that scalar is white space.
    if (static_cast<unsigned char>(c) < 0x80) return false;
    std::size_t next = pos;
    if (!util::is_white_space(util::next_scalar(text, next))) return false;
    pos = next;
    return true;
}

// -1 marks a non-hex character, which ends the digit run of a \x{…} escape.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The text slot of `out` as the given kind, emptied, keeping its capacity.
template <class Kind>
std::string& text_slot(AthenaValue& out) {
    // Reusing the alternative already held keeps its string buffer, so one AthenaValue read many
    // times over, such as the parser's scratch value, does not reallocate for each member.
    if (auto* held = std::get_if<Kind>(&out.data)) {
        held->text.clear();
        return held->text;
    }
    return out.data.template emplace<Kind>().text;
}

constexpr std::uint32_t kMaxScalar = 0x10FFFF;

}  // namespace

// Commas are separators anywhere, so '(a,,b)' and '(a b)' both give two members; skipping stops at
// the first other character or at the end.
void Lexer::skip_separators() {
    while (pos_ < text_.size()) {
        if (text_[pos_] == ',') {
            ++pos_;
        } else if (!skip_white_space(text_, pos_)) {
            return;
        }
    }
}

base::Result<bool, base::IOError> Lexer::value(AthenaValue& out) {
    skip_separators();
    if (pos_ == text_.size()) return false;
    const char c = text_[pos_];
    if (c == '(' || c == '[') {
        // The check comes before the increment, so at most kMaxNesting lists are open at once,
        // which bounds the recursion through sequence.
        if (depth_ == kMaxNesting) return base::unexpected(error("metadata nesting exceeds 64 levels"));
        ++pos_;
        ++depth_;
        auto list = sequence(c == '(' ? ')' : ']');
        // Depth is restored whether or not the list failed, before the error is passed on.
        --depth_;
        if (!list) return base::unexpected(std::move(list).error());
        out.data = std::move(*list);
        return true;
    }
    if (c == '{') return brace_block(out);
    if (c == '\'' || c == '"') return quoted(out);
    auto word = bare_word();
    if (!word) return base::unexpected(std::move(word).error());
    text_slot<Word>(out).assign(*word);
    return true;
}

base::Result<std::string_view, base::IOError> Lexer::bare_word() {
    const std::size_t start = pos_;
    while (pos_ < text_.size()) {
        const char d = text_[pos_];
        // A word ends only at a comma, a closing bracket or white space, so an opening bracket or
        // brace inside a word stays part of it.
        if (d == ',' || d == ')' || d == ']' || is_ascii_space(d)) break;
        if (static_cast<unsigned char>(d) < 0x80) {
            ++pos_;
            continue;
        }
        std::size_t next = pos_;
        if (util::is_white_space(util::next_scalar(text_, next))) break;
        pos_ = next;
    }
    // An empty word means the first character was an unexpected ')' or ']', because separators
    // were already skipped; for example '(a ]' fails here and the error names ']'.
    if (pos_ == start) return base::unexpected(error(std::string("unexpected character '") + text_[start] + "'"));
    return text_.substr(start, pos_ - start);
}

base::Result<bool, base::IOError> Lexer::plain_member(PlainMember& plain, AthenaValue& out) {
    skip_separators();
    if (pos_ == text_.size()) return false;
    const char c = text_[pos_];
    if (c == '\'' || c == '"') {
        const char* const begin = text_.data();
        // find_either stops at the closing quote or the first backslash, and only a string with no
        // backslash before its closing quote is returned as a view. A string with an escape, or
        // one left unterminated, falls through to value, which reads it again from the opening
        // quote.
        const char* const stop = find_either(begin + pos_ + 1, begin + text_.size(), c, '\\');
        if (stop != begin + text_.size() && *stop == c) {
            plain = {text_.substr(pos_ + 1, static_cast<std::size_t>(stop - begin) - pos_ - 1), PlainMember::Kind::Quoted};
            pos_ = static_cast<std::size_t>(stop - begin) + 1;
            return true;
        }
    } else if (c != '(' && c != '[' && c != '{') {
        auto word = bare_word();
        if (!word) return base::unexpected(std::move(word).error());
        plain = {*word, PlainMember::Kind::Word};
        return true;
    }
    plain = {{}, PlainMember::Kind::Other};
    return value(out);
}

base::Result<bool, base::IOError> Lexer::member(char closing, AthenaValue& out) {
    skip_separators();
    if (pos_ == text_.size()) {
        // With no closing character, the end of the text ends the sequence normally; with one,
        // reaching the end first is an error.
        if (closing == '\0') return false;
        return base::unexpected(error(std::string("missing '") + closing + "'"));
    }
    if (closing != '\0' && text_[pos_] == closing) {
        ++pos_;
        return false;
    }
    return value(out);
}

base::Result<List, base::IOError> Lexer::sequence(char closing) {
    List list;
    AthenaValue next;
    for (;;) {
        auto more = member(closing, next);
        if (!more) return base::unexpected(std::move(more).error());
        if (!*more) return list;
        // The counter is shared by every lexer of the project, so the limit bounds all members
        // built, nested ones included, not the length of one list.
        if (++kept_values_ > kMaxValues) {
            return base::unexpected(error("lists exceed " + std::to_string(kMaxValues) + " values"));
        }
        list.items.push_back(std::move(next));
    }
}

base::Result<bool, base::IOError> Lexer::brace_block(AthenaValue& out) {
    // Takes the whole block, braces included, as one Word without interpreting it: quotes hide
    // braces, a backslash inside quotes makes the next character inert, and the block ends when
    // the count returns to zero. For example, {a => '}'} is taken whole because its inner '}' is
    // quoted.
    const std::size_t start = pos_;
    std::size_t braces = 0;
    char quote = 0;
    bool inert = false;
    while (pos_ < text_.size()) {
        const char c = text_[pos_++];
        if (quote != 0) {
            if (inert) {
                inert = false;
            } else if (c == '\\') {
                inert = true;
            } else if (c == quote) {
                quote = 0;
            }
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == '{') {
            // The limit counts the enclosing lists plus the braces now open, so a block deep
            // inside lists gets fewer levels of its own.
            if (braces + 1 + depth_ > kMaxNesting) return base::unexpected(error("metadata nesting exceeds 64 levels"));
            ++braces;
        } else if (c == '}' && --braces == 0) {
            text_slot<Word>(out).assign(text_.substr(start, pos_ - start));
            return true;
        }
    }
    // The end was reached with braces still open or a quote still unclosed.
    return base::unexpected(error("unterminated metadata hash"));
}

base::Result<bool, base::IOError> Lexer::quoted(AthenaValue& out) {
    const char quote = text_[pos_++];
    std::string& text = text_slot<Quoted>(out);
    for (;;) {
        const char* const begin = text_.data();
        const std::size_t stop =
            static_cast<std::size_t>(find_either(begin + pos_, begin + text_.size(), quote, '\\') - begin);
        // A backslash as the very last character cannot start an escape, so it counts as
        // unterminated; this also guarantees that escape can read text_[pos_ + 1].
        if (stop == text_.size() || (text_[stop] == '\\' && stop + 1 == text_.size())) {
            return base::unexpected(error("unterminated string"));
        }
        // Each run between escapes is appended in one piece; text_slot emptied the string, so
        // nothing from an earlier value remains.
        text.append(text_.substr(pos_, stop - pos_));
        pos_ = stop;
        if (text_[pos_] == quote) {
            ++pos_;
            return true;
        }
        escape(quote, text);
    }
}

void Lexer::escape(char quote, std::string& out) {
    const char next = text_[pos_ + 1];
    if (next == quote || next == '\\') {
        out += next;
        pos_ += 2;
        return;
    }
    if (next == 'x' && pos_ + 2 < text_.size() && text_[pos_ + 2] == '{') {
        // \x{hex}: the character with that code when it is a Unicode scalar
        // value; otherwise the escape stays as written. Accumulation stops
        // growing past the largest scalar, so long digit runs cannot wrap.
        std::size_t i = pos_ + 3;
        // An optional '+' may follow the brace; digits are counted after it, so '\x{+}' has no
        // digits and is not treated as this escape.
        if (i < text_.size() && text_[i] == '+') ++i;
        const std::size_t digits = i;
        std::uint32_t code = 0;
        bool in_range = true;
        for (int digit; i < text_.size() && (digit = hex_digit(text_[i])) >= 0; ++i) {
            if (in_range) {
                code = code * 16 + static_cast<std::uint32_t>(digit);
                // Example: for \x{110000} the sixth digit makes code 1114112, which is above
                // 0x10FFFF, so in_range turns false; later digits are still consumed so the whole
                // escape is passed over.
                in_range = code <= kMaxScalar;
            }
        }
        if (i > digits && i < text_.size() && text_[i] == '}') {
            // Surrogate codes 0xD800 to 0xDFFF are not scalar values, so, like codes out of range,
            // they are copied literally, from the backslash through the closing brace.
            if (in_range && !(code >= 0xD800 && code <= 0xDFFF)) {
                util::append_utf8(out, static_cast<char32_t>(code));
            } else {
                out.append(text_.substr(pos_, i + 1 - pos_));
            }
            pos_ = i + 1;
            return;
        }
    }
    // Any other escape enters the string as written, backslash included.
    out += '\\';
    out += next;
    pos_ += 2;
}

// Only the text between the outer parentheses is lexed, with no closing character, so the sequence
// ends with that text; in '(a))' the inner ')' then fails as an unexpected character.
base::Result<List, base::IOError> parse_list(std::string_view text, std::size_t line, std::size_t& kept_values) {
    const std::string_view list = util::trim(text);
    if (list.size() < 2 || list.front() != '(' || list.back() != ')') {
        return base::unexpected(base::IOError::athena_parse(line, "expected a parenthesised list"));
    }
    Lexer lexer(list.substr(1, list.size() - 2), line, kept_values);
    return lexer.sequence('\0');
}

}  // namespace measurement::athena
