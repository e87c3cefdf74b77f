// The JSON reader: nlohmann-json's event (SAX) parser, the only user of that
// library. Positions come from an input iterator that records how far the
// lexer has read, so every fault is reported where it was found. Generic
// values of valid documents come from the fast path first.
#include "measurement/json/read.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <optional>
#include <unordered_set>
#include <utility>

#include "measurement/json/events.h"
#include "measurement/json/read_fast.h"
#include "measurement/util/quoted.h"

namespace measurement::json {

namespace {

using Json = nlohmann::json;

// Forward iterator over the text; each step stores the read position in
// `mark`, which the event handler reads.
class TrackingIterator {
public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    // Default construction is part of the forward iterator requirements; such an iterator has no
    // mark and must not be incremented.
    TrackingIterator() = default;
    // `mark` is the handler's mark_, which starts at the text's start, so the handler sees 0 bytes
    // consumed until the lexer steps past its first byte.
    TrackingIterator(const char* p, const char** mark) : p_(p), mark_(mark) {}

    reference operator*() const { return *p_; }
    // Every step past a byte publishes the new position, so the handler's consumed() counts the
    // bytes the lexer has read so far, including any byte it read only to find where a token ends.
    TrackingIterator& operator++() {
        *mark_ = ++p_;
        return *this;
    }
    TrackingIterator operator++(int) {
        TrackingIterator old = *this;
        ++*this;
        return old;
    }
    // Equality compares positions only; the end iterator shares the mark but is never stepped, so
    // it never moves the mark.
    bool operator==(const TrackingIterator& other) const { return p_ == other.p_; }
    bool operator!=(const TrackingIterator& other) const { return p_ != other.p_; }

private:
    const char* p_ = nullptr;
    const char** mark_ = nullptr;
};

// ASCII digits only, with no locale involved.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Keys seen in one open object, for rejecting a repeated key where it occurs.
class KeySet {
public:
    // False when `key` was already present.
    bool insert(const std::string& key) {
        // Up to kLinearLimit keys are kept in a vector and found by linear scan. The 17th distinct
        // key moves all 16 into the hash set, and from then on only the set is used, because it
        // never empties again.
        if (set_.empty()) {
            if (std::find(keys_.begin(), keys_.end(), key) != keys_.end()) return false;
            if (keys_.size() < kLinearLimit) {
                keys_.push_back(key);
                return true;
            }
            set_.insert(keys_.begin(), keys_.end());
            keys_.clear();
        }
        return set_.insert(key).second;
    }

private:
    static constexpr std::size_t kLinearLimit = 16;
    std::vector<std::string> keys_;
    std::unordered_set<std::string> set_;
};

// Texts of syntax failures, naming what was expected.
constexpr std::string_view kExpectedValue = "a value";
// Reported when a complete value is followed by more text, from both the parser's fault path and
// finish().
constexpr std::string_view kTrailing = "unexpected characters after the value";

// What the parser expected, from the library's message.
std::string expectation(std::string_view what, bool after_object_start) {
    // The expected item is whatever follows the last "; expected " (11 bytes) in the library's
    // message; for example, a name of "':'" becomes "`:`", and any unrecognised name falls back to
    // "a value".
    const auto at = what.rfind("; expected ");
    if (at == std::string_view::npos) return std::string(kExpectedValue);
    const std::string_view name = what.substr(at + 11);
    // Right after `{` a closing brace is also allowed, so the message names it only in that state.
    if (name == "string literal") return after_object_start ? "a string key or `}`" : "a string key";
    if (name == "':'") return "`:`";
    if (name == "']'") return "`,` or `]`";
    if (name == "'}'") return "`,` or `}`";
    return std::string(kExpectedValue);
}

// Short texts of the lexer's own faults.
std::string lexer_fault(std::string_view detail) {
    // Each detail is matched by prefix against the table, and the first match gives the short
    // text. An empty result tells parse_error to fall back to a message built from what was
    // expected.
    struct Entry {
        std::string_view prefix;
        std::string_view text;
    };
    static constexpr Entry kTable[] = {
        {"invalid string: missing closing quote", "unterminated string"},
        {"invalid string: control character", "control character in a string"},
        {"invalid string: '\\u' must be followed by 4 hex digits", "invalid \\u escape"},
        {"invalid string: surrogate", "lone surrogate in a \\u escape"},
        {"invalid string: forbidden character after backslash", "invalid escape"},
        {"invalid string: ill-formed UTF-8 byte", "invalid UTF-8 in a string"},
        {"invalid number", "invalid number"},
    };
    for (const Entry& e : kTable) {
        if (detail.substr(0, e.prefix.size()) == e.prefix) return std::string(e.text);
    }
    return {};
}

// The event handler: depth, value count, duplicate keys and positions, with
// `Sink` building the result (a value tree or an event tape).
template <class Sink>
class Handler {
public:
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    // The handler stores no text of its own: every position it reports is an offset into `text`,
    // taken from the mark that the tracking iterator updates.
    Handler(std::string_view text, const ReadOptions& options, Sink& sink)
        : text_(text), options_(options), sink_(sink), mark_(text.data()) {}

