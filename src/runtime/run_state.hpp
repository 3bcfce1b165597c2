// What the table engine carries from one step of a run to the next, besides
// the open tables: its speed devices' switches, the memory budget the
// indexes share, and the caches that outlive a table (the keys of the last
// copy in index order, the phases' own kept state such as the line table's
// tags). A Runtime owns one, made anew when the run starts; nothing of it
// lives anywhere else.
//
// A table reaches the state of the run it serves: the state of the newest
// Runtime alive when the table was made, or, with no Runtime (tests of the
// engine alone), the state of the process's tables on their own.
#pragma once
#include <sys/types.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/table.hpp"

namespace rt {

// One switch per speed device; all on in a normal run. Every output byte is
// the same with any of them off (tests run the whole program both ways).
struct RunSettings {
    // Records outside the window are read where a map of the table file
    // holds them (a walk a window's worth at once, a jump one record),
    // instead of with pread into the window.
    bool map_reads = true;
    // A walk in index order that reads record after record reads the next
    // records ahead in file order (and copy_to writes them from there).
    bool read_ahead = true;
    // copy_to in the order of an index on a field hands its keys on to the
    // index on that field of the copy, which then needs no read or sort.
    bool ordered_copy = true;
    // The load keeps the line table's tags in memory for the passes.
    bool line_tags = true;
    // A seek of a value that begins with the one sought last starts from
    // the place that one found, in steps that double.
    bool seek_from_last = true;
    // An index held in memory that is sought often keeps the first sixteen
    // bytes of each key as numbers (at most an eighth of the index budget).
    bool key_heads = true;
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

// What a phase keeps for later phases of the run (line_table.cpp's tags).
struct KeptState {
    virtual ~KeptState() = default;
};

struct RunState {
    explicit RunState(RunSettings s = {}) : settings(s) {}
    RunSettings settings;

    // What the indexes held in memory take now, of settings.index_budget.
    std::size_t index_held = 0;
    std::size_t index_budget_left() const {
        return settings.index_budget - std::min(settings.index_budget, index_held);
    }

    // The files stamped (Table::stamp), each with the number of the last
    // write that a table made to it since: a stamp holds while that number
    // is the one it took. Only a few files are ever stamped; the oldest
    // entry goes first, and its stamps with it.
    struct Watched {
        dev_t dev;
        ino_t ino;
        std::uint64_t writes;
    };
    static constexpr std::size_t kMaxWatched = 8;
    std::vector<Watched> watched;
    std::uint64_t write_number = 0;
    Watched* watch_of(dev_t dev, ino_t ino);
    void note_write(dev_t dev, ino_t ino);
    void note_write(const std::string& path);

    // The last copy made in the order of an index on a field (copy_to): the
    // copy's keys in its record order, which is their order (each key held
    // once when `at` is not empty, `at` giving each record's key). An index
    // on that field of the copy, built before anything changed it, takes
    // them instead of reading the copy again and sorting what is in order.
    struct OrderedCopy {
        bool valid = false;
        std::string path;
        TableStamp stamp;   // the copy as written
        std::size_t offset = 0, width = 0;
        std::vector<char> keys;
        std::vector<std::uint32_t> at;
    } ordered_copy;
    void forget_ordered_copy() { ordered_copy = OrderedCopy{}; }

    // The line table's tags, kept by the load for the passes.
    std::unique_ptr<KeptState> line_tags;

    // Bytes the tables have read through maps, which the kernel's read
    // counters do not see (the benchmarks report them).
    std::uint64_t map_read_bytes = 0;

    // The state tables made now belong to.
    static RunState& current();

    // A Runtime's state is current from its start to its end.
    static void enter(RunState& s);
    static void leave(RunState& s);

private:
    RunState* outer_ = nullptr;   // the state current before this one
};

}  // namespace rt
