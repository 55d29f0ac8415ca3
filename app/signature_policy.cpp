/*
 * Reads the key = value policy file into a SignaturePolicy and refuses the whole file at the first
 * line it cannot take for certain. ParseSignaturePolicy walks the text line by line with Trimmed.
 * It turns each value into a requirement with Requirement or into a lower-case sum with Sha256Sum,
 * and stops with a FileFault that names the line. ReadSignaturePolicy hands the parser the text of
 * the file at PolicyFilePath, and Tightened then raises the requirement that was read.
 */
#include "app/signature_policy.h"

#include <algorithm>
#include <cerrno>
#include <optional>

namespace {

constexpr std::string_view kBlanks = " \t\r";
constexpr std::size_t kSha256HexDigits = 64;

// Strips spaces, tabs and carriage returns at both ends, so a line ended by "\r\n" loses its "\r";
// an empty or all-blank text gives an empty view.
std::string_view Trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

std::optional<std::string> Sha256Sum(std::string_view text) {
    // Exactly 64 hex digits or nothing: a 63-digit value, a "g", or a blank inside the sum all
    // give nullopt.
    if (text.size() != kSha256HexDigits || !std::all_of(text.begin(), text.end(), IsHexDigit)) return std::nullopt;
    std::string sum(text);
    // Lower-cases A-F so that an upper-case sum is stored as its lower-case form.
    std::transform(sum.begin(), sum.end(), sum.begin(),
                   [](char c) { return c >= 'A' && c <= 'F' ? static_cast<char>(c - 'A' + 'a') : c; });
    return sum;
}

std::optional<SignatureRequirement> Requirement(std::string_view text) {
    if (text == "optional") return SignatureRequirement::Optional;
    if (text == "required") return SignatureRequirement::Required;
    return std::nullopt;
}

}  // namespace

std::string PolicyFilePath(const std::string& configDir) { return configDir + "/policy.conf"; }

std::variant<SignaturePolicy, FileFault> ParseSignaturePolicy(std::string_view text, const std::string& file) {
    SignaturePolicy policy;
    // 0 means "not seen yet"; line numbers start at 1, so 0 never names a real line.
    int signaturesLine = 0;
    int lineNumber = 0;
    while (!text.empty()) {
        ++lineNumber;
        const std::size_t end = text.find('\n');
        const std::string_view line = Trimmed(text.substr(0, end));
        // Without a final newline the last line takes the rest of the text, and the loop ends.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.empty() || line.front() == '#') continue;

        const auto refuse = [&](std::string reason) { return FileFault{file, lineNumber, std::move(reason)}; };
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) return refuse("no \"=\" in a line that is no comment (\"key = value\")");
        const std::string_view key = Trimmed(line.substr(0, equals));
        // The value is everything after the first "=", so a trailing "# ..." stays in it and the
        // value is then refused.
        const std::string_view value = Trimmed(line.substr(equals + 1));
        if (key == "signatures") {
            if (signaturesLine != 0) {
                return refuse("\"signatures\" given a second time (first on line " +
                              std::to_string(signaturesLine) + ")");
            }
            const std::optional<SignatureRequirement> requirement = Requirement(value);
            if (!requirement)
                return refuse("signatures is " + Quoted(value) + ", neither \"optional\" nor \"required\"");
            policy.signatures = *requirement;
            signaturesLine = lineNumber;
        } else if (key == "approved-sha256") {
            std::optional<std::string> sum = Sha256Sum(value);
            if (!sum) return refuse("approved-sha256 is " + Quoted(value) + ", not a SHA-256 sum of 64 hex digits");
            // Repeated sums are all kept, in file order.
            policy.approvedSha256.push_back(std::move(*sum));
        } else {
            return refuse("unknown key " + Quoted(key));
        }
    }
    return policy;
}

std::variant<SignaturePolicy, FileFault> ReadSignaturePolicy(const std::string& configDir) {
    const std::string path = PolicyFilePath(configDir);
    std::variant<std::string, FileFault> text = ReadConfigFile(path);
    if (const FileFault* fault = std::get_if<FileFault>(&text)) {
        // Only a missing file gives the default policy; any other read fault, such as a directory
        // or a fifo in its place, is returned.
        if (fault->error == ENOENT) return SignaturePolicy{};
        return *fault;
    }
    return ParseSignaturePolicy(std::get<std::string>(text), path);
}

SignaturePolicy Tightened(SignaturePolicy policy, SignatureRequirement atLeast) {
    // Only raises the requirement: an Optional atLeast keeps the file's requirement, and the
    // approved sums pass through unchanged.
    if (atLeast == SignatureRequirement::Required) policy.signatures = SignatureRequirement::Required;
    return policy;
}
