/*
 * Sends log entries as datagrams to the system journal's socket in journald's native field format.
 * EncodeJournalEntry builds the datagram from a JournalEntry. SystemJournal::Send opens a new
 * socket for each entry, sends the datagram, and keeps only the first failure that is not simply
 * an absent journal; TakeProblem hands that failure out once. The socket path comes from
 * JournalSocketSetting, which tests may change.
 */
#include "app/system_journal.h"

#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "app/failure_report.h"
#include "app/system_journal_testing.h"
#include "common/display_text.h"
#include "common/unique_fd.h"

namespace {

// Binary field form: the name, a newline, the value's length as 8 little-endian bytes, the value,
// then a newline, so a value may hold newlines; a 5-byte value gets the length bytes 05 00 00 00
// 00 00 00 00.
void AppendField(std::string& datagram, std::string_view name, std::string_view value) {
    datagram += name;
    datagram += '\n';
    std::uint64_t length = value.size();
    for (int i = 0; i < 8; ++i, length >>= 8) datagram += static_cast<char>(length & 0xFF);
    datagram += value;
    datagram += '\n';
}

// The socket is not there, or nobody reads it: a machine without journald.
bool NoJournalHere(int error) { return error == ENOENT || error == ECONNREFUSED || error == ENOTDIR; }

}  // namespace

std::string EncodeJournalEntry(const JournalEntry& entry, std::string_view identifier) {
    std::string datagram;
    AppendField(datagram, "MESSAGE", DisplayText(entry.message));
    AppendField(datagram, "PRIORITY", std::to_string(static_cast<int>(entry.priority)));
    AppendField(datagram, "SYSLOG_IDENTIFIER", identifier);
    if (entry.status) AppendField(datagram, "QUILLON_STATUS", StatusCodeText(*entry.status));
    if (!entry.runLog.empty()) AppendField(datagram, "QUILLON_RUN_LOG", DisplayText(entry.runLog));
    return datagram;
}

// Never destroyed: a test that ends its process with exit() runs the static
// destructors before the test environments that put the path back.
std::string& JournalSocketSetting() {
    static std::string* const path = new std::string(kSystemJournalSocket);
    return *path;
}

std::string JournalSocketPath() { return JournalSocketSetting(); }

SystemJournal::SystemJournal(std::string identifier, std::string socketPath)
    : identifier_(std::move(identifier)), socketPath_(std::move(socketPath)) {}

void SystemJournal::Send(const JournalEntry& entry) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A path that leaves no room for the terminator is dropped without noting a problem; for any
    // shorter path the zeroed address supplies the terminator.
    if (socketPath_.size() >= sizeof address.sun_path) return;
    std::memcpy(address.sun_path, socketPath_.data(), socketPath_.size());

    // Non-blocking, so a full socket makes sendto fail at once instead of waiting.
    const UniqueFd socket(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    int error = 0;
    if (!socket) {
        error = errno;
    } else {
        const std::string datagram = EncodeJournalEntry(entry, identifier_);
        if (::sendto(socket.get(), datagram.data(), datagram.size(), MSG_NOSIGNAL,
                     reinterpret_cast<const sockaddr*>(&address), sizeof address) < 0)
            error = errno;
    }
    // problemNoted_ is never reset, so only the first failure is kept, even after TakeProblem has
    // cleared it.
    if (error == 0 || NoJournalHere(error) || problemNoted_) return;
    problemNoted_ = true;
    problem_ = SystemFailure{(socket ? "sendto " : "socket ") + socketPath_, error};
}

// Hands out the noted failure and clears it, so a second call returns nullopt.
std::optional<SystemFailure> SystemJournal::TakeProblem() { return std::exchange(problem_, std::nullopt); }
