// How a part of the board keeps its state in a saved board (see
// board/board_state.h): each device declares one plain struct, beside its
// registers, holding everything that decides what it does next, and
// inherits it; configuration given at construction (names, wiring,
// callbacks) stays outside. The struct is written field by field (see
// core/struct_fields.h), so nothing declared in it can be left out; values
// derived from it are not stored but worked out again after a load.
//
// The encoding is little-endian and fixed-width: integers and enums at
// their size, double as its bits, containers as a 64-bit count and their
// elements, std::optional as a presence byte and its value. The layout of a
// state (its types, in order, with the device's version) is summed up in
// a 64-bit signature, so a state written by a build whose struct differs is
// refused by name instead of being read wrong.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <deque>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/struct_fields.h"

namespace vuzo {

// A saved state that does not read as the board's: cut short, too long, or
// of another layout. The message says which part.
class StateError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace saved {

template <class T>
struct IsStdArray : std::false_type {};
template <class T, std::size_t N>
struct IsStdArray<std::array<T, N>> : std::true_type {};

template <class T>
struct IsSequence : std::false_type {};
template <class T>
struct IsSequence<std::vector<T>> : std::true_type {};
template <class T>
struct IsSequence<std::deque<T>> : std::true_type {};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
struct IsPair : std::false_type {};
template <class A, class B>
struct IsPair<std::pair<A, B>> : std::true_type {};

template <class T>
concept Scalar = std::is_integral_v<T> || std::is_enum_v<T>;

// The unsigned integer a scalar travels as.
template <class T>
struct Wire {
    using type = std::make_unsigned_t<T>;
};
template <>
struct Wire<bool> {
    using type = std::uint8_t;
};
template <class T>
    requires std::is_enum_v<T>
struct Wire<T> {
    using type = std::make_unsigned_t<std::underlying_type_t<T>>;
};

}  // namespace saved

class StateWriter {
public:
    template <class T>
    void put(const T& value) {
        if constexpr (std::is_same_v<T, double>) {
            putScalar(std::bit_cast<std::uint64_t>(value));
        } else if constexpr (saved::Scalar<T>) {
            putScalar(value);
        } else if constexpr (std::is_same_v<T, std::string>) {
            putScalar(std::uint64_t{value.size()});
            putBytes(value.data(), value.size());
        } else if constexpr (saved::IsStdArray<T>::value) {
            for (const auto& element : value) put(element);
        } else if constexpr (saved::IsSequence<T>::value) {
            putScalar(std::uint64_t{value.size()});
            for (const auto& element : value) put(element);
        } else if constexpr (saved::IsOptional<T>::value) {
            putScalar(std::uint8_t{value.has_value()});
            if (value) put(*value);
        } else if constexpr (saved::IsPair<T>::value) {
            put(value.first);
            put(value.second);
        } else {
            fields::forEach(value, [this](const auto& field) { this->put(field); });
        }
    }

    void putBytes(const void* data, std::size_t length) {
        const auto* p = static_cast<const std::uint8_t*>(data);
        bytes_.insert(bytes_.end(), p, p + length);
    }

    std::vector<std::uint8_t>& bytes() { return bytes_; }

private:
    template <class T>
    void putScalar(T value) {
        using U = typename saved::Wire<T>::type;
        const auto bits = static_cast<U>(value);
        for (std::size_t i = 0; i < sizeof(U); ++i) bytes_.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
    }

    std::vector<std::uint8_t> bytes_;
};

class StateReader {
public:
    // `part` names what is read, for the messages.
    StateReader(std::span<const std::uint8_t> bytes, std::string part) : bytes_(bytes), part_(std::move(part)) {}

