/*
 * Turns the writer's index symbol, an object mapping display names to symbol names, into one
 * optional display name per symbol, and fails when any target is not a string naming a Group
 * symbol.
 */
#include "measurement/larix/display_names.h"

#include "measurement/larix/error.h"
#include "measurement/util/quoted.h"

namespace measurement::larix {

namespace {

constexpr std::string_view kIndexSymbol = "_xasgroups";

}  // namespace

bool is_group(const json::Value& value) {
    const auto* type = value.find("__class__");
    return type && type->string() && *type->string() == "Group";
}

ReadResult<std::vector<std::optional<std::string_view>>> display_names(const Session& session) {
    std::vector<std::optional<std::string_view>> names(session.symbols.size());
    const auto index = session.by_name.find(kIndexSymbol);
    // Without the index no symbol gets a display name, and this is not an error.
    if (index == session.by_name.end()) return names;
    const auto* members = session.symbols[index->second].value.object();
    if (!members) return failure("reference", "_xasgroups is not a dictionary");
    for (const auto& member : *members) {
        // The index's own class tag is not a name entry.
        if (member.key == "__class__") continue;
        const auto* target = member.value.string();
        if (!target) return failure("reference", "_xasgroups target must be a symbol name");
        const auto found = session.by_name.find(*target);
        if (found == session.by_name.end() || !is_group(session.symbols[found->second].value)) {
            return failure("reference", "display name " + util::quoted(member.key) + " points to missing Group " +
                                            util::quoted(*target));
        }
        auto& name = names[found->second];
        // When several keys name one group, the first in iteration order is kept. The stored view
        // refers to a key inside session, so the result must not outlive it.
        if (!name) name = member.key;
    }
    return names;
}

}  // namespace measurement::larix
