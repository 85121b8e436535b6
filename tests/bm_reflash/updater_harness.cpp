#include "updater_harness.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A hung updater fails its test instead of stalling the suite.
constexpr int WATCHDOG_MS = 60000;

// Empty pieces are dropped, so "a||b" gives two words and an empty list gives none, in which case
// the program is started directly.
std::vector<std::string> split_list(const std::string& list)
{
    std::vector<std::string> items;
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find('|', start);
        if (end == std::string::npos)
            end = list.size();
        if (end > start)
            items.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    return items;
}

}  // namespace

updater_run_t run_updater(const std::vector<std::string>& args)
{
    // Under a cross build the program runs through the same emulator as the tests.
    std::vector<std::string> command = split_list(BM_REFLASH_LAUNCHER);
    command.push_back(BM_REFLASH_PROGRAM);
    command.insert(command.end(), args.begin(), args.end());
    // These pointers lead into the strings of command, which must not change from here until the
    // exec. The null entry ends the list for execvp.
    std::vector<char*> argv;
    for (std::string& word : command)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    int out_pipe[2], err_pipe[2];
    // Close-on-exec keeps the pipe descriptors out of the updater; the copies made by dup2 do not
    // inherit the flag and stay open.
    if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0)
        return {-1, "", "pipe failed"};
    pid_t child = fork();
    if (child == 0) {
        dup2(out_pipe[1], STDOUT_FILENO);
        dup2(err_pipe[1], STDERR_FILENO);
        execvp(argv[0], argv.data());
        // Leaves without running the exit handlers or flushing the buffers copied from the test
        // process.
        _exit(127);
    }
    // While the parent holds a write end, its reads never see the end of the output.
    close(out_pipe[1]);
    close(err_pipe[1]);
    updater_run_t run{-1, "", ""};
    // Both pipes are drained together, since a child blocked on a full one would never finish the
    // other.
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&run.out, &run.err};
    int open_pipes = 2;
    while (open_pipes > 0) {
        // The limit is on silence, as each poll starts it anew.
        int ready = poll(fds, 2, WATCHDOG_MS);
        if (ready == 0) {
            kill(child, SIGKILL);
            run.err += "[killed by the test's watchdog]";
            break;
        }
        if (ready < 0 && errno == EINTR)
            continue;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !fds[i].revents)
                continue;
            char buffer[4096];
            ssize_t count = read(fds[i].fd, buffer, sizeof buffer);
            if (count > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(count));
            } else if (count == 0 || errno != EINTR) {
                close(fds[i].fd);
                // poll skips negative descriptors.
                fds[i].fd = -1;
                --open_pipes;
            }
        }
    }
    for (pollfd& p : fds)
        if (p.fd >= 0)
            close(p.fd);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // A run ended by the watchdog gives 128 + 9 = 137.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

std::vector<uint8_t> read_bytes(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::vector<uint8_t> builtin_firmware()
{
    return read_bytes(BM_BUILTIN_FIRMWARE_BIN);
}

std::vector<uint8_t> builtin_bootloader()
{
    return read_bytes(BM_BUILTIN_BOOTLOADER_BIN);
}

bm_image_header_t header_of(const std::vector<uint8_t>& image)
{
    return bm_image_header_decode(image.data(), image.size()).value();
}

::testing::AssertionResult contains(const std::string& out, const std::string& text)
{
    if (out.find(text) != std::string::npos)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "\"" << text << "\" not found in:\n" << out;
}

std::vector<bm_sim_request_t> requests_of(const bm_sim& board, uint16_t command, uint32_t step)
{
    // A step of 0 matches every step, which suits commands that have none.
    std::vector<bm_sim_request_t> found;
    for (const bm_sim_request_t& r : board.requests())
        if (r.command == command && (step == 0 || r.step == step))
            found.push_back(r);
    return found;
}

void board_test::TearDown()
{
    // The board is null in a test that never called flash; after flash this is a second stop.
    if (board)
        board->stop();
    if (!scratch_.empty())
        std::filesystem::remove_all(scratch_);
}

updater_run_t board_test::flash(std::vector<std::string> args)
{
    board = std::make_unique<bm_sim>(knobs);
    args.insert(args.begin(), {"-P", board->port()});
    updater_run_t run = run_updater(args);
    board->stop();
    return run;
}

std::string board_test::scratch_path(const std::string& name)
{
    if (scratch_.empty()) {
        std::string pattern = (std::filesystem::temp_directory_path() / "bm_reflash_test.XXXXXX").string();
        // mkdtemp writes the final name into pattern itself.
        if (mkdtemp(pattern.data()))
            scratch_ = pattern;
    }
    return scratch_ + "/" + name;
}

std::string board_test::write_image(const std::string& name, const std::vector<uint8_t>& image)
{
    std::string path = scratch_path(name);
    // The temporary stream closes at the end of this statement, so the file is complete before its
    // path is returned.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(image.data()),
                                                static_cast<std::streamsize>(image.size()));
    return path;
}