    template <class T>
    void get(T& value) {
        if constexpr (std::is_same_v<T, double>) {
            std::uint64_t bits = 0;
            getScalar(bits);
            value = std::bit_cast<double>(bits);
        } else if constexpr (std::is_same_v<T, bool>) {
            std::uint8_t byte = 0;
            getScalar(byte);
            if (byte > 1) fail("a flag reads " + std::to_string(byte));
            value = byte != 0;
        } else if constexpr (saved::Scalar<T>) {
            getScalar(value);
        } else if constexpr (std::is_same_v<T, std::string>) {
            const std::size_t length = count(1);
            value.assign(reinterpret_cast<const char*>(take(length)), length);
        } else if constexpr (saved::IsStdArray<T>::value) {
            for (auto& element : value) get(element);
        } else if constexpr (saved::IsSequence<T>::value) {
            const std::size_t n = count(1);
            value.clear();
            for (std::size_t i = 0; i < n; ++i) get(value.emplace_back());
        } else if constexpr (saved::IsOptional<T>::value) {
            bool present = false;
            get(present);
            if (!present) {
                value.reset();
                return;
            }
            get(value.emplace());
        } else if constexpr (saved::IsPair<T>::value) {
            get(value.first);
            get(value.second);
        } else {
            fields::forEach(value, [this](auto& field) { this->get(field); });
        }
    }

    const std::uint8_t* take(std::size_t length) {
        if (length > bytes_.size() - at_) fail("it ends too soon");
        const std::uint8_t* p = bytes_.data() + at_;
        at_ += length;
        return p;
    }

    bool atEnd() const { return at_ == bytes_.size(); }
    std::size_t left() const { return bytes_.size() - at_; }
    [[noreturn]] void fail(const std::string& why) const { throw StateError("the " + part_ + " part: " + why); }

private:
    template <class T>
    void getScalar(T& value) {
        using U = typename saved::Wire<T>::type;
        const std::uint8_t* p = take(sizeof(U));
        U bits = 0;
        for (std::size_t i = 0; i < sizeof(U); ++i) bits |= static_cast<U>(U{p[i]} << (8 * i));
        value = static_cast<T>(bits);
    }

    // A count of elements of at least `smallest` bytes each: never more than what is left.
    std::size_t count(std::size_t smallest) {
        std::uint64_t n = 0;
        getScalar(n);
        if (n > left() / smallest) fail("a count of " + std::to_string(n) + " runs past its end");
        return static_cast<std::size_t>(n);
    }

    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
    std::string part_;
};

// The types of a state in order, as text: "{u32,u8,[4]{u32,b},deque<u16>}".
template <class T>
std::string layoutOf() {
    if constexpr (std::is_same_v<T, double>) {
        return "f64";
    } else if constexpr (std::is_same_v<T, bool>) {
        return "b";
    } else if constexpr (std::is_enum_v<T>) {
        return "e" + std::to_string(8 * sizeof(T));
    } else if constexpr (std::is_integral_v<T>) {
        return (std::is_signed_v<T> ? "i" : "u") + std::to_string(8 * sizeof(T));
    } else if constexpr (std::is_same_v<T, std::string>) {
        return "str";
    } else if constexpr (saved::IsStdArray<T>::value) {
        return "[" + std::to_string(std::tuple_size_v<T>) + "]" + layoutOf<typename T::value_type>();
    } else if constexpr (saved::IsSequence<T>::value) {
        return "seq<" + layoutOf<typename T::value_type>() + ">";
    } else if constexpr (saved::IsOptional<T>::value) {
        return "opt<" + layoutOf<typename T::value_type>() + ">";
    } else if constexpr (saved::IsPair<T>::value) {
        return "(" + layoutOf<typename T::first_type>() + "," + layoutOf<typename T::second_type>() + ")";
    } else {
        std::string out = "{";
        T sample{};
        fields::forEach(sample, [&out](auto& field) {
            if (out.size() > 1) out += ",";
            out += layoutOf<std::remove_cvref_t<decltype(field)>>();
        });
        return out + "}";
    }
}

// FNV-1a of the layout and the version: what a saved part is checked against.
inline std::uint64_t layoutSignature(const std::string& layout, unsigned version) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    const std::string text = layout + "/v" + std::to_string(version);
    for (const char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

}  // namespace vuzo

namespace vuzo {

// What a device with a saved state derives from: `State` holds its fields,
// and the board's saver reads and replaces them whole. A device whose
// other members derive from the state works them out again in its
// stateLoaded(), which the board calls once every part has been replaced.
template <class State>
class Saves : protected State {
public:
    using SavedState = State;
    const State& savedState() const { return *this; }
    void restoreState(const State& state) { static_cast<State&>(*this) = state; }
};

}  // namespace vuzo
