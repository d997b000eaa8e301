// What a chip or board device model is given to work with.
#pragma once

namespace vuzo {

class Scheduler;
class Diagnostics;
class InterruptInputs;
class Clocks;

struct DeviceContext {
    Scheduler& scheduler;
    Diagnostics& diag;
    InterruptInputs& irq;
    Clocks& clocks;
};

}  // namespace vuzo
