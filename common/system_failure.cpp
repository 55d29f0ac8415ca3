#include "common/system_failure.h"

#include <system_error>
#include <utility>

#include "common/failure_context.h"

namespace {

// Outside any object and per thread on purpose, like errno (see the header).
thread_local std::optional<SystemFailure> t_failure;
thread_local std::uint64_t t_notesMade = 0;
// The count of notes made when the present one was.
thread_local std::uint64_t t_failureNumber = 0;

}  // namespace

std::string SystemFailure::Text() const {
    std::string text = context;
    const auto add = [&text](const std::string& part) {
        if (part.empty()) return;
        if (!text.empty()) text += ": ";
        text += part;
    };
    add(operation);
    // The C library's text for the errno value, without strerror's shared buffer.
    if (error != 0) add(std::generic_category().message(error));
    return text;
}

void PutBackSystemFailure(SystemFailure failure) {
    t_failure = std::move(failure);
    t_failureNumber = ++t_notesMade;
}

void NoteSystemFailure(std::string operation, int error) {
    PutBackSystemFailure(SystemFailure{std::move(operation), error, FailureContextText()});
}

void NoteFailure(std::string what) { NoteSystemFailure(std::move(what), 0); }

void ClearSystemFailure() { t_failure.reset(); }

std::optional<SystemFailure> TakeSystemFailure() { return std::exchange(t_failure, std::nullopt); }

std::uint64_t SystemFailureNotesMade() { return t_notesMade; }

bool HoldsSystemFailureNotedAfter(std::uint64_t notes) { return t_failure.has_value() && t_failureNumber > notes; }
