// Reading the selection from the JSON reader's events, so that each fault is
// reported at its place: an unknown or repeated key at its closing quote, a
// missing field at its object's closing brace (or array's closing bracket),
// a wrong value at its last character.
#include <cstdint>
#include <span>
#include <string>
#include <type_traits>

#include "measurement/json/events.h"
#include "measurement/json/write.h"
#include "measurement/selection/selection.h"
#include "measurement/util/quoted.h"

namespace measurement {

namespace {

using json::Event;
using json::EventKind;

// Column indices come from the tape as unsigned 64-bit values and are assigned straight to size_t,
// which this assertion requires to be the same type.
static_assert(std::is_same_v<std::size_t, std::uint64_t>, "column indices are read as unsigned 64-bit numbers");

enum class FieldKind { Column, Columns, Float };

// Fields are listed in the order the array form reads them and the order they occupy in
// Tagged::fields.
struct FieldSpec {
    std::string_view name;
    FieldKind kind;
};

struct VariantSpec {
    std::string_view tag;   // JSON tag
    std::string_view name;  // as shown in messages
    std::span<const FieldSpec> fields;
    bool unit;  // no fields: further keys or elements are ignored
};

struct EnumSpec {
    std::string_view name;
    std::span<const VariantSpec> variants;
};

// These tables fix each variant's field order; the switches in optional_energy and signal read
// fields[k] by the same positions.
constexpr FieldSpec kDirectFields[] = {{"column", FieldKind::Column}};
constexpr FieldSpec kTransmissionFields[] = {{"incident", FieldKind::Column}, {"transmitted", FieldKind::Column}};
constexpr FieldSpec kRatioFields[] = {{"detectors", FieldKind::Columns}, {"incident", FieldKind::Column}};
constexpr VariantSpec kSignalVariants[] = {
    {"direct", "Direct", kDirectFields, false},
    {"transmission", "Transmission", kTransmissionFields, false},
    {"ratio", "Ratio", kRatioFields, false},
};
constexpr EnumSpec kSignal{"SignalSelection", kSignalVariants};

constexpr FieldSpec kOffsetFields[] = {{"offset_ev", FieldKind::Float}};
constexpr FieldSpec kBraggFields[] = {{"d_spacing", FieldKind::Float}, {"degrees_per_unit", FieldKind::Float}};
// Ev and Kev are unit variants with no fields; the index order here matches the cases in
// optional_energy.
constexpr VariantSpec kEnergyVariants[] = {
    {"ev", "Ev", {}, true},
    {"kev", "Kev", {}, true},
    {"offset_ev", "OffsetEv", kOffsetFields, false},
    {"bragg", "Bragg", kBraggFields, false},
};
constexpr EnumSpec kEnergy{"EnergyConversion", kEnergyVariants};

// Index 0, 1, 2 is also the element position in array form and the case in selection_field; only
// `energy` may be absent.
constexpr std::string_view kSelectionFields[] = {"energy_column", "energy", "signal"};
// Sizes Tagged::fields; no variant declared above has more than two fields.
constexpr std::size_t kMaxVariantFields = 2;

// "`a`", "`a` or `b`", "one of `a`, `b`, `c`"
template <class Names, class Name>
std::string one_of(const Names& names, Name name_of) {
    std::string out;
    const std::size_t n = std::size(names);
    if (n > 2) out += "one of ";
    std::size_t i = 0;
    for (const auto& entry : names) {
        // The separator depends on the total count: exactly two names are joined by " or ", three
        // or more by commas after the "one of " prefix.
        if (i > 0) out += n == 2 ? " or " : ", ";
        out += '`';
        out += name_of(entry);
        out += '`';
        ++i;
    }
    return out;
}

// 1 gives "1 element", 3 gives "3 elements".
std::string elements(std::size_t n) { return std::to_string(n) + (n == 1 ? " element" : " elements"); }

// How a JSON value shows in "invalid type" messages.
std::string shown(const Event& e) {
    // Only the first event is examined, so a container shows just as "sequence" or "map"; any kind
    // not listed above falls to "map".
    switch (e.kind) {
        case EventKind::Null: return "null";
        case EventKind::Bool: return e.boolean ? "boolean `true`" : "boolean `false`";
        case EventKind::Unsigned: return "integer `" + std::to_string(e.unsigned_value) + "`";
        case EventKind::Signed: return "integer `" + std::to_string(e.signed_value) + "`";
        case EventKind::Float: {
            std::string out = "floating point `";
            json::write_float(out, e.float_value);
            return out + "`";
        }
        case EventKind::String: return "string " + util::quoted(e.text);
        case EventKind::BeginArray: return "sequence";
        default: return "map";
    }
}

using FieldValue = std::variant<std::monostate, ColumnSelector, std::vector<ColumnSelector>, double>;

// variant indexes the EnumSpec's variants; fields[k] holds that variant's k-th declared field and
// stays monostate when unused.
struct Tagged {
    std::size_t variant = 0;
    FieldValue fields[kMaxVariantFields];
};

// Walks a flat event tape with a single cursor, index_, and each read method consumes one whole
// value on success. Every failure stores its message in error_ and returns false, and callers stop
// at the first false.
class Decoder {
public:
    Decoder(std::string_view text, const json::EventTape& tape) : text_(text), tape_(tape) {}

