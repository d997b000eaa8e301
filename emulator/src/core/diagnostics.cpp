/*
 * Stamps each report with the emulated time and current PC, stores it in a bounded history and
 * hands it to the listener; it also turns reports into message text.
 */
#include "core/diagnostics.h"

#include <cstdio>

#include "core/scheduler.h"

namespace vuzo {

std::string hex32(std::uint32_t value) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08x", value);
    return buf;
}

std::string formatReport(const Report& report, const std::function<std::string(std::uint32_t)>& symbolize) {
    char when[32];
    std::snprintf(when, sizeof when, "%.6f s", toSeconds(report.time));
    std::string text = report.severity == Severity::Fault ? "fault" : "warning";
    text += " at " + std::string(when) + ", pc " + hex32(report.pc);
    if (symbolize) {
        const std::string where = symbolize(report.pc);
        if (!where.empty()) text += " (" + where + ")";
    }
    return text + ": " + report.text;
}

void Diagnostics::fault(std::string text) { add(Severity::Fault, std::move(text)); }

void Diagnostics::warning(std::string text) { add(Severity::Warning, std::move(text)); }

void Diagnostics::add(Severity severity, std::string text) {
    // Counted apart from the history, so a fault still shows in hasFaults() and stopRequested()
    // after its report has been dropped.
    if (severity == Severity::Fault) ++faults_;
    // With no PC provider set, the report carries 0.
    reports_.push_back(Report{severity, scheduler_.now(), pc_ ? pc_() : 0, std::move(text)});
    if (listener_) listener_(reports_.entries().back());
}

void Diagnostics::clear() {
    reports_.clear();
    faults_ = 0;
}

}  // namespace vuzo
