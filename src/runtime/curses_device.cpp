// The console on a terminal: an ncurses screen of rows and columns counted
// from 0. The screen starts at its first use, so a run that never draws
// leaves the terminal alone, and it is ended with the device or at exit.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/console.hpp"
#include "runtime/interrupt.hpp"

#define NCURSES_NOMACROS
#include <curses.h>
#include <term.h>
#include <termios.h>

namespace rt {
namespace {

// The one screen of the process; ended at exit too, so that no path out of
// the program leaves the terminal without echo.
bool g_screen_active = false;

void end_screen() {
    if (g_screen_active) {
        endwin();
        g_screen_active = false;
        terminal_restored();
    }
}

// What endwin sends to leave the screen, for an interrupt, which may not
// call into the library: attributes off, the cursor to the last row, keypad
// off, the cursor shown, the terminal's own screen back.
std::string g_leave_bytes;
int add_leave_byte(int c) {
    g_leave_bytes += static_cast<char>(c);
    return c;
}
std::string leave_screen_bytes() {
    g_leave_bytes.clear();
    auto add = [](const char* cap) {
        if (cap && cap != reinterpret_cast<char*>(-1)) tputs(cap, 1, add_leave_byte);
    };
    add(tigetstr("sgr0"));
    const char* cup = tigetstr("cup");
    if (cup && cup != reinterpret_cast<char*>(-1)) add(tiparm(cup, LINES - 1, 0));
    add(tigetstr("rmkx"));
    add(tigetstr("cnorm"));
    add(tigetstr("rmcup"));
    return g_leave_bytes;
}

// An exception that nothing catches skips the exit handlers; the terminal
// is given back first, then the usual handler reports and aborts.
std::terminate_handler g_previous_terminate = nullptr;

[[noreturn]] void terminate_with_screen_ended() {
    end_screen();
    if (g_previous_terminate) g_previous_terminate();
    std::abort();
}

// Bytes that the terminal can show as one cell each; anything else (control
// bytes, bytes of a multi-byte character) is shown as '?' so that columns
// stay where the program put them.
chtype cell(unsigned char b) { return (b >= 0x20 && b < 0x7f) ? b : '?'; }

void put(WINDOW* w, std::string_view text) {
    for (char c : text) waddch(w, cell(static_cast<unsigned char>(c)));
}

constexpr const char* kChoices[] = {"Abort", "Ignore", "Callstack", "Debug", "Print"};
constexpr int kChoiceCount = 5;

// What the three choices that this program cannot serve say when chosen.
const char* nothing_to_show(int choice) {
    switch (choice) {
    case 2: return "There is no call stack to show.";
    case 3: return "There is no debugger in this program.";
    default: return "There is no printer to print to.";
    }
}

int choice_of_letter(int key) {
    switch (key) {
    case 'a': case 'A': return 0;
    case 'i': case 'I': return 1;
    case 'c': case 'C': return 2;
    case 'd': case 'D': return 3;
    case 'p': case 'P': return 4;
    default: return -1;
    }
}

// Cuts `text` into pieces of at most `width` bytes, at blanks where it can.
std::vector<std::string> wrap(const std::string& text, int width, int max_lines) {
    std::vector<std::string> out;
    std::size_t pos = 0;
    while (pos < text.size() && static_cast<int>(out.size()) < max_lines) {
        std::size_t len = std::min<std::size_t>(width, text.size() - pos);
        if (pos + len < text.size()) {
            std::size_t blank = text.rfind(' ', pos + len);
            if (blank != std::string::npos && blank > pos) len = blank - pos;
        }
        out.push_back(text.substr(pos, len));
        pos += len;
        while (pos < text.size() && text[pos] == ' ') ++pos;
    }
    if (out.empty()) out.emplace_back();
    return out;
}

class CursesDevice : public Device {
public:
    ~CursesDevice() override {
        if (screen_) {
            end_screen();
            delscreen(screen_);
        }
        // The screen is gone with the program; say why the run ended.
        if (aborted_) {
            std::string msg = "Run aborted: " + aborted_->what;
            if (!aborted_->file.empty()) msg += " (" + aborted_->file + ")";
            std::fprintf(stderr, "%s\n", msg.c_str());
        }
    }

