// The board's 320 x 240 LCD panel in 16 grey levels, 4-bit single scan on
// port D, refreshed by the S3C44B0X's LCD controller. The panel shows what
// the controller scans out, sampled from memory through the bus when asked
// (the controller keeps refreshing it, so a sample is what the next pass
// shows). Level 0 is white, 15 black, as the panel shows a set data bit dark.
//
// The panel is lit while the controller's clock (CLKCON bit 6) is on, ENVID
// is set and the controller is in the mode it models with a frame of the
// panel's size; otherwise it is dark: black everywhere, and darkReason() says
// why. Not modelled: the panel's response to the dithering (a level shows as
// the level), the signals on port D (the panel does not check that the pins
// carry the LCD function).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vuzo {

class Bus;
class LcdController;

class LcdPanel {
public:
    static constexpr unsigned kWidth = 320;
    static constexpr unsigned kHeight = 240;
    static constexpr std::uint8_t kBlack = 15;

    LcdPanel(const LcdController& controller, const Bus& bus) : controller_(controller), bus_(bus) {}

    bool lit() const { return darkReason().empty(); }
    // Why the panel is dark ("" while it is lit).
    std::string darkReason() const;

    // kWidth * kHeight grey levels 0..15, row by row from the top left.
    std::vector<std::uint8_t> grey() const;
    // The grey level at (x, y); nullopt outside the panel.
    std::optional<std::uint8_t> pixel(unsigned x, unsigned y) const;

    // The 8-bit grey a picture of the panel gives level v: 255 - 17 v.
    static constexpr std::uint8_t pictureGrey(std::uint8_t level) { return static_cast<std::uint8_t>(255 - 17 * level); }
    // An 8-bit grey PNG of what the panel shows, each level as pictureGrey.
    // Throws InputError naming the file if it cannot be written.
    void savePng(const std::string& path) const;

private:
    std::uint32_t wordAt(std::uint32_t address) const;

    const LcdController& controller_;
    const Bus& bus_;
};

}  // namespace vuzo
