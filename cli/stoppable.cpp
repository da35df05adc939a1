#include "cli/stoppable.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#include <signal.h>
#endif

#include <atomic>
#include <thread>

namespace zandrel::cli {

namespace {

#ifdef _WIN32
std::stop_source* consoleStop = nullptr;
std::atomic<int> consoleSignal{0};  // set on the console's handler thread

BOOL WINAPI OnConsoleCtrl(DWORD type) {
  if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT && type != CTRL_CLOSE_EVENT) return FALSE;
  consoleSignal = 2;  // SIGINT
  if (consoleStop != nullptr) consoleStop->request_stop();
  return TRUE;  // the playback stops and the command returns by itself
}

// Turns Ctrl-C into a stop request while it lives.
class TInterruptWatch {
 public:
  explicit TInterruptWatch(std::stop_source& stop) {
    consoleStop = &stop;
    SetConsoleCtrlHandler(&OnConsoleCtrl, TRUE);
  }
  ~TInterruptWatch() {
    SetConsoleCtrlHandler(&OnConsoleCtrl, FALSE);
    consoleStop = nullptr;
  }
  int Signal() const { return consoleSignal.load(); }
};
#else
// Turns SIGINT and SIGTERM into a stop request while it lives: the signals are
// blocked and a thread of its own waits for them, so that the stop is requested
// by an ordinary thread rather than inside a signal handler.
class TInterruptWatch {
 public:
  explicit TInterruptWatch(std::stop_source& stop) {
    sigemptyset(&FSignals);
    sigaddset(&FSignals, SIGINT);
    sigaddset(&FSignals, SIGTERM);
    sigaddset(&FSignals, SIGUSR1);  // ends the watch
    pthread_sigmask(SIG_BLOCK, &FSignals, &FOldMask);
    FThread = std::thread([this, &stop] {
      int sig = 0;
      while (sigwait(&FSignals, &sig) == 0) {
        if (sig == SIGUSR1) return;
        FSignal = sig;
        stop.request_stop();
      }
    });
  }
  ~TInterruptWatch() {
    pthread_kill(FThread.native_handle(), SIGUSR1);
    FThread.join();
    pthread_sigmask(SIG_SETMASK, &FOldMask, nullptr);
  }
  TInterruptWatch(const TInterruptWatch&) = delete;
  TInterruptWatch& operator=(const TInterruptWatch&) = delete;
  int Signal() const { return FSignal; }

 private:
  sigset_t FSignals;
  sigset_t FOldMask;
  std::thread FThread;
  int FSignal = 0;  // written before the thread ends, read after it is joined
};
#endif

}  // namespace

int RunStoppable(const std::function<void(std::stop_token)>& work) {
  std::stop_source stop;
  TInterruptWatch watch(stop);
  work(stop.get_token());
  return watch.Signal();
}

}  // namespace zandrel::cli
