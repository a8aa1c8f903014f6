/*
 * RunProcess starts argv with posix_spawnp, with stdin on /dev/null and stdout and stderr on two
 * pipes. It then polls both pipes until each reaches end of file or the deadline passes, kills the
 * child on timeout, and reaps it for its exit status. Pipe closes whatever ends are still open
 * when it goes out of scope.
 */
#include "support/Process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace tidefin::test {

namespace {

#ifndef TIDEFIN_FFMPEG_TOOL
#define TIDEFIN_FFMPEG_TOOL "ffmpeg"
#endif
#ifndef TIDEFIN_FFPROBE_TOOL
#define TIDEFIN_FFPROBE_TOOL "ffprobe"
#endif

class Pipe {
 public:
  // O_CLOEXEC means a spawned child keeps only the ends that are dup2'd onto its stdout or stderr.
  // On failure both ends are −1, so Valid is false.
  Pipe() {
    if (pipe2(fds_, O_CLOEXEC) != 0) fds_[0] = fds_[1] = -1;
  }
  ~Pipe() {
    CloseRead();
    CloseWrite();
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  bool Valid() const { return fds_[0] >= 0; }
  int Read() const { return fds_[0]; }
  int Write() const { return fds_[1]; }
  void CloseRead() {
    if (fds_[0] >= 0) close(fds_[0]);
    fds_[0] = -1;
  }
  void CloseWrite() {
    if (fds_[1] >= 0) close(fds_[1]);
    fds_[1] = -1;
  }

 private:
  int fds_[2];
};

}  // namespace

std::string CommandText(const std::vector<std::string>& argv) {
  std::string text;
  for (const auto& a : argv) {
    if (!text.empty()) text += ' ';
    // Example: {"ffmpeg", "-i", "my clip.mp4", ""} gives ffmpeg -i 'my clip.mp4' ''. A quote
    // inside an argument is copied unescaped.
    const bool quote = a.empty() || a.find_first_of(" \t'\"") != std::string::npos;
    text += quote ? "'" + a + "'" : a;
  }
  return text;
}

const std::string& FfmpegTool() {
  static const std::string tool = TIDEFIN_FFMPEG_TOOL;
  return tool;
}

const std::string& FfprobeTool() {
  static const std::string tool = TIDEFIN_FFPROBE_TOOL;
  return tool;
}

ProcessResult RunProcess(const std::vector<std::string>& argv, std::chrono::seconds timeout,
                         const std::filesystem::path& cwd) {
  ProcessResult result;
  if (argv.empty()) {
    result.err = "no program given";
    return result;
  }
  Pipe out, err;
  if (!out.Valid() || !err.Valid()) {
    result.err = std::string("pipe: ") + std::strerror(errno);
    return result;
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard input reads /dev/null, so a child that reads it gets end of file at once.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out.Write(), 1);
  posix_spawn_file_actions_adddup2(&actions, err.Write(), 2);
  // addchdir_np is a glibc extension; the child changes directory before the program starts.
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());

  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's copies of the write ends must close, or the read ends never report end of file
  // and the loop runs until the deadline. They close whether or not the spawn succeeded.
  out.CloseWrite();
  err.CloseWrite();
  if (rc != 0) {
    result.err = "cannot start " + argv[0] + ": " + std::strerror(rc);
    return result;
  }

  const auto deadline = std::chrono::steady_clock::now() + timeout;
  pollfd fds[2] = {{out.Read(), POLLIN, 0}, {err.Read(), POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_fds = 2;
  char buffer[65536];
  while (open_fds > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // The time left is recomputed on each round. Once it is spent the child is killed and the loop
    // stops, and any output still unread is dropped.
    if (left.count() <= 0) {
      result.timed_out = true;
      kill(pid, SIGKILL);
      break;
    }
    const int n = poll(fds, 2, static_cast<int>(left.count()));
    if (n < 0) {
      if (errno == EINTR) continue;
      kill(pid, SIGKILL);
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // POLLHUP and POLLERR are read as well. read then returns 0 or an error, which retires that
      // pipe, because poll skips a negative fd. EINTR leaves the pipe open for the next round.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        fds[i].fd = -1;
        --open_fds;
      }
    }
  }

  int status = 0;
  // Reaps the child and retries while a signal interrupts waitpid.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child ended by a signal, including the kill above, leaves exit_code at −1.
  if (!result.timed_out && WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  if (result.timed_out) result.err += "\n[killed after " + std::to_string(timeout.count()) + " s]";
  return result;
}

}  // namespace tidefin::test
