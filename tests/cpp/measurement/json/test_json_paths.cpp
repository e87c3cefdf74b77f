// The fast path and the positioned reader must agree on every text: the
// same value (number kinds, float bits, member order) or, when the fast
// path declines, the positioned reader's verdict stands. Texts are drawn
// from fragments that real files hold (dates, negative exponents, "-0" in
// and out of strings, escapes) and then cut and spliced at random.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <random>
#include <string>
#include <vector>

#include "measurement/json/read.h"
#include "measurement/json/read_fast.h"

using namespace measurement::json;

namespace {

// A view and the value built for the same text: the same kind, number,
// string, elements and members (each key finding the member that stays).
void expect_view_matches(const FastView& view, const Value& value, const std::string& text) {
    ASSERT_TRUE(identical(view.value(), value)) << text;
    double number = 0.0, expected = 0.0;
    ASSERT_EQ(view.number(number), value.number(expected)) << text;
    if (value.number(expected)) {
        ASSERT_EQ(std::bit_cast<std::uint64_t>(number), std::bit_cast<std::uint64_t>(expected)) << text;
    }
    ASSERT_EQ(view.string(), value.string() ? std::string_view(*value.string()) : std::string_view()) << text;
    ASSERT_EQ(view.kind() == FastView::Kind::Array, value.array() != nullptr) << text;
    ASSERT_EQ(view.kind() == FastView::Kind::Object, value.object() != nullptr) << text;
    std::vector<FastView> elements;
    view.elements(elements);
    ASSERT_EQ(elements.size(), value.array() ? value.array()->size() : 0) << text;
    for (std::size_t i = 0; i < elements.size(); ++i) expect_view_matches(elements[i], (*value.array())[i], text);
    std::vector<std::pair<std::string_view, FastView>> members;
    view.members(members);
    for (const auto& [key, member] : members) {
        const auto found = view.find(key);
        ASSERT_TRUE(found.has_value()) << text;
        expect_view_matches(*found, *value.find(key), text);
    }
    ASSERT_FALSE(view.find("\x01" "absent").has_value()) << text;
}

// A value read with compact float lists against the same text read without:
// each compact list holds the floats of an array of floats alone, bit for bit.
bool same_with_float_lists(const Value& compact, const Value& full) {
    if (const auto* floats = compact.floats()) {
        const auto* array = full.array();
        if (!array || array->empty() || array->size() != floats->size()) return false;
        for (std::size_t i = 0; i < floats->size(); ++i) {
            const auto* number = std::get_if<double>(&(*array)[i].data);
            if (!number || std::bit_cast<std::uint64_t>(*number) != std::bit_cast<std::uint64_t>((*floats)[i])) return false;
        }
        return true;
    }
    if (const auto* array = compact.array()) {
        const auto* other = full.array();
        if (!other || array->size() != other->size()) return false;
        if (!array->empty() && std::all_of(other->begin(), other->end(), [](const Value& v) {
                return std::holds_alternative<double>(v.data);
            })) {
            return false;  // should have been compact
        }
        for (std::size_t i = 0; i < array->size(); ++i) {
            if (!same_with_float_lists((*array)[i], (*other)[i])) return false;
        }
        return true;
    }
    if (const auto* object = compact.object()) {
        const auto* other = full.object();
        if (!other || object->size() != other->size()) return false;
        for (std::size_t i = 0; i < object->size(); ++i) {
            if ((*object)[i].key != (*other)[i].key || !same_with_float_lists((*object)[i].value, (*other)[i].value)) {
                return false;
            }
        }
        return true;
    }
    return identical(compact, full);
}

// Checks one text under both duplicate-key policies, and its views.
void expect_agreement(const std::string& text) {
    {
        ReadOptions lists;
        lists.float_lists = true;
        std::size_t counted_full = 0, counted_compact = 0;
        const auto full = read_valid(text, {}, &counted_full);
        const auto compact = read_valid(text, lists, &counted_compact);
        ASSERT_EQ(full.has_value(), compact.has_value()) << text;
        if (full) {
            ASSERT_TRUE(same_with_float_lists(*compact, *full)) << "float lists: " << text;
            ASSERT_EQ(counted_full, counted_compact) << text;
            lists.max_values = counted_full - 1;
            ASSERT_FALSE(read_valid(text, lists).has_value()) << "over the value cap: " << text;
        }
    }
    {
        const auto reference = read_positioned(text);
        std::size_t counted = 0;
        const auto fast = read_valid(text, {}, &counted);
        FastParser parser;
        const auto view = parser.read_view(text, counted);
        ASSERT_EQ(view.has_value(), fast.has_value()) << text;
        if (view) {
            expect_view_matches(*view, *reference, text);
            ASSERT_FALSE(parser.read_view(text, counted - 1).has_value()) << "over the value cap: " << text;
        }
    }
    for (const DuplicateKeys duplicates : {DuplicateKeys::LastWins, DuplicateKeys::Reject}) {
        const ReadOptions options{duplicates};
        const auto reference = read_positioned(text, options);
        const auto fast = read_valid(text, options);
        if (fast) {
            ASSERT_TRUE(reference.has_value()) << "fast path accepted: " << text;
            ASSERT_TRUE(identical(*fast, *reference)) << "values differ: " << text;
        }
        const auto combined = read(text, options);
        ASSERT_EQ(combined.has_value(), reference.has_value()) << text;
        if (!combined) {
            ASSERT_EQ(combined.error().message, reference.error().message) << text;
        }
    }
}

const std::vector<std::string> kFragments = {
    "-0", "-0.0", "-0.5", "-0e3", "-0E-2", "-01", "0", "-", "1e-06", "-2.5e-07", "3E+2", "1e400", "-1e-400",
    "18446744073709551615", "18446744073709551616", "-9223372036854775808", "-9223372036854775809",
    "4.9e-324", "2.2250738585072011e-308", "0.1", "123456789012345678901234567890",
    "\"2015-02-05\"", "\"x-0\"", "\"-0\"", "\"a\\\"-0\"", "\"\\\\\"", "\"\\u00e9-0\"", "\"\\ud83d\\ude00\"",
    "\"\xc3\xa9\"", "\"\xff\"", "true", "false", "null", "NaN", "[", "]", "{", "}", ",", ":", " ", "\n",
    "\"k\"", "\"k\":", "\"x\":-0,", "[-0,-0.0]", "{\"a\":1,\"a\":-0}", "{\"b\":[1,2],\"a\":{\"c\":-0}}",
};

std::string random_text(std::mt19937& rng) {
    std::uniform_int_distribution<std::size_t> pick(0, kFragments.size() - 1);
    std::uniform_int_distribution<int> count(1, 12);
    std::string text;
    const int n = count(rng);
    for (int i = 0; i < n; ++i) text += kFragments[pick(rng)];
    if (rng() % 4 == 0 && !text.empty()) {  // a cut at a random byte
        text.resize(rng() % text.size());
    }
    return text;
}

}  // namespace

