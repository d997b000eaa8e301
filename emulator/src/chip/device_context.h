// What a chip or board device model is given to work with.
#pragma once

namespace vuzo {

class Scheduler;
class Diagnostics;
class InterruptInputs;
class Clocks;
class SignalProbe;

struct DeviceContext {
    Scheduler& scheduler;
    Diagnostics& diag;
    InterruptInputs& irq;
    Clocks& clocks;
    SignalProbe* probe = nullptr;  // instruments: pin and line events, null while none listens
};

}  // namespace vuzo
