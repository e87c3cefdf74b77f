// Attribute values as texts, and the budgets on links and kept metadata.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "hdf5_image.h"
#include "measurement/hdf5/parse.h"

namespace measurement::hdf5 {
namespace {

using testing::Image;

// Makes a scalar space when dims is empty and a simple space of those dims otherwise, then writes
// data in the given memory type. A failed ASSERT returns from this helper only, not from the
// calling test.
void put(hid_t object, const char* name, hid_t type, const std::vector<hsize_t>& dims, const void* data) {
    const hid_t space = dims.empty() ? H5Screate(H5S_SCALAR)
                                     : H5Screate_simple(static_cast<int>(dims.size()), dims.data(), nullptr);
    const hid_t attribute = H5Acreate2(object, name, type, space, H5P_DEFAULT, H5P_DEFAULT);
    ASSERT_GE(attribute, 0);
    ASSERT_GE(H5Awrite(attribute, type, data), 0);
    H5Aclose(attribute);
    H5Sclose(space);
}

// A copy of the C string type with the given width (H5T_VARIABLE for variable-length strings),
// character set and padding. The caller must close it.
hid_t string_type(std::size_t width, H5T_cset_t cset, H5T_str_t pad = H5T_STR_NULLTERM) {
    const hid_t type = H5Tcopy(H5T_C_S1);
    H5Tset_size(type, width);
    H5Tset_cset(type, cset);
    H5Tset_strpad(type, pad);
    return type;
}

// One parameter row. The name becomes the test's suffix, write places the attribute, and text is
// the exact rendering expected among the parsed dataset's attributes.
struct AttributeCase {
    const char* name;
    std::function<void(hid_t)> write;  // writes the attribute "a"
    // Compared with the whole rendered text, so every quote, escape and width must match.
    std::optional<std::string> text;   // absent: the attribute is left out
};

class Hdf5AttributeText : public ::testing::TestWithParam<AttributeCase> {};

// The only dataset is /d, which is why at(0) is the dataset that received the attribute.
TEST_P(Hdf5AttributeText, RendersTheReportedKind) {
    Image image;
    image.f64("/d", {1.0, 2.0});
    const hid_t dataset = H5Dopen2(image.file(), "/d", H5P_DEFAULT);
    // The attribute must be written while the image is still open, before bytes() takes its
    // contents.
    GetParam().write(dataset);
    H5Dclose(dataset);
    auto result = parse(image.bytes());
    ASSERT_TRUE(result) << result.error().message;
    const TextMap& attributes = result->datasets.at(0).attributes;
    const auto found = attributes.find("a");
    // An absent expected text means the reader must leave the attribute out entirely, not render
    // it empty.
    if (!GetParam().text) {
        EXPECT_EQ(found, attributes.end());
        return;
    }
    ASSERT_NE(found, attributes.end());
    EXPECT_EQ(found->second, *GetParam().text);
}

// Values and dims are captured by copy, so the lambda can run after the table row's temporaries
// are gone. The type is copied before the write and closed after it.
template <class T>
std::function<void(hid_t)> number(hid_t type, std::vector<T> values, std::vector<hsize_t> dims = {}) {
    return [=](hid_t object) {
        const hid_t memory = H5Tcopy(type);
        put(object, "a", memory, dims, values.data());
        H5Tclose(memory);
    };
}

// Packs each text into a cell of exactly width bytes: spaces pad under H5T_STR_SPACEPAD, NULs
// otherwise. For {"ab", "c"} at width 2 the raw buffer is "abc" followed by one NUL, which is two
// cells.
std::function<void(hid_t)> fixed(std::vector<std::string> texts, std::size_t width, H5T_cset_t cset,
                                 bool scalar = true, H5T_str_t pad = H5T_STR_NULLTERM) {
    return [=](hid_t object) {
        std::string raw;
        for (const auto& t : texts) {
            std::string cell = t;
            // resize also cuts a text longer than the width, so a row's texts must fit within it.
            cell.resize(width, pad == H5T_STR_SPACEPAD ? ' ' : '\0');
            raw += cell;
        }
        const hid_t type = string_type(width, cset, pad);
        put(object, "a", type, scalar ? std::vector<hsize_t>{} : std::vector<hsize_t>{texts.size()}, raw.data());
        H5Tclose(type);
    };
}

// Variable-length strings are passed as an array of char pointers into the lambda's own captured
// copies of the texts.
std::function<void(hid_t)> variable(std::vector<std::string> texts, H5T_cset_t cset, bool scalar = true) {
    return [=](hid_t object) {
        std::vector<const char*> pointers;
        // The pointers stay valid because texts lives as long as the lambda does.
        for (const auto& t : texts) pointers.push_back(t.c_str());
        const hid_t type = string_type(H5T_VARIABLE, cset);
        put(object, "a", type, scalar ? std::vector<hsize_t>{} : std::vector<hsize_t>{texts.size()},
            pointers.data());
        H5Tclose(type);
    };
}

// Each row pairs a writer with the rendering the reader must produce. Integer extremes such as the
// int64 minimum and uint64 maximum must appear exactly. Floats appear in short form, with 0.1f as
// 0.1 and -3.0 keeping its ".0". A 2x2 matrix flattens into one list. Fixed strings render as bare
// text in some rows and in a Sized form naming the width in others.
const AttributeCase kCases[] = {
    {"f32_shortest", number<float>(H5T_NATIVE_FLOAT, {0.1f}), "F32(0.1)"},
    {"f32_array", number<float>(H5T_NATIVE_FLOAT, {1.0f, 3e-7f, 2.5e20f}, {3}), "F32Array([1.0, 3e-7, 2.5e20])"},
    {"f64", number<double>(H5T_NATIVE_DOUBLE, {1.5}), "F64(1.5)"},
    {"f64_integral", number<double>(H5T_NATIVE_DOUBLE, {-3.0}), "F64(-3.0)"},
    {"f64_one_element_array", number<double>(H5T_NATIVE_DOUBLE, {0.1}, {1}), "F64Array([0.1])"},
    {"f64_matrix_flattened", number<double>(H5T_NATIVE_DOUBLE, {1, 2, 3, 4}, {2, 2}),
     "F64Array([1.0, 2.0, 3.0, 4.0])"},
    {"i8", number<std::int8_t>(H5T_NATIVE_INT8, {-7}), "I8(-7)"},
    {"i16", number<std::int16_t>(H5T_NATIVE_INT16, {-300}), "I16(-300)"},
    {"i32_array", number<std::int32_t>(H5T_NATIVE_INT32, {1, 2, 3}, {3}), "I32Array([1, 2, 3])"},
    {"i64_min", number<std::int64_t>(H5T_NATIVE_INT64, {std::numeric_limits<std::int64_t>::min()}),
     "I64(-9223372036854775808)"},
    {"u8", number<std::uint8_t>(H5T_NATIVE_UINT8, {255}), "U8(255)"},
    {"u16_array", number<std::uint16_t>(H5T_NATIVE_UINT16, {1, 65535}, {2}), "U16Array([1, 65535])"},
    {"u32", number<std::uint32_t>(H5T_NATIVE_UINT32, {4000000000u}), "U32(4000000000)"},
    {"u64_max", number<std::uint64_t>(H5T_NATIVE_UINT64, {std::numeric_limits<std::uint64_t>::max()}),
     "U64(18446744073709551615)"},
    {"ascii_exact_width", fixed({"eV"}, 2, H5T_CSET_ASCII), "eV"},
    {"ascii_shorter_than_width", fixed({"eV"}, 3, H5T_CSET_ASCII), "AsciiStringSized { value: \"eV\", width: 3 }"},
    {"ascii_space_padded", fixed({"eV"}, 4, H5T_CSET_ASCII, true, H5T_STR_SPACEPAD),
     "AsciiStringSized { value: \"eV\", width: 4 }"},
    {"width_one_empty", fixed({""}, 1, H5T_CSET_ASCII), ""},
    {"utf8_exact_width", fixed({"\xc3\x85ngstr\xc3\xb6m"}, 10, H5T_CSET_UTF8), "\xc3\x85ngstr\xc3\xb6m"},
    {"utf8_sized_quoted", fixed({"a\"b"}, 8, H5T_CSET_UTF8), "StringSized { value: \"a\\\"b\", width: 8 }"},
    {"ascii_array", fixed({"ab", "cd"}, 2, H5T_CSET_ASCII, false), "AsciiStringArray([\"ab\", \"cd\"])"},
    {"ascii_array_sized", fixed({"ab", "c"}, 2, H5T_CSET_ASCII, false),
     "AsciiStringArraySized { value: [\"ab\", \"c\"], width: 2 }"},
    {"utf8_array", fixed({"x", "y"}, 1, H5T_CSET_UTF8, false), "StringArray([\"x\", \"y\"])"},
    {"utf8_array_sized", fixed({"x", ""}, 3, H5T_CSET_UTF8, false),
     "StringArraySized { value: [\"x\", \"\"], width: 3 }"},
    {"varlen_utf8", variable({"eV"}, H5T_CSET_UTF8), "VarLenString(\"eV\")"},
    {"varlen_ascii", variable({"eV"}, H5T_CSET_ASCII), "VarLenAsciiString(\"eV\")"},
    {"varlen_utf8_array", variable({"a", "b\\c"}, H5T_CSET_UTF8, false), "VarLenStringArray([\"a\", \"b\\\\c\"])"},
    {"varlen_ascii_array", variable({"x\ny"}, H5T_CSET_ASCII, false), "VarLenAsciiStringArray([\"x\\ny\"])"},
    {"invalid_utf8_replaced", variable({"a\xff" "b"}, H5T_CSET_ASCII), "VarLenAsciiString(\"a\xef\xbf\xbd" "b\")"},
    {"byte_sequence_scalar",
     [](hid_t object) {
         // A variable-length sequence of unsigned chars holding the 8 bytes of "raw text" without
         // its terminator. It is expected back as that bare text.
         const hid_t type = H5Tvlen_create(H5T_NATIVE_UCHAR);
         const char text[] = "raw text";
         hvl_t value{8, const_cast<char*>(text)};
         put(object, "a", type, {}, &value);
         H5Tclose(type);
     },
     "raw text"},
    {"byte_sequence_array",
     [](hid_t object) {
         // Two byte sequences of lengths 2 and 1. As an array they render as a list of quoted
         // texts.
         const hid_t type = H5Tvlen_create(H5T_NATIVE_UCHAR);
         const char one[] = "ab";
         const char two[] = "c";
         hvl_t values[] = {{2, const_cast<char*>(one)}, {1, const_cast<char*>(two)}};
         put(object, "a", type, {2}, values);
         H5Tclose(type);
     },
     "VarLenAsciiCharArray([\"ab\", \"c\"])"},
    {"enumeration_left_out",
     [](hid_t object) {
         // An 8-bit enumeration with two members, written with value 1. The row expects no entry
         // for it.
         const hid_t type = H5Tenum_create(H5T_NATIVE_INT8);
         std::int8_t no = 0, yes = 1;
         H5Tenum_insert(type, "FALSE", &no);
         H5Tenum_insert(type, "TRUE", &yes);
         put(object, "a", type, {}, &yes);
         H5Tclose(type);
     },
     std::nullopt},
};

// Test names come from the row names, so each name must be unique and a valid identifier.
INSTANTIATE_TEST_SUITE_P(Kinds, Hdf5AttributeText, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A bad byte in the dataset path and one in the attribute name must each become the same
// three-byte sequence, while the valid bytes around them stay as they are.
TEST(Hdf5AttributeNames, InvalidUtf8InNamesIsReplaced) {
    Image image;
    image.f64("/d\xff", {1.0, 2.0});
    image.text_attribute("/d\xff", "u\xfe", "x");
    auto result = parse(image.bytes());
    ASSERT_TRUE(result) << result.error().message;
    ASSERT_EQ(result->datasets.size(), 1u);
    EXPECT_EQ(result->datasets[0].path, "/d\xef\xbf\xbd");
    // Written through text_attribute, the value renders in the VarLenString form.
    EXPECT_EQ(result->datasets[0].attributes, (TextMap{{"u\xef\xbf\xbd", "VarLenString(\"x\")"}}));
}

TEST(Hdf5Budgets, ListedLinksAreChargedEvenForSkippedDatasets) {
    // 1,100 listings of a group with 1,000 links to a string dataset: no value
    // is ever decoded, yet the walk must stop.
    Image image;
    image.f64("/v", {1.0, 2.0});
    image.text("/many/s", "text");
    // The 999 extra names plus s itself give /many exactly 1,000 links, all pointing at one string
    // dataset.
    for (int i = 0; i < 999; ++i) {
        const std::string name = "/many/s" + std::to_string(i);
        ASSERT_GE(H5Lcreate_hard(image.file(), "/many/s", image.file(), name.c_str(), H5P_DEFAULT, H5P_DEFAULT), 0);
    }
    // Eleven groups /r0 to /r10 each hold 100 hard links to /many. /many is therefore listed more
    // than 1,100 times at 1,000 links a listing, which passes the 1,000,000-link budget.
    for (int i = 0; i < 11; ++i) {
        for (int j = 0; j < 100; ++j) {
            const std::string name = "/r" + std::to_string(i) + "/m" + std::to_string(j);
            const hid_t lcpl = testing::parents_list();
            ASSERT_GE(H5Lcreate_hard(image.file(), "/many", image.file(), name.c_str(), lcpl, H5P_DEFAULT), 0);
            H5Pclose(lcpl);
        }
    }
    auto result = parse(image.bytes());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "HDF5 groups list more than 1000000 links; traversal work limit exceeded");
}

// Each value renders as the 20-character int64 minimum plus a two-character separator, which is
// 131,072 × 22 bytes, about 2.75 MiB per record. /d and its 120 links give 121 records, about 333
// MiB, which is over 256 MiB.
TEST(Hdf5Budgets, RepeatedLargeAttributesExhaustTheMetadataBudget) {
    // One dataset with a large integer-array attribute, reached through many
    // hard links: every record keeps its own rendered copy.
    Image image(true);  // dense attribute storage allows attributes over 64 KiB
    image.f64("/d", {1.0, 2.0});
    const hid_t dataset = H5Dopen2(image.file(), "/d", H5P_DEFAULT);
    // 1 << 17 is 131,072 values.
    const std::vector<std::int64_t> values(1 << 17, std::numeric_limits<std::int64_t>::min());
    put(dataset, "big", H5T_NATIVE_INT64, {values.size()}, values.data());
    H5Dclose(dataset);
    for (int i = 0; i < 120; ++i) {
        const std::string name = "/l" + std::to_string(i);
        ASSERT_GE(H5Lcreate_hard(image.file(), "/d", image.file(), name.c_str(), H5P_DEFAULT, H5P_DEFAULT), 0);
    }
    auto result = parse(image.bytes());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "HDF5 paths and attribute texts exceed the 256 MiB metadata limit");
}

}  // namespace
}  // namespace measurement::hdf5