    const ReadError& error() const { return error_; }

    // The selection may be an object keyed by field name or an array of the three fields in order.
    bool selection(SpectrumSelection& out) {
        const Event* e = next();
        if (e == nullptr) return false;
        if (e->kind == EventKind::BeginObject) return selection_object(out);
        if (e->kind == EventKind::BeginArray) return selection_array(out);
        return invalid_type(*e, "struct SpectrumSelection");
    }

private:
    bool selection_object(SpectrumSelection& out) {
        // Indexed like kSelectionFields: energy_column, energy, signal.
        bool seen[3] = {};
        for (;;) {
            const Event* key = next();
            if (key == nullptr) return false;
            if (key->kind == EventKind::EndObject) {
                // Only energy_column and signal are required, and a missing one is reported at the
                // closing brace.
                for (const std::size_t required : {0u, 2u}) {
                    if (!seen[required]) return missing(*key, kSelectionFields[required]);
                }
                return true;
            }
            std::size_t field = 0;
            while (field < 3 && kSelectionFields[field] != key->text) ++field;
            if (field == 3) {
                return fail(key->end, "unknown field `" + key->text + "`, expected " +
                                          one_of(kSelectionFields, [](std::string_view s) { return s; }));
            }
            // A duplicate is reported at its key, before its value is read.
            if (seen[field]) return duplicate(*key, kSelectionFields[field]);
            seen[field] = true;
            if (!selection_field(field, out)) return false;
        }
    }

    // Elements beyond three are still skipped so the length error lands at the closing bracket;
    // four elements give "invalid length 4".
    bool selection_array(SpectrumSelection& out) {
        std::size_t count = 0;
        for (;;) {
            const Event* p = peek();
            if (p == nullptr) return false;
            if (p->kind == EventKind::EndArray) {
                // Consumes the closing bracket that peek left in place.
                ++index_;
                if (count != 3) {
                    return fail(p->end, "invalid length " + std::to_string(count) +
                                            ", expected struct SpectrumSelection with " + elements(3));
                }
                return true;
            }
            if (count < 3) {
                if (!selection_field(count, out)) return false;
            } else if (!skip()) {
                return false;
            }
            ++count;
        }
    }

    bool selection_field(std::size_t field, SpectrumSelection& out) {
        switch (field) {
            case 0: return column(out.energy_column);
            case 1: return optional_energy(out.energy);
            default: return signal(out.signal);
        }
    }

    bool optional_energy(std::optional<EnergyConversion>& out) {
        const Event* p = peek();
        if (p == nullptr) return false;
        // An explicit null clears the energy conversion; any other value must be a tagged
        // EnergyConversion.
        if (p->kind == EventKind::Null) {
            ++index_;
            out.reset();
            return true;
        }
        Tagged t;
        if (!tagged(kEnergy, t)) return false;
        // The fields are present with the expected types here, because tagged returns true only
        // after reading every declared field with its FieldKind.
        switch (t.variant) {
            case 0: out = EnergyEv{}; break;
            case 1: out = EnergyKev{}; break;
            case 2: out = EnergyOffsetEv{std::get<double>(t.fields[0])}; break;
            default: out = EnergyBragg{std::get<double>(t.fields[0]), std::get<double>(t.fields[1])}; break;
        }
        return true;
    }

    bool signal(SignalSelection& out) {
        Tagged t;
        if (!tagged(kSignal, t)) return false;
        // Moves each selector out of t, which is not used afterwards.
        auto column_of = [&](std::size_t k) { return std::get<ColumnSelector>(std::move(t.fields[k])); };
        switch (t.variant) {
            case 0: out = DirectSelection{column_of(0)}; break;
            case 1: out = TransmissionSelection{column_of(0), column_of(1)}; break;
            default:
                out = RatioSelection{std::get<std::vector<ColumnSelector>>(std::move(t.fields[0])), column_of(1)};
                break;
        }
        return true;
    }

    // An internally tagged enum: an object holding "kind" among its keys,
    // or an array of the tag followed by the fields in declared order.
    bool tagged(const EnumSpec& spec, Tagged& out) {
        // Object form, e.g. {"kind": "offset_ev", "offset_ev": 5}; array form, e.g. ["offset_ev",
        // 5].
        const Event* e = next();
        if (e == nullptr) return false;
        if (e->kind == EventKind::BeginObject) return tagged_object(spec, out);
        if (e->kind == EventKind::BeginArray) return tagged_array(spec, out);
        return invalid_type(*e, "internally tagged enum " + std::string(spec.name));
    }

