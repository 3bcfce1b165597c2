/*
 * Keeps a chain of run states: enter links the newest one in front, leave unlinks it, and current
 * hands out the newest, or a single static state when none is entered.
 */
#include "runtime/run_state.hpp"

namespace rt {

namespace {
RunState* innermost = nullptr;   // the newest Runtime's state, while it lives
}  // namespace

RunState& RunState::current() {
    static RunState on_their_own;
    return innermost ? *innermost : on_their_own;
}

RunSettings RunSettings::plain() {
    RunSettings s;
    s.read_ahead = s.fields_from_keys = false;
    return s;
}

bool RunSettings::switch_off(std::string_view names) {
    struct Device {
        std::string_view name;
        bool RunSettings::*on;
    };
    static constexpr Device devices[] = {
        {"read_ahead", &RunSettings::read_ahead},
        {"fields_from_keys", &RunSettings::fields_from_keys},
    };
    while (!names.empty()) {
        const std::size_t comma = names.find(',');
        const std::string_view name = names.substr(0, comma);
        names = comma == std::string_view::npos ? std::string_view() : names.substr(comma + 1);
        // Empty names are skipped, so "read_ahead,,fields_from_keys" turns both off; an unknown
        // name returns false with the names before it already switched off.
        if (name.empty()) continue;
        bool known = false;
        for (const Device& d : devices)
            if (d.name == name) {
                this->*d.on = false;
                known = true;
            }
        if (!known) return false;
    }
    return true;
}

void RunState::enter(RunState& s) {
    s.outer_ = innermost;
    innermost = &s;
}

void RunState::leave(RunState& s) {
    // A state that is not the innermost leaves the chain unchanged.
    if (innermost == &s) innermost = s.outer_;
}

}  // namespace rt
