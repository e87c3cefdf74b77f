/*
 * Reads a project dump line by line once the first line is found to carry the header phrase. Blank
 * lines and '#' comments are skipped, a [record] line closes the open group, and every other line
 * is fed to a StatementScan. A complete statement goes straight to the Parser; an incomplete one
 * collects in Pending, under its first line number, until the scan reports it complete. The open
 * group and one CopyBudget are passed to every statement, so statements attach to the right group
 * and all copies share the same limit.
 */
#include "measurement/athena/project.h"

#include "measurement/athena/copy_budget.h"
#include "measurement/athena/parser.h"
#include "measurement/athena/statement.h"
#include "measurement/util/unicode.h"

namespace measurement::athena {

namespace {

constexpr std::string_view kHeaderPhrase = "Athena project file -- ";

// Lines split at line feeds, each without its trailing carriage returns.
class Lines {
public:
    explicit Lines(std::string_view text) : rest_(text) {}
    bool done() const { return done_; }
    std::string_view next() {
        // The last piece, after the final line feed or the whole text when there is none, is still
        // returned, so a text ending in '\n' yields a final empty line.
        const std::size_t end = rest_.find('\n');
        std::string_view line = rest_.substr(0, end);
        if (end == std::string_view::npos) {
            done_ = true;
        } else {
            rest_.remove_prefix(end + 1);
        }
        while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        return line;
    }

private:
    std::string_view rest_;
    bool done_ = false;
};

// A statement spread over several lines, kept until it is complete.
struct Pending {
    std::string text;
    std::size_t line = 0;
    StatementScan scan;
    bool active = false;
};

}  // namespace

base::Result<AthenaProject, IOError> AthenaProject::from_text(std::string_view text) {
    CopyBudget budget;
    return from_text(text, budget);
}

base::Result<AthenaProject, IOError> AthenaProject::from_text(std::string_view text, CopyBudget& budget) {
    // The phrase may appear anywhere in the first line, not only at its start.
    if (text.substr(0, text.find('\n')).find(kHeaderPhrase) == std::string_view::npos) {
        return base::unexpected(IOError::not_athena_project("missing 'Athena project file' header"));
    }
    AthenaProject project;
    Parser parser(budget);
    std::optional<AthenaGroup> current;
    Pending pending;
    Lines lines(text);
    for (std::size_t number = 1; !lines.done(); ++number) {
        const std::string_view line = lines.next();
        if (pending.active) {
            // Continuation lines are kept as written; only they are scanned.
            pending.text += '\n';
            pending.text += line;
            // The line feed is fed as well, so the scan sees exactly the text that is later handed
            // to the parser.
            pending.scan.feed("\n");
            pending.scan.feed(line);
            if (!pending.scan.complete()) continue;
            pending.active = false;
            // The joined statement is reported at its first line.
            auto applied = parser.handle_statement(pending.text, pending.line, project, current);
            if (!applied) return base::unexpected(std::move(applied).error());
            continue;
        }
        const std::string_view trimmed = util::trim(line);
        // Comments and blank lines are skipped only outside a pending statement; inside one, such
        // lines become part of the statement.
        if (trimmed.empty() || trimmed.front() == '#') continue;
        if (trimmed.starts_with("[record]")) {
            // [record] needs an open group, so two [record] lines in a row fail on the second.
            if (!current) return base::unexpected(IOError::athena_parse(number, "[record] without $old_group"));
            project.groups.push_back(std::move(*current));
            current.reset();
            continue;
        }
        StatementScan scan;
        scan.feed(trimmed);
        if (scan.complete()) {
            auto applied = parser.handle_statement(trimmed, number, project, current);
            if (!applied) return base::unexpected(std::move(applied).error());
            continue;
        }
        // Only the first line is trimmed, and the scan state is copied so that continuation lines
        // carry on from where this line left off.
        pending.text.assign(trimmed);
        pending.line = number;
        pending.scan = scan;
        pending.active = true;
    }
    // The text ended inside a statement.
    if (pending.active) return base::unexpected(IOError::athena_parse(pending.line, "unterminated statement"));
    // A last group with no closing [record] is still kept.
    if (current) project.groups.push_back(std::move(*current));
    return project;
}

}  // namespace measurement::athena
