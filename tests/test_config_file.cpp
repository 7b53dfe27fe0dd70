// Files on disk under stress: a second game, a full file system and signals never leave quarrix.cfg cut or mixed; a signal ends the program only on the game's thread.
#include "main/main_local.h"
#include "system/system_local.h"
#include "draw/draw_local.h"
#include "game/game_local.h"
#include "support.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// The player's file: a comment, CRLF ends, a line the game cannot read.
const std::string before = "; my settings\r\nwidth = 640\r\njusttext\r\ngamma = 100\r\nsound = 0\r\n";

// The file as it must look with gamma g.
std::string version(int g)
{
    std::string text = before;
    text.replace(text.find("gamma = 100"), 11, "gamma = " + std::to_string(g));
    return text;
}

// Whether text is the old file or a whole new version of it; g is its gamma.
bool whole_version(const std::string &text, int *g = nullptr)
{
    size_t at = text.find("gamma = ");
    if (at == std::string::npos)
        return false;
    int value = atoi(text.c_str() + at + 8);
    if (g)
        *g = value;
    return text == version(value);
}

std::string config_text()
{
    std::string text;
    FILE *f = fopen("quarrix.cfg", "rb");
    char buffer[512];
    size_t n;
    while (f && (n = fread(buffer, 1, sizeof buffer, f)) > 0)
        text.append(buffer, n);
    if (f)
        fclose(f);
    return text;
}

// Names in the working directory other than quarrix.cfg: temporary files left behind.
std::string leftovers()
{
    std::string names;
    DIR *d = opendir(".");
    while (dirent *e = d ? readdir(d) : nullptr) {
        std::string n = e->d_name;
        if (n != "." && n != ".." && n != "quarrix.cfg" && n.rfind("filler", 0) != 0)
            names += n + " ";
    }
    if (d)
        closedir(d);
    return names;
}

// Sets gamma and saves it, as a released gamma key does; 0 on success.
int save(int g)
{
    change_setting(SETTING_GAMMA, g);
    char why[256];
    return save_setting(SETTING_GAMMA, why, sizeof why);
}

// Runs body in a child process and returns what it wrote to out (its
// verdict), with its exit status in status.
std::string in_child(int (*body)(FILE *out), int *status)
{
    int fds[2];
    if (pipe(fds) != 0)
        return "no pipe";
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        FILE *out = fdopen(fds[1], "w");
        int code = body(out);
        fclose(out);
        _exit(code);
    }
    close(fds[1]);
    std::string said;
    char buffer[256];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0)
        said.append(buffer, n);
    close(fds[0]);
    waitpid(pid, status, 0);
    return said;
}

// Two games save gamma over and over while the file is read: every read is one whole version.
void second_game_writing()
{
    pid_t writers[2];
    for (int w = 0; w < 2; w++) {
        writers[w] = fork();
        if (writers[w] == 0) {
            int failures = 0;
            for (int i = 0; i < 200; i++)
                failures += save(100 + w * 200 + i) != 0;
            _exit(failures);
        }
    }
    int reads = 0, bad = 0, failures = 0;
    std::string seen;
    for (int running = 2; running > 0;) {
        std::string text = config_text();
        reads++;
        if (!whole_version(text) && bad++ == 0)
            seen = text;
        for (pid_t &w : writers) {
            int status;
            if (w > 0 && waitpid(w, &status, WNOHANG) == w) {
                failures += WIFEXITED(status) ? WEXITSTATUS(status) : 1;
                w = 0;
                running--;
            }
        }
    }
    EXPECT_EQ(bad, 0) << "of " << reads << " reads; first:\n" << seen;
    EXPECT_EQ(failures, 0) << "saves failed";
    int g = 0;
    EXPECT_TRUE(whole_version(config_text(), &g));
    EXPECT_TRUE(g == 299 || g == 499) << "last value " << g;
}

/*
 * A full file system: the working directory becomes a small tmpfs filled to
 * the last byte where the machine lets a test mount one in a mount namespace
 * of its own; elsewhere a file-size limit below the size of any file written
 * makes every write fail the same way.  Checked in the child, which alone
 * sees the tmpfs: a failed save or screenshot leaves quarrix.cfg as it was
 * and no file behind, says why, and takes no time to give up.
 */
int fill_up(FILE *out)
{
    std::string dir = getcwd(nullptr, 0);
    if (unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
        mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=64k") == 0 && chdir("/") == 0 && chdir(dir.c_str()) == 0) {
        FILE *f = fopen("quarrix.cfg", "wb");
        fwrite(before.data(), 1, before.size(), f);
        fclose(f);
        FILE *filler = fopen("filler", "wb");
        static char block[1024];
        while (fwrite(block, 1, sizeof block, filler) == sizeof block && fflush(filler) == 0) {
        }
        for (int i = 0; i < 64; i++) {
            FILE *more = fopen(("filler" + std::to_string(i)).c_str(), "wb");
            if (!more || fputc('x', more) == EOF || fclose(more) != 0)
                break;
        }
        fclose(filler);
        fprintf(out, "tmpfs ");
    } else {
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit = {before.size() / 2, before.size() / 2};
        setrlimit(RLIMIT_FSIZE, &limit);
        fprintf(out, "file-size limit ");
    }
    return 0;
}

