// The runtime: nine work areas over the table engine, the console and the
// settings that the program changes. Phases take a Runtime& and read like
// their steps: select, use, walk, replace, close.
#pragma once
#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "runtime/console.hpp"
#include "runtime/run_state.hpp"
#include "runtime/table.hpp"

namespace rt {

class Runtime {
public:
    // A run starts with a fresh state (run_state.hpp), current until the
    // Runtime goes: the tables made meanwhile belong to it.
    explicit Runtime(Console& console, RunSettings settings = {});
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    Console& con;
    RunState& state() { return state_; }

    // Work areas 1 to 9; selecting one makes it the current area. Any other
    // number is a fault of the program and throws std::logic_error.
    static constexpr int area_count = 9;
    Table& area(int n);
    void select(int n);
    int selected() const { return selected_; }   // for tests of the hand-over between steps
    Table& current() { return area(selected_); }

    // Opens NAME (".dbf" added when missing) in the current area, closing what
    // it held. A missing file leaves the area without a table, silently.
    Table& use(std::string_view name);

    // Creates the empty structure table NAME and opens it in the current area.
    Table& create_structure_table(std::string_view name);
    // Creates NAME from the rows of the structure table in the current area
    // and opens it there (closing the structure table).
    Table& create_from_structure(std::string_view name);

    void close_all();
    // The clear-all step: every table closed, alternate output off and closed.
    void clear_all();

    // "name" -> "name.dbf" unless it has an extension.
    static std::string dbf_name(std::string_view name);

private:
    RunState state_;   // before the areas: their tables are of this run
    std::array<std::unique_ptr<Table>, area_count> areas_;
    int selected_ = 1;
};

}  // namespace rt
