// core_edits -- the edits of e2e_designer.sh made through the data core's
// commands alone, saved where the script compares them with the real
// editor's saves. Usage: core_edits SCENARIO DIR; writes DIR/SCENARIO-N.csv.
#include <cstdio>
#include <string>

#include "board.hpp"
#include "commands.hpp"
#include "history.hpp"
#include "level.hpp"
#include "lookup.hpp"

using namespace tw;

namespace {

std::string dir, scenario;
int saves = 0;

void save_next() {
    const std::string name = dir + "/" + scenario + "-" + std::to_string(++saves) + ".csv";
    if (!save(name.c_str())) std::exit(1);
}

void undo(int n) {
    for (int i = 0; i < n; i++)
        if (!history_undo()) std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: core_edits SCENARIO DIR\n", stderr);
        return 2;
    }
    scenario = argv[1];
    dir = argv[2];
    init_empty_board();
    if (scenario == "move") {
        // p 3 Space 1 Space, 1, Up Up Right Right Down Left, o, t 5 Space, s;
        // three undos, s.
        command_add(EVENT, 'e');
        cell* c = start->next_1;
        command_move(c, 100, -100, false);
        command_move(c, 100, -200, true);
        command_move(c, 200, -200, true);
        command_move(c, 300, -200, true);
        command_move(c, 300, -100, true);
        command_move(c, 200, -100, true);
        command_toggle_star(c);
        command_set_type(c, BOWSER);
        save_next();
        undo(3);
        save_next();
    } else if (scenario == "links") {
        // p 1 Space 1 Space, p 2 Space 2 Space, i 4 Space 1 Space,
        // u Space 2 Space, g 2 Space, o, f 1 Space, t 9 Space, g 9 Space, s;
        // five undos, s.
        command_add(BLUE, 'e');
        command_add(RED, 'n');
        command_insert(start, 1, VS);
        command_unlink(start, start->next_2);
        cell* line2 = save_order()[1];
        command_toggle_star(line2);
        command_set_type(next_of_type(line2, BLUE), BANK);
        save_next();
        undo(5);
        save_next();
    } else {
        std::fprintf(stderr, "core_edits: no scenario %s\n", scenario.c_str());
        return 2;
    }
    clear_history();
    release_all_cells();
    return 0;
}