    const char** mark() { return &mark_; }
    std::size_t consumed() const { return static_cast<std::size_t>(mark_ - text_.data()); }
    std::optional<ReadFailure>& failure() { return failure_; }

    // Each value is counted before the sink sees it, so a value-limit failure stops the sink at
    // the value that passed the limit.
    bool null() { return count(consumed()) && sink_.null(consumed()); }
    bool boolean(bool value) { return count(consumed()) && sink_.boolean(value, consumed()); }
    // A zero may be the first half of a leading-zero literal, so it is checked before counting;
    // the value's end comes from number_end because the lexer has read one byte past the number.
    bool number_unsigned(number_unsigned_t value) {
        if (!leading_zero_ok(value == 0) || !count(number_end())) return false;
        return sink_.unsigned_number(value, number_end());
    }
    bool number_integer(number_integer_t value) {
        if (!leading_zero_ok(value == 0) || !count(number_end())) return false;
        // Only negative literals arrive here, "-0" among them.
        if (value == 0) return sink_.negative_zero(number_end());
        return sink_.signed_number(value, number_end());
    }
    bool number_float(number_float_t value, const string_t&) {
        return count(number_end()) && sink_.float_number(value, number_end());
    }
    bool string(string_t& value) { return count(consumed()) && sink_.string(value, consumed()); }
    // Returning false stops the parse; JSON text never produces this event.
    bool binary(binary_t&) { return false; }  // not produced by JSON text

    // Containers count as values and also raise the depth. In Reject mode each open container,
    // arrays included, pushes one KeySet, which keeps the pops in end_object and end_array
    // matched, and a key always lands in its own object's set.
    bool start_object(std::size_t) {
        if (!count(consumed()) || !enter()) return false;
        after_object_start_ = true;
        if (options_.duplicates == DuplicateKeys::Reject) keys_.emplace_back();
        return sink_.begin_object(consumed());
    }
    // A repeated key fails with kind DuplicateKey, positioned just past the key, and the key is
    // stored in the failure.
    bool key(string_t& key) {
        after_object_start_ = false;
        if (options_.duplicates == DuplicateKeys::Reject && !keys_.back().insert(key)) {
            fail(consumed(), "duplicate object key " + util::quoted(key), ErrorKind::DuplicateKey);
            failure_->key = key;
            return false;
        }
        return sink_.key(key, consumed());
    }
    // The parser only sends matched ends, so depth_ and keys_ cannot underflow here.
    bool end_object() {
        after_object_start_ = false;
        --depth_;
        if (options_.duplicates == DuplicateKeys::Reject) keys_.pop_back();
        return sink_.end_object(consumed());
    }
    bool start_array(std::size_t) {
        if (!count(consumed()) || !enter()) return false;
        after_object_start_ = false;
        if (options_.duplicates == DuplicateKeys::Reject) keys_.emplace_back();
        return sink_.begin_array(consumed());
    }
    bool end_array() {
        --depth_;
        if (options_.duplicates == DuplicateKeys::Reject) keys_.pop_back();
        return sink_.end_array(consumed());
    }

