/*
 * Writes the standard-error line for a failure: the program name, then either the system cause
 * with the hex status in parentheses, or the status alone.
 */
#include "app/failure_report.h"

#include "common/hex_text.h"

std::string StatusCodeText(Status status) { return Hex32Text(status); }

void ReportFailure(std::ostream& out, Status status, const std::optional<SystemFailure>& cause,
                   std::string_view program) {
    const std::string code = StatusCodeText(status);
    out << program << ": ";
    if (cause) out << cause->Text() << " (status " << code << ")\n";
    else out << "status " << code << "\n";
    out.flush();
}