TEST(JsonPaths, HandPickedTextsAgree) {
    for (const char* text :
         {"-0", "[-0]", "{\"d\":\"2015-02-05\",\"e\":1e-06,\"z\":-0,\"s\":\"-0\"}", "[-0.5,-0e3,-0E+1]",
          "[\"\\\"-0\", -0]", "{\"a\":-0,\"a\":0}", "[1e-400,-1e-400]", "[18446744073709551616]",
          "[-9223372036854775809]", "\xef\xbb\xbf{}", "[1,]", "[01]", "[-01]", "{\"a\":[[[-0]]]}",
          // keys alike in their first eight bytes, or apart only by a zero byte or a high one
          "{\"abcdefghij\":1,\"abcdefghi\":2,\"a\\u0000\":3,\"a\":4,\"abcdefgh\\u0000\":5,\"\\u00ff\":6,"
          "\"\\u0080\":7,\"abcdefgh\":8,\"\xc3\xa9\":9,\"abcdefghi\":10,\"\":11}"}) {
        expect_agreement(text);
    }
}

TEST(JsonPaths, RandomTextsAgree) {
    // Arbitrary bytes reach both paths in the fuzz harness; these texts are
    // splices of the fragments above, and this many of them meet every pair
    // of fragments dozens of times.
    std::mt19937 rng(20261213);
    for (int i = 0; i < 25000; ++i) {
        const std::string text = random_text(rng);
        expect_agreement(text);
        // Most random splices are invalid; wrapping fragments in an array
        // gives the fast path valid documents to agree on as well.
        std::string list = "[";
        for (int k = 0; k < 6; ++k) {
            if (k) list += ',';
            const std::string& f = kFragments[rng() % 32];  // the scalar fragments
            list += f;
        }
        list += "]";
        expect_agreement(list);
        if (HasFatalFailure()) return;
    }
}

TEST(JsonPaths, ReusedParserReadingInPlaceAgrees) {
    // One parser for every text, big and small in turn, each text read in
    // place from a buffer that goes on past its end with bytes that would
    // change its meaning if they were read as part of it.
    std::mt19937 rng(7);
    FastParser parser;
    const std::string tail = "\"]}1,\"x\":[" + std::string(FastParser::kPadding, '"');
    for (int i = 0; i < 50000; ++i) {
        std::string text = random_text(rng);
        if (i % 100 == 0) text = "[" + std::string(5000, ' ') + text + "]";
        const std::string buffer = text + tail;
        const std::string_view in_place(buffer.data(), text.size());
        for (const DuplicateKeys duplicates : {DuplicateKeys::LastWins, DuplicateKeys::Reject}) {
            const ReadOptions options{duplicates};
            std::size_t counted_alone = 0, counted_reused = 0;
            const auto alone = read_valid(text, options, &counted_alone);
            const auto reused = parser.read_valid(in_place, options, &counted_reused, true);
            ASSERT_EQ(alone.has_value(), reused.has_value()) << text;
            if (alone) {
                ASSERT_TRUE(identical(*alone, *reused)) << text;
                ASSERT_EQ(counted_alone, counted_reused) << text;
            }
        }
    }
}

TEST(JsonPaths, ObjectsOfManyMembersWithRepeatedKeysAgree) {
    // Members out of order, keys repeated at random, few and many per
    // object: the last of each repeated key stays, in key order.
    std::mt19937 rng(11);
    for (const int members : {3, 40, 64, 65, 300}) {
        for (int round = 0; round < 20; ++round) {
            std::string text = "{";
            for (int i = 0; i < members; ++i) {
                if (i) text += ',';
                text += "\"k" + std::to_string(rng() % (members / 2 + 1)) + "\":" + std::to_string(i);
            }
            text += "}";
            expect_agreement(text);
            expect_agreement("[" + text + "," + text + "]");
            if (HasFatalFailure()) return;
        }
    }
}