    // Three routes: id 406 marks an out-of-range number at its token's end; a message with "last
    // read" is a lexer fault placed at the read position; any other message is a parser fault
    // placed just past the first byte of the unexpected token, as far as its kind allows.
    bool parse_error(std::size_t, const std::string& last_token, const nlohmann::detail::exception& ex) {
        const std::string_view what = ex.what();
        const std::size_t read = consumed();
        if (ex.id == 406) {  // a number beyond the range of a double
            fail(token_end(last_token), "number out of range");
            return false;
        }
        const auto last_read = what.find("; last read: '");
        if (last_read != std::string_view::npos) {
            const auto dash = what.find(" - ");
            // The detail is the text between " - " and "; last read: '", which lexer_fault matches
            // against its table.
            const std::string_view detail =
                dash == std::string_view::npos ? std::string_view() : what.substr(dash + 3, last_read - dash - 3);
            std::string text = lexer_fault(detail);
            if (text.empty()) {
                text = what.find("; expected end of input") != std::string_view::npos
                           ? std::string(kTrailing)
                           : "expected " + expectation(what, after_object_start_);
            }
            fail(read, text);
            return false;
        }
        const std::string expected = expectation(what, after_object_start_);
        const bool wanted_end = what.find("; expected end of input") != std::string_view::npos;
        const auto unexpected_at = what.find("unexpected ");
        const std::string_view token =
            unexpected_at == std::string_view::npos ? std::string_view() : what.substr(unexpected_at + 11);
        // A NUL byte makes the library report end of input early. In that case the fault is not an
        // end of input: the NUL is the offending byte, and `read` is already just past it.
        const bool nul = read > 0 && text_[read - 1] == '\0';
        std::size_t at = read;  // just past the first byte of the offending token
        if (token.substr(0, 12) == "end of input") {
            if (!nul) {
                fail(read, "unexpected end of input, expected " + expected);
                return false;
            }
        } else if (token.substr(0, 14) == "number literal") {
            at = token_end(last_token) - last_token.size() + 1;
        } else if (token.substr(0, 14) == "string literal") {
            at = read - last_token.size() + 1;
        } else if (token.substr(0, 12) == "true literal" || token.substr(0, 12) == "null literal") {
            // A true or null literal has four bytes, all of them read. For example, in "[1 true]"
            // the read position is 7 and at = 4, which is column 4, the `t`.
            at = read - 3;
        } else if (token.substr(0, 13) == "false literal") {
            at = read - 4;
        }
        fail(at, wanted_end ? std::string(kTrailing) : "expected " + expected);
        return false;
    }

    // After a complete value: a NUL byte ends the library's input early, so
    // anything left over is reported here.
    bool finish() {
        // Reached only when the library accepted a value, so any unread bytes must follow a NUL;
        // the fault is placed at the consumed count.
        if (consumed() < text_.size()) {
            fail(consumed(), kTrailing);
            return false;
        }
        return true;
    }

    // Only the first failure is kept; later calls leave it unchanged.
    void fail(std::size_t end, std::string_view message, ErrorKind kind = ErrorKind::Syntax) {
        if (!failure_) failure_ = failure_at(text_, end, message, kind);
    }

private:
    // Scalars and container starts count one each, keys none. For example, with max_values 2,
    // "[1,2]" fails at the end of the `2`, the third value.
    bool count(std::size_t end) {
        if (++values_ > options_.max_values) {
            fail(end, "too many values", ErrorKind::ValueLimit);
            return false;
        }
        return true;
    }

    // Depth counts open containers, so the outermost one is depth 1, and the check comes before
    // the sink sees the container.
    bool enter() {
        if (++depth_ > kMaxDepth) {
            fail(consumed(), "nesting deeper than 127 levels", ErrorKind::Depth);
            return false;
        }
        return true;
    }