    void clear() override {
        if (!start()) return fallback_->clear();
        werase(stdscr);
        wmove(stdscr, 0, 0);
        wrefresh(stdscr);
    }

    void write_at(int row, int col, std::string_view text) override {
        if (!start()) return fallback_->write_at(row, col, text);
        wmove(stdscr, row, col);
        put(stdscr, text);
        wrefresh(stdscr);
    }

    void clear_to_end(int row, int col) override {
        if (!start()) return fallback_->clear_to_end(row, col);
        wmove(stdscr, row, col);
        wclrtoeol(stdscr);
        wrefresh(stdscr);
    }

    void line(std::string_view text) override {
        if (!start()) return fallback_->line(text);
        int y = getcury(stdscr);
        // Scrolling only for line output: text placed at a row and column
        // must never move the screen.
        scrollok(stdscr, TRUE);
        if (y + 1 >= LINES) {
            wscrl(stdscr, 1);
            wmove(stdscr, LINES - 1, 0);
        } else {
            wmove(stdscr, y + 1, 0);
        }
        put(stdscr, text);
        scrollok(stdscr, FALSE);
        wrefresh(stdscr);
    }

    bool wait_key() override {
        if (!start()) return fallback_->wait_key();
        wrefresh(stdscr);
        return read_key(stdscr) != ERR;
    }

    int entry(int row, int col, char current) override {
        if (!start()) return fallback_->entry(row, col, current);
        show_field(row, col, current, A_REVERSE);
        int key = read_key(stdscr);
        int result;
        if (key == ERR) {
            result = end_of_input;
        } else if (key >= 0x20 && key <= 0xff && key != 0x7f) {
            result = key;
            if (key >= 0xc0) drain_continuation();
        } else {
            result = nothing_typed;   // Enter, Esc, arrows and other keys
        }
        show_field(row, col, result >= 0 ? static_cast<char>(result) : current, A_NORMAL);
        return result;
    }

    bool terminal() override { return start(); }

    void drop_typed_ahead() override {
        if (!start()) return fallback_->drop_typed_ahead();
        flushinp();
    }

    Choice alert(const Problem& p) override {
        if (!start()) return fallback_->alert(p);
        int cy = getcury(stdscr), cx = getcurx(stdscr);
        Choice c = run_alert(p);
        if (c == Choice::Abort) aborted_ = p;
        // Put back what the box covered.
        touchwin(stdscr);
        wmove(stdscr, cy, cx);
        wrefresh(stdscr);
        return c;
    }

private:
    // Starts the screen at first use; false when the terminal cannot be
    // driven (unknown TERM), in which case the plain stream serves.
    bool start() {
        if (screen_) return true;
        if (fallback_) return false;
        // The mode the terminal had: newterm starts changing it.
        termios mode{};
        const bool have_mode = tcgetattr(0, &mode) == 0;
        if (have_mode) restore_on_interrupt(mode);
        screen_ = newterm(nullptr, stdout, stdin);
        if (!screen_) {
            if (have_mode) tcsetattr(0, TCSANOW, &mode);
            terminal_restored();
            fallback_ = make_stream_device(stdin, stdout, stderr);
            return false;
        }
        set_term(screen_);
        g_screen_active = true;
        if (have_mode) restore_on_interrupt(mode, leave_screen_bytes());
        static bool hooked = false;
        if (!hooked) {
            std::atexit(end_screen);
            g_previous_terminate = std::set_terminate(terminate_with_screen_ended);
            hooked = true;
        }
        cbreak();
        noecho();
        keypad(stdscr, TRUE);
        set_escdelay(25);
        return true;
    }

    // One key; a resize is not a key. ERR means the terminal is gone (or
    // the read failed): it answers the wait instead of spinning on it.
    static int read_key(WINDOW* w) {
        for (;;) {
            int k = wgetch(w);
            if (k != KEY_RESIZE) return k;
        }
    }

