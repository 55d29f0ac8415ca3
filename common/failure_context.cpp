#include "common/failure_context.h"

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
    // Outermost first: the chain runs from the innermost outwards, so it is walked from the far end.
    std::string text;
    const auto append = [&text](const auto& self, const FailureScope* scope) -> void {
        if (scope == nullptr) return;
        self(self, scope->outer_);
        if (!text.empty()) text += ": ";
        scope->AppendTo(text);
    };
    append(append, t_innermost);
    return text;
}
