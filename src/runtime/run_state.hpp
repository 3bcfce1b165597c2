// What the table engine carries from one step of a run to the next, besides
// the open tables: its speed devices' switches and the memory budget the
// indexes share. A Runtime owns one, made anew when the run starts; nothing
// of it lives anywhere else.
//
// A table reaches the state of the run it serves: the state of the newest
// Runtime alive when the table was made, or, with no Runtime (tests of the
// engine alone), the state of the process's tables on their own.
#pragma once
#include <algorithm>
#include <cstddef>
#include <string_view>

#include "runtime/table.hpp"

namespace rt {

// One switch per speed device; all on in a normal run. Every output byte is
// the same with any of them off (tests run the whole program both ways).
struct RunSettings {
    // A walk in index order that reads record after record reads the next
    // records ahead in file order (and copy_to writes them from there).
    bool read_ahead = true;
    // In a walk in the order of an index on one field, that field is read
    // from the index's key (the same bytes) while no store has changed it
    // since the build: a walk that reads only that field reads no record.
    bool fields_from_keys = true;
    // Memory the indexes of all tables may hold for their keys, in bytes:
    // an index is built in memory when it fits in what the indexes held now
    // leave; a larger one is sorted in runs on disk.
    std::size_t index_budget = std::size_t(40) << 20;

    // All devices off: the engine's plain ways only.
    static RunSettings plain();
    // The devices named in a comma-separated list (the names above) off;
    // false when a name is unknown.
    bool switch_off(std::string_view names);
};

struct RunState {
    explicit RunState(RunSettings s = {}) : settings(s) {}
    RunSettings settings;

    // What the indexes held in memory take now, of settings.index_budget.
    std::size_t index_held = 0;
    std::size_t index_budget_left() const {
        return settings.index_budget - std::min(settings.index_budget, index_held);
    }

    // The state tables made now belong to.
    static RunState& current();

    // A Runtime's state is current from its start to its end.
    static void enter(RunState& s);
    static void leave(RunState& s);

private:
    RunState* outer_ = nullptr;   // the state current before this one
};

}  // namespace rt
