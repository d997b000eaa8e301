// What the emulator has to say about the firmware's behaviour that the real
// board would swallow silently: accesses to unmapped addresses or to registers
// the models do not have, writes to read-only registers, jumps through an empty
// handler-table word. Each report carries the emulated time and the PC of the
// basic block that made the access (Unicorn does not expose the exact
// instruction inside an MMIO callback). In strict mode a fault also stops the
// run, so a test fails at the first one.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/recent_history.h"
#include "core/time.h"

namespace vuzo {

class Scheduler;

enum class Severity { Warning, Fault };

struct Report {
    Severity severity;
    Picos time;
    std::uint32_t pc;
    std::string text;
};

std::string formatReport(const Report& report, const std::function<std::string(std::uint32_t)>& symbolize = {});

class Diagnostics {
public:
    using PcProvider = std::function<std::uint32_t()>;
    using Listener = std::function<void(const Report&)>;

    explicit Diagnostics(const Scheduler& scheduler) : scheduler_(scheduler) {}

    void setPcProvider(PcProvider provider) { pc_ = std::move(provider); }
    void setListener(Listener listener) { listener_ = std::move(listener); }
    void setStrict(bool strict) { strict_ = strict; }
    bool strict() const { return strict_; }

    void fault(std::string text);
    void warning(std::string text);

    // The reports: the last kReportsKept at least, in a long run; each went
    // to the listener as it came.
    static constexpr std::size_t kReportsKept = std::size_t{1} << 12;
    const std::vector<Report>& reports() const { return reports_.entries(); }
    std::size_t reportsDropped() const { return reports_.dropped(); }
    bool hasFaults() const { return faults_ > 0; }
    // A fault in strict mode: the CPU loop ends the run at the next block.
    bool stopRequested() const { return strict_ && faults_ > 0; }
    void clear();

private:
    void add(Severity severity, std::string text);

    const Scheduler& scheduler_;
    PcProvider pc_;
    Listener listener_;
    bool strict_ = true;
    std::size_t faults_ = 0;
    RecentHistory<Report> reports_{kReportsKept};
};

std::string hex32(std::uint32_t value);

}  // namespace vuzo
