#include "common/failure_context.h"

#include <vector>

#include "common/system_failure.h"

namespace {

// The innermost open scope of this thread; each scope links to the one it opened in.
// Outside any object and per thread on purpose, like the note (see the header).
thread_local const FailureScope* t_innermost = nullptr;

}  // namespace

void FailureScope::Part::AppendTo(std::string& text) const {
    if (isNumber_) text += std::to_string(number_);
    else text += text_;
}

void FailureScope::Enter() {
    outer_ = t_innermost;
    notesBefore_ = SystemFailureNotesMade();
    t_innermost = this;
}

// Scopes live on the stack, so they end in the reverse order of their opening.
FailureScope::~FailureScope() { t_innermost = outer_; }

Status FailureScope::Pass(Status status) const {
    if (IsFailure(status) && !HoldsSystemFailureNotedAfter(notesBefore_)) NoteFailure({});
    return status;
}

void FailureScope::AppendTo(std::string& text) const {
    for (std::size_t i = 0; i < partCount_; ++i) parts_[i].AppendTo(text);
}

std::string FailureContextText() {
    // The chain runs from the innermost scope outwards; the text reads outermost first.
    std::vector<const FailureScope*> open;
    for (const FailureScope* scope = t_innermost; scope != nullptr; scope = scope->outer_) open.push_back(scope);
    std::string text;
    for (auto scope = open.rbegin(); scope != open.rend(); ++scope) {
        if (!text.empty()) text += ": ";
        (*scope)->AppendTo(text);
    }
    return text;
}
