#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "gzip_fixture.h"
#include "measurement/entry/gzip.h"
#include "measurement/entry/parse_measurement.h"
#include "measurement/util/gunzip.h"

namespace {

using measurement_test::bytes_of;
using measurement_test::gzip;

constexpr std::size_t kLimit = std::size_t{1} << 28;

std::string payload_or_error(const std::vector<std::uint8_t>& bytes, std::size_t limit = kLimit) {
    auto out = measurement::entry::gunzip(bytes, limit);
    if (!out) return "error: " + out.error().message;
    return std::string(out->bytes().begin(), out->bytes().end());
}

std::string entry_error(const std::vector<std::uint8_t>& bytes) {
    auto result = measurement::parse_measurement(bytes);
    return result ? std::string("no error") : result.error().message;
}

std::vector<std::uint8_t> concat(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(EntryGzip, UnwrapsOneMemberWithOrWithoutOptionalHeaderFields) {
    EXPECT_EQ(payload_or_error(gzip("energy mu\n")), "energy mu\n");
    EXPECT_EQ(payload_or_error(measurement_test::gzip_with_header_fields("energy mu\n")), "energy mu\n");
    EXPECT_EQ(payload_or_error(gzip("")), "");
}

TEST(EntryGzip, DamagedMembersGiveTheDecompressorsReason) {
    const auto good = gzip("8979.0 0.10\n8980.0 0.12\n");
    const std::size_t n = good.size();
    auto bad_crc = good;
    bad_crc[n - 8] ^= 0xFF;
    auto bad_length = good;
    bad_length[n - 4] ^= 0x01;
    auto bad_method = good;
    bad_method[2] = 7;
    auto bad_flags = good;
    bad_flags[3] = 0xE0;
    auto bad_block = good;
    bad_block[10] |= 0x06;  // block type 3 is reserved
    auto bad_header_crc = measurement_test::gzip_with_header_fields("x");
    bad_header_crc[25] ^= 0x01;  // in the comment, after header, extra field and name
    const std::vector<std::uint8_t> truncated_trailer(good.begin(), good.end() - 3);
    const std::vector<std::uint8_t> truncated_data(good.begin(), good.begin() + 12);
    const std::vector<std::uint8_t> magic_only = {0x1F, 0x8B};

    const std::string prefix = "error: Invalid gzip container: ";
    EXPECT_EQ(payload_or_error(bad_crc), prefix + "incorrect data check");
    EXPECT_EQ(payload_or_error(bad_length), prefix + "incorrect length check");
    EXPECT_EQ(payload_or_error(bad_method), prefix + "unknown compression method");
    EXPECT_EQ(payload_or_error(bad_flags), prefix + "unknown header flags set");
    EXPECT_EQ(payload_or_error(bad_block), prefix + "invalid block type");
    EXPECT_EQ(payload_or_error(truncated_trailer), prefix + "truncated gzip member");
    EXPECT_EQ(payload_or_error(truncated_data), prefix + "truncated gzip member");
    EXPECT_EQ(payload_or_error(magic_only), prefix + "truncated gzip member");
    EXPECT_EQ(payload_or_error(bad_header_crc), prefix + "header crc mismatch");
}

TEST(EntryGzip, OneMemberAndNothingAfterIt) {
    const std::string trailing =
        "Invalid gzip container: trailing data or additional gzip members; supply one measurement per container";
    EXPECT_EQ(entry_error(concat(gzip("a\n"), gzip("b\n"))), trailing);
    EXPECT_EQ(entry_error(concat(gzip("a\n"), {0x00})), trailing);
    EXPECT_EQ(entry_error(gzip(gzip("a\n"))), "Nested gzip containers are unsupported");
    // A single 1F byte is not gzip: it goes on as text.
    EXPECT_EQ(entry_error({0x1F}).find("gzip"), std::string::npos);
}

TEST(EntryGzip, PayloadLimitIsInclusive) {
    // A payload of zeros that decompresses passes on to the text steps.
    EXPECT_EQ(entry_error(measurement_test::gzip_zeros(kLimit)), "Unrecognized binary file (NUL bytes in text)");
    EXPECT_EQ(entry_error(measurement_test::gzip_zeros(kLimit + 1)),
              "Measurement exceeds the 256 MiB gzip expansion limit");
    // The output stops just past the limit, small limits included.
    EXPECT_EQ(payload_or_error(gzip("abcd"), 4), "abcd");
    EXPECT_EQ(payload_or_error(gzip("abcde"), 4), "error: Measurement exceeds the 256 MiB gzip expansion limit");
}

TEST(EntryInput, LimitIsInclusive) {
    // Zeros at the limit get past the size check to the next one, which
    // refuses them at once; a text that long would be read through by every
    // text reader in turn.
    const std::vector<std::uint8_t> at_limit(kLimit, 0);
    EXPECT_EQ(entry_error(at_limit), "Unrecognized binary file (NUL bytes in text)");
    const std::vector<std::uint8_t> over(kLimit + 1, 0);
    EXPECT_EQ(entry_error(over), "Measurement exceeds the 256 MiB input limit");
}

}  // namespace

namespace {

std::string verdict(const measurement::ReadResult<measurement::util::ByteBuffer>& out) {
    if (!out) return "error: " + out.error().message;
    return std::string(out->bytes().begin(), out->bytes().end());
}

}  // namespace

// The whole-buffer decoder must give what the stepwise one gives, payload or
// message, on damaged members too: flipped bits, cuts, appended bytes and
// small limits, over members of compressible and random payloads.
//
// Damaged members are mostly decoded under a limit far above every payload
// here rather than under the 256 MiB one: a damaged trailer announces a
// length that is nonsense, and the whole-buffer decoder then reserves the
// whole budget, which under the sanitizers costs far more than the decode.
// Every so often a trial still runs under the real limit.
TEST(EntryGzip, WholeBufferAndStepwiseDecodersAgree) {
    constexpr std::size_t kRoomy = std::size_t{1} << 20;
    std::mt19937 rng(1952);
    std::string text;
    for (int i = 0; i < 400; ++i) text += std::to_string(8900 + i) + ".5 0." + std::to_string(rng() % 100000) + "\n";
    std::string noise(3000, '\0');
    for (char& c : noise) c = static_cast<char>(rng());
    const std::vector<std::vector<std::uint8_t>> members = {
        gzip(text), gzip(noise), gzip(""), gzip("x"), measurement_test::gzip_with_header_fields(text),
        concat(gzip("a\n"), gzip("b\n"))};
    for (const auto& member : members) {
        for (const std::size_t limit : {kLimit, text.size(), std::size_t{1}, std::size_t{0}}) {
            ASSERT_EQ(verdict(measurement::util::gunzip(member, limit)),
                      verdict(measurement::util::gunzip_stepwise(member, limit)));
        }
        for (int trial = 0; trial < 3000; ++trial) {
            auto damaged = member;
            switch (rng() % 3) {
                case 0:
                    for (int flips = 1 + rng() % 3; flips > 0; --flips) {
                        damaged[rng() % damaged.size()] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
                    }
                    break;
                case 1: damaged.resize(rng() % damaged.size()); break;
                default: damaged.push_back(static_cast<std::uint8_t>(rng()));
            }
            if (!measurement::util::is_gzip(damaged)) continue;
            const std::size_t limit = trial % 500 == 0 ? kLimit : kRoomy;
            ASSERT_EQ(verdict(measurement::util::gunzip(damaged, limit)),
                      verdict(measurement::util::gunzip_stepwise(damaged, limit)))
                << "trial " << trial;
        }
    }
}
