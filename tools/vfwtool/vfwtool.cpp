/*
 * Dispatches a vfwtool command line. All arguments are parsed once against the union of every
 * command's options, and the first operand names the command. Each command's own table is then
 * used to refuse options it does not take and to check its FILE count, before its Run function
 * gets the parsed line and both streams. Parsing against the union is what lets options stand
 * before the command name. Help goes to stdout, usage faults go through UsageError, and an
 * exception escaping a command becomes kExitBadFile.
 */
#include "tools/vfwtool/vfwtool.h"

#include <algorithm>
#include <exception>
#include <string_view>
#include <vector>

#include "tools/vfwtool/commands.h"
#include "tools/vfwtool/report.h"
#include "tools/vfwtool/usage.h"

namespace {

// --json is info's one option and takes no value; the rules below leave their other fields at
// OptionRule's defaults.
constexpr OptionRule kInfoOptions[] = {{.name = "--json", .takesValue = false}};
// --set and --component are repeatable so that create can take several sets, each followed by its
// components. Their pairing is not checked here.
constexpr OptionRule kCreateOptions[] = {
    {.name = "-o"},
    {.name = "--model"},
    {.name = "--version"},
    {.name = "--set", .repeatable = true},
    {.name = "--component", .repeatable = true},
};
constexpr OptionRule kImageOptions[] = {
    {.name = "-o"},
    {.name = "--model"},
    {.name = "--type"},
    {.name = "--file"},
    {.name = "--version-field"},
    {.name = "--seconds"},
    {.name = "--attribute"},
};
constexpr OptionRule kExtractOptions[] = {{.name = "--set"}, {.name = "--type"}, {.name = "-o"}};
constexpr OptionRule kDecryptOptions[] = {{.name = "-o"}};
// --key may repeat, one key file each; --signature may be given once.
constexpr OptionRule kVerifyOptions[] = {{.name = "--key", .repeatable = true}, {.name = "--signature"}};

// One row per command: its name, the options it accepts, how many FILE operands it needs, and the
// function that runs it.
struct Command {
    std::string_view name;
    std::span<const OptionRule> options;
    // 0 for create and image, which take only options; 1 for the others.
    std::size_t operands;  // FILE operands after the command's name
    int (*run)(const ParsedArguments&, std::ostream&, std::ostream&);
};

// The order matters to AllOptions: the first command that lists an option supplies its rule.
constexpr Command kCommands[] = {
    {"info", kInfoOptions, 1, RunInfo},          {"check", {}, 1, RunCheck},
    {"create", kCreateOptions, 0, RunCreate},    {"image", kImageOptions, 0, RunImage},
    {"extract", kExtractOptions, 1, RunExtract}, {"decrypt", kDecryptOptions, 1, RunDecrypt},
    {"verify", kVerifyOptions, 1, RunVerify},
};

// A linear search over the table; it returns nullptr for an unknown or empty name.
const Command* FindCommand(std::string_view name) {
    const auto it = std::find_if(std::begin(kCommands), std::end(kCommands),
                                 [&](const Command& c) { return c.name == name; });
    return it == std::end(kCommands) ? nullptr : &*it;
}

// Every command's options, so that options may stand before the command's name
// too; each command then refuses those it does not take.
std::vector<OptionRule> AllOptions() {
    // Built anew on each call and passed by value to ParseArguments.
    std::vector<OptionRule> all;
    for (const Command& command : kCommands) {
        for (const OptionRule& rule : command.options) {
            // A duplicate keeps the first rule but becomes repeatable if any command repeats it.
            // For example, --set is repeatable through create, so the parse accepts two, and
            // extract's own CheckOptions then refuses the second.
            const auto known = std::find_if(all.begin(), all.end(), [&](const OptionRule& r) { return r.name == rule.name; });
            if (known == all.end()) all.push_back(rule);
            else known->repeatable = known->repeatable || rule.repeatable;
        }
    }
    return all;
}

}  // namespace

int RunVfwtool(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
    // With no arguments at all, usage goes to stdout, but the exit is kExitUsage, not kExitOk.
    if (args.empty()) {
        out << UsageText();
        return kExitUsage;
    }
    ParsedArguments line = ParseArguments(args, AllOptions());
    // The command name is the first operand, wherever it stands among the options.
    const std::string name = line.operands.empty() ? std::string() : line.operands.front();
    // The operand "help", or --help with no command named, prints usage and succeeds.
    if (name == "help" || (name.empty() && line.help)) {
        out << UsageText();
        return kExitOk;
    }
    const Command* command = FindCommand(name);
    // An unknown name is reported before any parse fault, so the message names the command that is
    // wrong.
    if (command == nullptr && !name.empty()) return UsageError(err, "unknown command '" + name + "'");
    const std::string prefix = command == nullptr ? std::string() : name + ": ";
    // Once a command is known, parse faults carry its name as a prefix, such as "extract: ".
    if (line.fault) return UsageError(err, prefix + line.fault->Text());
    if (command == nullptr) return UsageError(err, "no command given");
    // --help is honoured here, before CheckOptions and the operand count. A line such as "create
    // --model M --help" therefore prints usage and exits 0 despite its missing options.
    if (line.help) {
        out << UsageText();
        return kExitOk;
    }
    if (const auto fault = CheckOptions(line, command->options)) return UsageError(err, prefix + fault->Text());
    // Drops the command name, so that only FILE operands are counted and passed to the command.
    line.operands.erase(line.operands.begin());
    if (line.operands.size() != command->operands) {
        const std::string expected = command->operands == 0 ? "no FILE operand" : "one FILE";
        // For example, "info a b" gives "info takes one FILE, not 2".
        return UsageError(err, name + " takes " + expected + ", not " + std::to_string(line.operands.size()));
    }
    try {
        return command->run(line, out, err);
    } catch (const std::exception& e) {
        // Only resource exhaustion gets here (memory for a huge file); it
        // is reported like any other failure to process the input.
        err << "vfwtool " << OneLine(name) << ": " << OneLine(e.what()) << '\n';
        return kExitBadFile;
    }
}