int full_file_system_save(FILE *out)
{
    fill_up(out);
    char why[256] = "";
    change_setting(SETTING_GAMMA, 150);
    auto start = std::chrono::steady_clock::now();
    int result = save_setting(SETTING_GAMMA, why, sizeof why);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::string text = config_text();
    fprintf(out, "result %d, %s, %s, left: [%s], %s", result, why, text == before ? "old file" : text.c_str(),
            leftovers().c_str(), seconds < 1 ? "quick" : "slow");
    return 0;
}

int full_file_system_screenshot(FILE *out)
{
    back_buffer = create_bitmap(64, 48);
    clear_to_color(back_buffer, makecol(255, 0, 0));
    shot_number = 0;
    for (view &v : views)
        for (char *&m : v.messages)
            m = nullptr;
    fill_up(out);
    auto start = std::chrono::steady_clock::now();
    key[KEY_F12] = 1;
    handle_control_keys();
    key[KEY_F12] = 0;
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    fprintf(out, "%s, %s, %s, left: [%s], %s", views[0].messages[0] ? views[0].messages[0] : "no message",
            views[1].messages[1] ? views[1].messages[1] : "no reason", shot_number == 0 ? "same number" : "next number",
            leftovers().c_str(), seconds < 1 ? "quick" : "slow");
    return 0;
}

void full_file_system()
{
    int status;
    std::string said = in_child(full_file_system_save, &status);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(said == "tmpfs result 1, No space left on device, old file, left: [], quick" ||
                said == "file-size limit result 1, File too large, old file, left: [], quick")
        << said;

    said = in_child(full_file_system_screenshot, &status);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(said == "tmpfs Screenshot shot0000.pcx not saved:,   No space left on device, same number, left: [], quick" ||
                said == "file-size limit Screenshot shot0000.pcx not saved:,   File too large, same number, left: [], quick")
        << said;
}

// A game saving gamma over and over is stopped: with the game's handler by
// SIGTERM, SIGINT or SIGHUP (it notes the signal, finishes the write and
// leaves), without one by SIGKILL.  The file is whole either way.
int save_until_stopped(FILE *out)
{
    install_stop_handlers();
    fputs("saving", out);
    fflush(out);
    for (int i = 0; stop_request() == 0; i++)
        save(100 + i % 500);
    return 128 + stop_request();
}

void signals_during_writes()
{
    for (int signal_number : {SIGTERM, SIGINT, SIGHUP, SIGKILL}) {
        for (int run = 0; run < 5; run++) {
            int fds[2];
            ASSERT_EQ(pipe(fds), 0);
            pid_t pid = fork();
            if (pid == 0) {
                close(fds[0]);
                FILE *out = fdopen(fds[1], "w");
                _exit(save_until_stopped(out));
            }
            close(fds[1]);
            char word[8];
            ASSERT_EQ(read(fds[0], word, 6), 6);
            close(fds[0]);
            // Somewhere within the next few writes.
            usleep(rand() % 20000);
            kill(pid, signal_number);
            int status;
            waitpid(pid, &status, 0);
            std::string text = config_text();
            EXPECT_TRUE(whole_version(text)) << "signal " << signal_number << ":\n" << text;
            if (signal_number == SIGKILL) {
                EXPECT_TRUE(WIFSIGNALED(status));
                // A kill may leave a temporary file, which nothing reads.
                EXPECT_EQ(system("rm -f .quarrix-write.*"), 0);
            } else {
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + signal_number)
                    << "signal " << signal_number << " status " << status;
            }
        }
    }
}

class FilesUnderStress : public TempDirTest {
};

TEST_F(FilesUnderStress, QuarrixCfgIsAlwaysTheOldOrTheNewWholeFile)
{
    srand(16);
    const struct {
        const char *what;
        void (*run)();
    } cases[] = {
        {"a second game writing at the same time", second_game_writing},
        {"a full file system", full_file_system},
        {"signals during writes", signals_during_writes},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        write_file("quarrix.cfg", before);
        load_config();
        c.run();
        EXPECT_TRUE(whole_version(read_file("quarrix.cfg")));
        EXPECT_EQ(leftovers(), "");
    }
}

} // namespace

// The library calls some hooks on its own threads (the GUI's double-click timer asks for the
// mouse buttons); a stop noted by then ends the program only on the game's thread, never under
// a dialog that thread is still running.
TEST(StopRequests, OnlyTheGameThreadLeaves)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        install_stop_handlers();
        raise(SIGTERM);
        bool other_thread_is_game = true;
        std::thread library_thread([&] {
            other_thread_is_game = on_game_thread();
            end_if_stopped();
        });
        library_thread.join();
        if (!other_thread_is_game && on_game_thread() && write(fds[1], "left", 4) != 4)
            _exit(3);
        end_if_stopped();
        _exit(4);
    }
    close(fds[1]);
    char word[8] = {};
    ssize_t n = read(fds[0], word, 4);
    close(fds[0]);
    int status;
    waitpid(pid, &status, 0);
    EXPECT_EQ(n, 4) << "the library's thread ended the program, or took itself for the game's";
    EXPECT_STREQ(word, "left");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGTERM) << "status " << status;
}