    // The lexer reads one byte past a number to see where it ends; that
    // byte is never a digit, since a number ends with one, except after a
    // leading zero ("01"), which is refused here.
    std::size_t number_end() const {
        const std::size_t read = consumed();
        return read > 0 && is_digit(text_[read - 1]) ? read : read - 1;
    }
    // The lexer ends a number after a leading zero, so in "[01]" the value 0 arrives with the `1`
    // already read: read is 3, text[2] is `1` and text[1] is `0`, and the literal is refused at
    // column 3.
    bool leading_zero_ok(bool zero) {
        const std::size_t read = consumed();
        if (zero && read >= 2 && is_digit(text_[read - 1]) && text_[read - 2] == '0') {
            fail(read, "invalid number");
            return false;
        }
        return true;
    }
    // End of a number token whose text is `token`: one byte before the read
    // position when the lexer looked past it.
    std::size_t token_end(std::string_view token) const {
        const std::size_t read = consumed();
        // The token counts as looked past when its text sits just before the last read byte;
        // otherwise the read position itself is its end.
        if (read >= token.size() + 1 && text_.substr(read - 1 - token.size(), token.size()) == token) return read - 1;
        return read;
    }

    std::string_view text_;
    const ReadOptions& options_;
    Sink& sink_;
    // Written by TrackingIterator on every step; the handler never moves it itself.
    const char* mark_;
    std::optional<ReadFailure> failure_;
    // Filled only in Reject mode, with one entry per open container.
    std::vector<KeySet> keys_;
    std::size_t values_ = 0;
    std::size_t depth_ = 0;
    // True only between a `{` and its first key or its `}`.
    bool after_object_start_ = false;
};

template <class Sink>
std::optional<ReadFailure> run(std::string_view text, const ReadOptions& options, Sink& sink) {
    Handler<Sink> handler(text, options, sink);
    // The library would skip a byte order mark silently: not JSON text.
    if (!text.empty() && static_cast<unsigned char>(text[0]) == 0xEF) {
        handler.fail(1, "expected " + std::string(kExpectedValue));
        return std::move(handler.failure());
    }
    // Both iterators share the handler's mark. The parse is strict (the value must end the input)
    // and does not allow comments.
    const TrackingIterator first(text.data(), handler.mark());
    const TrackingIterator last(text.data() + text.size(), handler.mark());
    const bool ok = Json::sax_parse(first, last, &handler, nlohmann::json::input_format_t::json, true, false);
    // The trailing-bytes check runs only after a successful parse; otherwise the failure from the
    // handler stands.
    if (ok) handler.finish();
    return std::move(handler.failure());
}

// Builds the generic value.
class TreeSink {
public:
    // Holds a stack of open containers. A finished value becomes the root when the stack is empty,
    // is appended to an open array, or fills the placeholder of the member whose key came last.
    TreeSink() = default;

    bool null(std::size_t) { return add(Value{nullptr}); }
    bool boolean(bool v, std::size_t) { return add(Value{v}); }
    bool unsigned_number(std::uint64_t v, std::size_t) { return add(Value{v}); }
    bool signed_number(std::int64_t v, std::size_t) { return add(Value{v}); }
    bool float_number(double v, std::size_t) { return add(Value{v}); }
    // A literal without fraction or exponent is an integer: "-0" is zero.
    bool negative_zero(std::size_t) { return add(Value{std::uint64_t{0}}); }
    bool string(std::string& v, std::size_t) { return add(Value{std::move(v)}); }
    bool begin_object(std::size_t) {
        stack_.push_back(Value{Object{}});
        return true;
    }
    bool key(std::string& k, std::size_t) {
        // The member gets a null placeholder value, which the next add() replaces.
        std::get<Object>(stack_.back().data).push_back(Member{std::move(k), Value{nullptr}});
        return true;
    }
    bool end_object(std::size_t) {
        Value done = std::move(stack_.back());
        stack_.pop_back();
        sort_members(std::get<Object>(done.data));
        return add(std::move(done));
    }
    bool begin_array(std::size_t) {
        stack_.push_back(Value{Array{}});
        return true;
    }
    bool end_array(std::size_t) {
        Value done = std::move(stack_.back());
        stack_.pop_back();
        return add(std::move(done));
    }