    bool tagged_object(const EnumSpec& spec, Tagged& out) {
        // Position just after the opening brace, so the members can be read again once the tag is
        // known.
        const std::size_t first_member = index_;
        // The tag first, wherever it is among the keys.
        const VariantSpec* variant = nullptr;
        const Event* close = nullptr;
        for (;;) {
            const Event* key = next();
            if (key == nullptr) return false;
            if (key->kind == EventKind::EndObject) {
                close = key;
                break;
            }
            // Every non-tag member is skipped in this first pass; its value is checked only in the
            // second pass.
            if (key->text == "kind") {
                if (variant != nullptr) return duplicate(*key, "kind");
                if (!tag(spec, variant, out.variant)) return false;
            } else if (!skip()) {
                return false;
            }
        }
        // A missing tag is reported at the closing brace.
        if (variant == nullptr) return missing(*close, "kind");
        // For Ev and Kev any other keys are ignored, and the cursor is already past the closing
        // brace.
        if (variant->unit) return true;
        const std::size_t after = index_;
        // Second pass over the same members, reading each field with the variant's kinds;
        // {"degrees_per_unit": 1, "kind": "bragg", "d_spacing": 3.1} fills fields[1] and then
        // fields[0].
        index_ = first_member;
        bool seen[kMaxVariantFields] = {};
        for (;;) {
            const Event* key = next();
            // The first pass reached this closing brace, so next() stays within events already
            // read.
            if (key->kind == EventKind::EndObject) break;
            if (key->text == "kind") {
                // The tag's value was already read and checked in the first pass.
                skip();
                continue;
            }
            std::size_t k = 0;
            while (k < variant->fields.size() && variant->fields[k].name != key->text) ++k;
            if (k == variant->fields.size()) {
                return fail(key->end, "unknown field `" + key->text + "`, expected " +
                                          one_of(variant->fields, [](const FieldSpec& f) { return f.name; }));
            }
            if (seen[k]) return duplicate(*key, variant->fields[k].name);
            seen[k] = true;
            if (!field(variant->fields[k].kind, out.fields[k])) return false;
        }
        for (std::size_t k = 0; k < variant->fields.size(); ++k) {
            // Missing fields are reported at the object's closing brace, the first in declared
            // order.
            if (!seen[k]) return missing(*close, variant->fields[k].name);
        }
        // Puts the cursor back just after the closing brace, where the first pass left it.
        index_ = after;
        return true;
    }

    bool tagged_array(const EnumSpec& spec, Tagged& out) {
        const Event* p = peek();
        if (p == nullptr) return false;
        // An empty array has no tag to read.
        if (p->kind == EventKind::EndArray) {
            ++index_;
            return fail(p->end, "invalid length 0, expected internally tagged enum " + std::string(spec.name));
        }
        const VariantSpec* variant = nullptr;
        if (!tag(spec, variant, out.variant)) return false;
        const std::size_t wanted = variant->fields.size();
        std::size_t count = 0;
        for (;;) {
            p = peek();
            if (p == nullptr) return false;
            if (p->kind == EventKind::EndArray) {
                ++index_;
                // Unit variants skip any further elements without error; other variants need
                // exactly their field count, and extra elements are skipped first so the error
                // lands at the bracket.
                if (!variant->unit && count != wanted) {
                    return fail(p->end, "invalid length " + std::to_string(count) + ", expected struct variant " +
                                            std::string(spec.name) + "::" + std::string(variant->name) + " with " +
                                            elements(wanted));
                }
                return true;
            }
            if (count < wanted) {
                if (!field(variant->fields[count].kind, out.fields[count])) return false;
            } else if (!skip()) {
                return false;
            }
            ++count;
        }
    }

    bool tag(const EnumSpec& spec, const VariantSpec*& variant, std::size_t& index) {
        const Event* e = next();
        if (e == nullptr) return false;
        if (e->kind != EventKind::String) return invalid_type(*e, "variant identifier");
        // On a match, index is the variant's position, which the callers switch on.
        for (index = 0; index < spec.variants.size(); ++index) {
            if (spec.variants[index].tag == e->text) {
                variant = &spec.variants[index];
                return true;
            }
        }
        return fail(e->end, "unknown variant `" + e->text + "`, expected " +
                                one_of(spec.variants, [](const VariantSpec& v) { return v.tag; }));
    }

    bool field(FieldKind kind, FieldValue& out) {
        switch (kind) {
            case FieldKind::Column: return column(out.emplace<ColumnSelector>());
            case FieldKind::Columns: return columns(out.emplace<std::vector<ColumnSelector>>());
            default: return number(out.emplace<double>());
        }
    }

