// The one user of PCRE2. Each pattern is compiled (and JIT-compiled) once,
// the first time any thread needs it; compiled code is read-only afterwards
// and match data is kept per thread, so matching allocates nothing.
#include "measurement/text/patterns.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "measurement/util/unicode.h"

namespace measurement::text::patterns {

namespace {

// Unicode White_Space, spelled out: PCRE2's own \s in UCP mode also takes
// U+180E, which is not white space.
#define WS "\\t\\n\\x0B\\f\\r \\x{85}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}"
#define SPACE "[" WS "]"
#define NON_SPACE "[^" WS "]"

enum Pattern { kNumber, kSpaces, kFioColumn, kDeclared, kEnumerated, kPatternCount };

constexpr std::array<const char*, kPatternCount> kSources = {
    "[+-]?(?:\\d+\\.?\\d*|\\.\\d+)(?:[eEdD][+-]?\\d+)?",
    SPACE "{2,}",
    "^Col" SPACE "+(\\d+)" SPACE "+(" NON_SPACE "+)" SPACE "+" NON_SPACE "+",
    "(?i)^column\\.(\\d+)" SPACE "*:" SPACE "*(.*)$",
    "(?:^|" SPACE ")(\\d+)\\)" SPACE "*(.*?)(?:" SPACE "{2,}|$)",
};

#undef NON_SPACE
#undef SPACE
#undef WS

class Compiled {
public:
    Compiled() {
        pcre2_compile_context* context = pcre2_compile_context_create(nullptr);
        pcre2_set_newline(context, PCRE2_NEWLINE_LF);
        for (std::size_t i = 0; i < kPatternCount; ++i) {
            int error = 0;
            PCRE2_SIZE offset = 0;
            codes_[i] = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(kSources[i]), PCRE2_ZERO_TERMINATED,
                                      PCRE2_UTF | PCRE2_UCP, &error, &offset, context);
            // The patterns are fixed: a failure is a build fault, not bad input.
            if (codes_[i] == nullptr) std::abort();
            pcre2_jit_compile(codes_[i], PCRE2_JIT_COMPLETE);  // falls back to the interpreter
        }
        pcre2_compile_context_free(context);
    }
    ~Compiled() {
        for (pcre2_code* code : codes_) pcre2_code_free(code);
    }
    Compiled(const Compiled&) = delete;
    Compiled& operator=(const Compiled&) = delete;

    const pcre2_code* operator[](Pattern p) const { return codes_[p]; }

private:
    std::array<pcre2_code*, kPatternCount> codes_{};
};

const Compiled& compiled() {
    static const Compiled instance;
    return instance;
}

// Match data large enough for every pattern (at most two groups), and a
// match context without the default step limit: every pattern here matches
// in time linear in the line, and a long header line must not turn a match
// into "no match" half-way. The heap limit only concerns the interpreter,
// used where JIT compilation is unavailable.
constexpr std::uint32_t kHeapLimitKib = 256 * 1024;

class MatchData {
public:
    MatchData() : data_(pcre2_match_data_create(4, nullptr)), context_(pcre2_match_context_create(nullptr)) {
        if (data_ == nullptr || context_ == nullptr) std::abort();
        pcre2_set_match_limit(context_, UINT32_MAX);
        pcre2_set_depth_limit(context_, UINT32_MAX);
        pcre2_set_heap_limit(context_, kHeapLimitKib);
    }
    ~MatchData() {
        pcre2_match_context_free(context_);
        pcre2_match_data_free(data_);
    }
    MatchData(const MatchData&) = delete;
    MatchData& operator=(const MatchData&) = delete;
    pcre2_match_data* data() { return data_; }
    pcre2_match_context* context() { return context_; }

private:
    pcre2_match_data* data_;
    pcre2_match_context* context_;
};

MatchData& per_thread() {
    thread_local MatchData data;
    return data;
}

pcre2_match_data* match_data() { return per_thread().data(); }

// One search from `start`; true on a match, with the group offsets readable
// through `group`. The subject's UTF-8 was checked once by the caller.
bool search(Pattern p, std::string_view subject, std::size_t start) {
    const int rc = pcre2_match(compiled()[p], reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), start,
                               PCRE2_NO_UTF_CHECK, match_data(), per_thread().context());
    // Below zero is "no match", or a resource limit of the interpreter
    // fallback on a huge line, which reads as no match too.
    return rc > 0;
}

std::string_view group(std::string_view subject, int index) {
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(match_data());
    const PCRE2_SIZE begin = ovector[2 * index], end = ovector[2 * index + 1];
    if (begin == PCRE2_UNSET) return {};
    return subject.substr(begin, end - begin);
}

std::size_t match_end() { return pcre2_get_ovector_pointer(match_data())[1]; }
std::size_t match_begin() { return pcre2_get_ovector_pointer(match_data())[0]; }

bool valid(std::string_view text) {
    return util::is_valid_utf8({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

// Calls `on_match` for every non-overlapping match, left to right. An empty
// match (none of these patterns has one) still advances the search.
template <class OnMatch>
void for_each_match(Pattern p, std::string_view subject, OnMatch on_match) {
    if (!valid(subject)) return;
    std::size_t start = 0;
    while (start <= subject.size() && search(p, subject, start)) {
        on_match();
        const std::size_t end = match_end();
        if (end == match_begin()) {
            if (end >= subject.size()) break;
            std::size_t next = end;
            util::next_scalar(subject, next);
            start = next;
        } else {
            start = end;
        }
    }
}

}  // namespace

void number_matches(std::string_view text, std::vector<std::string_view>& out) {
    out.clear();
    for_each_match(kNumber, text, [&] { out.push_back(group(text, 0)); });
}

void split_at_spaces(std::string_view text, std::vector<std::string_view>& out) {
    out.clear();
    std::size_t piece = 0;
    for_each_match(kSpaces, text, [&] {
        out.push_back(text.substr(piece, match_begin() - piece));
        piece = match_end();
    });
    out.push_back(text.substr(piece));
}

std::optional<FioColumn> fio_column(std::string_view content) {
    if (!content.starts_with("Col")) return std::nullopt;  // the anchored word, checked cheaply first
    if (!valid(content) || !search(kFioColumn, content, 0)) return std::nullopt;
    return FioColumn{group(content, 1), group(content, 2)};
}

std::optional<DeclaredColumn> declared_column(std::string_view content) {
    // The anchored word, checked cheaply first (no other character folds to
    // one of its letters, so ASCII case folding is exact here).
    constexpr std::string_view kWord = "column.";
    if (content.size() < kWord.size()) return std::nullopt;
    for (std::size_t i = 0; i < kWord.size(); ++i) {
        char c = content[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != kWord[i]) return std::nullopt;
    }
    if (!valid(content) || !search(kDeclared, content, 0)) return std::nullopt;
    return DeclaredColumn{group(content, 1), group(content, 2)};
}

void enumerated_columns(std::string_view content,
                        std::vector<std::pair<std::string_view, std::string_view>>& out) {
    out.clear();
    for_each_match(kEnumerated, content, [&] { out.emplace_back(group(content, 1), group(content, 2)); });
}

}  // namespace measurement::text::patterns