    Value take() { return std::move(root_); }

private:
    // Always succeeds, so tree building never stops the parse; only the handler's checks do.
    bool add(Value v) {
        if (stack_.empty()) {
            root_ = std::move(v);
        } else if (auto* array = std::get_if<Array>(&stack_.back().data)) {
            array->push_back(std::move(v));
        } else {
            std::get<Object>(stack_.back().data).back().value = std::move(v);
        }
        return true;
    }

    std::vector<Value> stack_;
    Value root_{nullptr};
};

// Records the events.
class TapeSink {
public:
    // Events are appended to the caller's vector, so those recorded before a failure stay in the
    // tape.
    explicit TapeSink(std::vector<Event>& events) : events_(events) {}

    bool null(std::size_t end) { return push(EventKind::Null, end); }
    // push() writes only the kind and end, and the event's union member is set just after.
    bool boolean(bool v, std::size_t end) {
        push(EventKind::Bool, end);
        events_.back().boolean = v;
        return true;
    }
    bool unsigned_number(std::uint64_t v, std::size_t end) {
        push(EventKind::Unsigned, end);
        events_.back().unsigned_value = v;
        return true;
    }
    bool signed_number(std::int64_t v, std::size_t end) {
        push(EventKind::Signed, end);
        events_.back().signed_value = v;
        return true;
    }
    bool float_number(double v, std::size_t end) {
        push(EventKind::Float, end);
        events_.back().float_value = v;
        return true;
    }
    // Decoders of the tape tell "-0" from "0" (a column reference refuses
    // any negative number), so it keeps its sign as a float here.
    bool negative_zero(std::size_t end) { return float_number(-0.0, end); }
    bool string(std::string& v, std::size_t end) {
        push(EventKind::String, end);
        events_.back().text = std::move(v);
        return true;
    }
    bool key(std::string& v, std::size_t end) {
        push(EventKind::Key, end);
        events_.back().text = std::move(v);
        return true;
    }
    bool begin_object(std::size_t end) { return push(EventKind::BeginObject, end); }
    bool end_object(std::size_t end) { return push(EventKind::EndObject, end); }
    bool begin_array(std::size_t end) { return push(EventKind::BeginArray, end); }
    bool end_array(std::size_t end) { return push(EventKind::EndArray, end); }

private:
    bool push(EventKind kind, std::size_t end) {
        Event& e = events_.emplace_back();
        e.kind = kind;
        e.end = end;
        return true;
    }

    std::vector<Event>& events_;
};

}  // namespace

ReadFailure failure_at(std::string_view text, std::size_t end, std::string_view message, ErrorKind kind) {
    end = std::min(end, text.size());
    std::size_t line = 1;
    std::size_t line_start = 0;
    for (const char* p = text.data(); end > 0 && (p = static_cast<const char*>(std::memchr(p, '\n', text.data() + end - p)));) {
        ++line;
        ++p;
        line_start = static_cast<std::size_t>(p - text.data());
    }
    ReadFailure failure;
    failure.kind = kind;
    failure.line = line;
    failure.column = end - line_start;
    failure.message = std::string(message) + " at line " + std::to_string(failure.line) + " column " +
                      std::to_string(failure.column);
    return failure;
}

base::Result<Value, ReadFailure> read(std::string_view text, const ReadOptions& options) {
    // Valid documents take the fast path; faults are found and placed here.
    if (auto value = read_valid(text, options)) return std::move(*value);
    return read_positioned(text, options);
}

// The tree is returned only when run() reports no failure.
base::Result<Value, ReadFailure> read_positioned(std::string_view text, const ReadOptions& options) {
    TreeSink sink;
    if (auto failure = run(text, options, sink)) return base::unexpected(std::move(*failure));
    return sink.take();
}

// The tape is returned in every case: its events run up to the failure, and `failure` is empty
// only for one complete value.
EventTape read_events(std::string_view text, const ReadOptions& options) {
    EventTape tape;
    TapeSink sink(tape.events);
    tape.failure = run(text, options, sink);
    return tape;
}

}  // namespace measurement::json