    bool column(ColumnSelector& out) {
        const Event* e = next();
        if (e == nullptr) return false;
        // A non-negative integer selects by index and a string by name; anything else, including a
        // negative integer or a float, is skipped whole and rejected at its last character.
        if (e->kind == EventKind::Unsigned) {
            out = static_cast<std::size_t>(e->unsigned_value);
            return true;
        }
        if (e->kind == EventKind::String) {
            out = e->text;
            return true;
        }
        std::size_t end = 0;
        if (!skip_rest(*e, end)) return false;
        return fail(end, "data did not match any variant of untagged enum ColumnSelector");
    }

    bool columns(std::vector<ColumnSelector>& out) {
        const Event* e = next();
        if (e == nullptr) return false;
        // An empty array is accepted here.
        if (e->kind != EventKind::BeginArray) return invalid_type(*e, "a sequence");
        for (;;) {
            const Event* p = peek();
            if (p == nullptr) return false;
            if (p->kind == EventKind::EndArray) {
                ++index_;
                return true;
            }
            if (!column(out.emplace_back())) return false;
        }
    }

    bool number(double& out) {
        const Event* e = next();
        if (e == nullptr) return false;
        switch (e->kind) {
            // Integers of either sign are converted to double; an unsigned value above 2^53 may
            // round.
            case EventKind::Unsigned: out = static_cast<double>(e->unsigned_value); return true;
            case EventKind::Signed: out = static_cast<double>(e->signed_value); return true;
            case EventKind::Float: out = e->float_value; return true;
            default: return invalid_type(*e, "f64");
        }
    }

    // --- tape access --------------------------------------------------------

    const Event* next() {
        // Advances only when an event exists, so after a failure the cursor stays at the end.
        const Event* e = peek();
        if (e != nullptr) ++index_;
        return e;
    }

    // The next event; at the end of a cut-short tape, the reader's failure.
    const Event* peek() {
        // A tape that ended early carries the reader's own failure; otherwise the text simply ran
        // out, and the error points at its end.
        if (index_ < tape_.events.size()) return &tape_.events[index_];
        error_ = ReadError(tape_.failure ? tape_.failure->message
                                         : json::failure_at(text_, text_.size(), "unexpected end of input").message);
        return nullptr;
    }

    bool skip() {
        const Event* e = next();
        std::size_t end = 0;
        return e != nullptr && skip_rest(*e, end);
    }

    // Passes over the rest of the value that begins with `first`; `end` is
    // where the value ends.
    bool skip_rest(const Event& first, std::size_t& end) {
        // A scalar ends at its own event. For containers, depth counts open brackets: [1, [2]]
        // goes 1, 2, 1, 0, and end becomes the outer bracket's position.
        end = first.end;
        if (first.kind != EventKind::BeginArray && first.kind != EventKind::BeginObject) return true;
        std::size_t depth = 1;
        while (depth > 0) {
            const Event* e = next();
            if (e == nullptr) return false;
            if (e->kind == EventKind::BeginArray || e->kind == EventKind::BeginObject) ++depth;
            if (e->kind == EventKind::EndArray || e->kind == EventKind::EndObject) --depth;
            end = e->end;
        }
        return true;
    }

    // --- failures -------------------------------------------------------------

    bool fail(std::size_t end, std::string_view message) {
        // json::failure_at builds the message for offset `end` in the original text.
        error_ = ReadError(json::failure_at(text_, end, message).message);
        return false;
    }
    bool invalid_type(const Event& first, std::string_view expected) {
        // The description is captured before skip_rest moves the cursor, and the error is placed
        // at the value's last character, so a wrong object is reported at its closing brace.
        const std::string value = shown(first);
        std::size_t end = 0;
        if (!skip_rest(first, end)) return false;
        return fail(end, "invalid type: " + value + ", expected " + std::string(expected));
    }
    bool missing(const Event& close, std::string_view name) {
        return fail(close.end, "missing field `" + std::string(name) + "`");
    }
    bool duplicate(const Event& key, std::string_view name) {
        return fail(key.end, "duplicate field `" + std::string(name) + "`");
    }

    std::string_view text_;
    const json::EventTape& tape_;
    std::size_t index_ = 0;
    ReadError error_;
};

}  // namespace

ReadResult<SpectrumSelection> read_selection(std::string_view json) {
    const json::EventTape tape = json::read_events(json);
    Decoder decoder(json, tape);
    SpectrumSelection selection;
    // A decoder failure comes first; when the tape was cut short, it already carries the reader's
    // failure.
    if (!decoder.selection(selection)) return base::unexpected(decoder.error());
    // The decoder can finish a complete selection while the reader still failed later in the text,
    // and that failure is reported as well.
    if (tape.failure) return fail(tape.failure->message);
    return selection;
}

}  // namespace measurement
