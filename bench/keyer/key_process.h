// zandrel-cli key run as a child of a benchmark: its keyed text thrown away,
// stopped with Ctrl-C as a user would, and waited for.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

class TKeyProcess {
 public:
  // Starts cli with args (the first of them "key"); throws when it cannot start.
  TKeyProcess(const std::string& cli, std::vector<std::string> args) {
    args.insert(args.begin(), cli);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t quiet;  // the keyed text is not wanted here
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    const int spawned = posix_spawn(&FChild, cli.c_str(), &quiet, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&quiet);
    if (spawned != 0) throw std::runtime_error("cannot start " + cli);
  }
  ~TKeyProcess() { Stop(); }
  TKeyProcess(const TKeyProcess&) = delete;
  TKeyProcess& operator=(const TKeyProcess&) = delete;

  // Ctrl-C, then waits for the end.
  void Stop() {
    if (FChild <= 0) return;
    kill(FChild, SIGINT);
    int status = 0;
    waitpid(FChild, &status, 0);
    FChild = 0;
  }

 private:
  pid_t FChild = 0;
};