    // The rest of a multi-byte character typed as the answer is not a key.
    static void drain_continuation() {
        nodelay(stdscr, TRUE);
        for (;;) {
            int k = wgetch(stdscr);
            if (k == ERR) break;
            if (k < 0x80 || k > 0xbf) {
                ungetch(k);
                break;
            }
        }
        nodelay(stdscr, FALSE);
    }

    void show_field(int row, int col, char value, attr_t attr) {
        wmove(stdscr, row, col);
        wattron(stdscr, attr);
        waddch(stdscr, cell(static_cast<unsigned char>(value)));
        wattroff(stdscr, attr);
        wmove(stdscr, row, col);
        wrefresh(stdscr);
    }

    Choice run_alert(const Problem& p) {
        // The choices row: " Abort  Ignore  Callstack  Debug  Print ".
        int choices_width = 0;
        for (const char* c : kChoices) choices_width += static_cast<int>(std::string_view(c).size()) + 2;
        int width = std::min(COLS, std::max(choices_width + 4, 58));
        int inner = std::max(1, width - 4);
        int max_text = std::max(1, LINES - 8);
        std::vector<std::string> text = wrap(p.what, inner, max_text);
        if (!p.file.empty()) {
            for (auto& l : wrap("File: " + p.file, inner, 2)) text.push_back(l);
        }
        int height = std::min(LINES, static_cast<int>(text.size()) + 5);
        int top = std::max(0, (LINES - height) / 2);
        int left = std::max(0, (COLS - width) / 2);
        WINDOW* w = newwin(height, width, top, left);
        if (!w) return alert_without_box();
        keypad(w, TRUE);

        int selected = 0;
        std::string note;
        Choice result = Choice::Abort;
        for (bool done = false; !done;) {
            werase(w);
            // Plain characters for the frame: they look the same on every
            // terminal and in a captured screen.
            wborder(w, '|', '|', '-', '-', '+', '+', '+', '+');
            mvwaddstr(w, 0, 2, " Error ");
            for (int i = 0; i < static_cast<int>(text.size()); ++i) {
                wmove(w, 1 + i, 2);
                put(w, text[i]);
            }
            int row = height - 3;
            wmove(w, row, std::max(1, (width - choices_width) / 2));
            for (int i = 0; i < kChoiceCount; ++i) {
                waddch(w, ' ');
                if (i == selected) wattron(w, A_REVERSE);
                waddstr(w, kChoices[i]);
                if (i == selected) wattroff(w, A_REVERSE);
                waddch(w, ' ');
            }
            if (!note.empty()) {
                wmove(w, row + 1, 2);
                put(w, note.substr(0, inner));
            }
            wrefresh(w);

            int key = read_key(w);
            int pick = -1;
            switch (key) {
            case ERR: return finish(w, Choice::Abort);
            case KEY_LEFT: case KEY_BTAB: selected = (selected + kChoiceCount - 1) % kChoiceCount; break;
            case KEY_RIGHT: case '\t': selected = (selected + 1) % kChoiceCount; break;
            case '\n': case '\r': case KEY_ENTER: pick = selected; break;
            default: pick = choice_of_letter(key); break;
            }
            if (pick < 0) continue;
            selected = pick;
            if (pick == 0) { result = Choice::Abort; done = true; }
            else if (pick == 1) { result = Choice::Ignore; done = true; }
            else note = std::string(nothing_to_show(pick)) + " Choose again.";
        }
        return finish(w, result);
    }

    static Choice finish(WINDOW* w, Choice c) {
        delwin(w);
        return c;
    }

    // A screen too small for the box: the first letter still decides.
    Choice alert_without_box() {
        for (;;) {
            int k = read_key(stdscr);
            if (k == ERR) return Choice::Abort;
            int pick = choice_of_letter(k);
            if (pick == 0) return Choice::Abort;
            if (pick == 1) return Choice::Ignore;
        }
    }

    SCREEN* screen_ = nullptr;
    std::unique_ptr<Device> fallback_;
    std::optional<Problem> aborted_;
};

}  // namespace

std::unique_ptr<Device> make_curses_device() { return std::make_unique<CursesDevice>(); }

}  // namespace rt
