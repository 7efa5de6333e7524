#pragma once
// What a desktop program needs of the session it runs in: the one-copy-per-session
// marker, the stop signals of a console run, and handing a link to the browser.

#include <string>
#include <string_view>

namespace platform {

// The single-instance marker of a logon session (Linux: an flock on
// $XDG_RUNTIME_DIR/<name>.lock, or /tmp/<name>-<uid>.lock without a runtime folder).
// Held until the object is destroyed, which a program does at exit.
class InstanceLock {
 public:
  explicit InstanceLock(std::string_view name);
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;
  ~InstanceLock();

  // True exactly when another process holds the marker. A marker that cannot be made
  // at all counts as not held, so the program runs as the first copy.
  bool heldElsewhere() const { return held_elsewhere_; }

 private:
  int fd_ = -1;
  bool held_elsewhere_ = false;
};

// Turns SIGINT and SIGTERM into something to wait for. A handler, not a blocked mask:
// libraries may start threads before main, and any thread that leaves a signal
// unblocked would take it with the default action (the end of the process). One per
// process, made once.
class StopSignals {
 public:
  StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;
  // Blocks until one of the signals arrives.
  void Wait();

 private:
  int read_fd_ = -1;
};

// True when the session names a graphical display (X11 or Wayland) to draw on.
bool DisplayPresent();

// Hands `url` to the desktop's default browser (xdg-open), without a shell and without
// waiting for it. Best effort.
void OpenExternalURL(const std::string& url);

}  // namespace platform
