// The encoding of a device's saved state: every field of the struct goes
// out and comes back, and bytes that do not read as the struct are refused.
#include <gtest/gtest.h>

#include "core/saved_state.h"

namespace vuzo {
namespace {

// Round-trips one struct through StateWriter and StateReader, then feeds the reader damaged copies
// of such bytes and checks what each error says. sample() supplies the values and encoded() turns
// a struct into bytes for both tests. The last test needs no bytes: it compares signatures
// computed from the layout text of small structs.
enum class Colour : std::uint8_t { Red, Green, Blue };

struct Inner {
    std::int16_t level = 0;
    bool on = false;
    bool operator==(const Inner&) const = default;
};

// One field of every kind a device's state uses.
struct EveryKind {
    std::uint32_t word = 0;
    std::int64_t signedWide = 0;
    bool flag = false;
    Colour colour = Colour::Red;
    double gain = 0;
    std::string text;
    std::array<Inner, 3> table{};
    std::deque<std::uint8_t> fifo;
    std::vector<std::string> lines;
    std::optional<Inner> maybe;
    std::optional<Inner> none;
    std::pair<std::uint8_t, std::uint64_t> pair{};
    Inner nested;
    // Being defaulted, this compares each member, so a field added later joins the round-trip
    // check by itself.
    bool operator==(const EveryKind&) const = default;
};

EveryKind sample() {
    EveryKind s;
    s.word = 0xDEADBEEF;
    s.signedWide = -1234567890123;
    s.flag = true;
    s.colour = Colour::Blue;
    s.gain = -0.125;
    // The explicit length keeps the zero byte inside the text; built from the literal alone, the
    // string would end at "a".
    s.text = std::string("a\0b", 3);
    s.table[2] = {-7, true};
    s.fifo = {1, 2, 255};
    s.lines = {"", "two"};
    s.maybe = Inner{300, false};
    // All 64 bits are set, so a value narrowed on the way would not compare equal.
    s.pair = {9, ~std::uint64_t{0}};
    s.nested = {-1, true};
    return s;
}

std::vector<std::uint8_t> encoded(const EveryKind& s) {
    StateWriter out;
    out.put(s);
    return out.bytes();
}

TEST(SavedState, EveryFieldComesBackAsItWent) {
    // A new field stops the build here, a reminder to give it a value in sample() and a place in
    // the layout text below.
    static_assert(fields::count<EveryKind>() == 13);
    const EveryKind original = sample();
    const std::vector<std::uint8_t> bytes = encoded(original);
    EveryKind back;
    back.none = Inner{1, true};  // must be cleared
    StateReader in(bytes, "test");
    in.get(back);
    EXPECT_TRUE(in.atEnd());
    EXPECT_EQ(back, original);
}

TEST(SavedState, BytesThatDoNotReadAsTheStructAreRefused) {
    const std::vector<std::uint8_t> good = encoded(sample());
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        const char* says;
    };
    std::vector<std::uint8_t> badFlag = good;
    // word takes bytes 0 to 3 and signedWide 4 to 11, so the flag is byte 12.
    badFlag[12] = 2;  // after the two words: the flag
    std::vector<std::uint8_t> hugeCount = encoded(EveryKind{});
    // The string's count, after word, signedWide, flag, colour and gain.
    hugeCount[4 + 8 + 1 + 1 + 8 + 7] = 0x7F;
    const Case cases[] = {
        {"cut in the middle", {good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2)}, "ends too soon"},
        {"cut by one byte", {good.begin(), good.end() - 1}, "ends too soon"},
        {"a flag that is neither 0 nor 1", badFlag, "a flag reads 2"},
        {"a count past the end", hugeCount, "runs past its end"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EveryKind back;
        StateReader in(c.bytes, "sample");
        try {
            in.get(back);
            ADD_FAILURE() << "read without complaint";
        } catch (const StateError& e) {
            EXPECT_NE(std::string(e.what()).find("the sample part: "), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
    }
}

struct Narrower {
    std::uint16_t word = 0;
    bool operator==(const Narrower&) const = default;
};
struct Wider {
    std::uint32_t word = 0;
    bool operator==(const Wider&) const = default;
};
// Starts with the same field as Wider, so only the added flag can set their signatures apart.
struct Longer {
    std::uint32_t word = 0;
    bool flag = false;
    bool operator==(const Longer&) const = default;
};

TEST(SavedState, TheSignatureTellsLayoutsAndVersionsApart) {
    const std::uint64_t wider = layoutSignature(layoutOf<Wider>(), 1);
    EXPECT_NE(layoutSignature(layoutOf<Narrower>(), 1), wider);
    EXPECT_NE(layoutSignature(layoutOf<Longer>(), 1), wider);
    EXPECT_NE(layoutSignature(layoutOf<Wider>(), 2), wider);
    EXPECT_EQ(layoutSignature(layoutOf<Wider>(), 1), wider);
    // The deque and the vector both read as seq, while the array carries its length and the enum
    // its width.
    EXPECT_EQ(layoutOf<EveryKind>(),
              "{u32,i64,b,e8,f64,str,[3]{i16,b},seq<u8>,seq<str>,opt<{i16,b}>,opt<{i16,b}>,(u8,u64),{i16,b}}");
}

}  // namespace
}  // namespace vuzo
