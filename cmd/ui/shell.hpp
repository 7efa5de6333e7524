#pragma once
// The desktop shell around the bridge: start-up and the one-copy rule, the window
// with its embedded web view (or a browser in app mode), the tray icon, and the one
// quit sequence that every way out goes through.

#include <atomic>
#include <functional>
#include <string>

#include "internal/base/error.hpp"
#include "internal/ipc/client.hpp"

namespace ui {

struct RunOptions {
  // No window and no tray: serve the bridge, print its base URL on standard output, and
  // wait for the quit sequence (SIGINT or SIGTERM).
  bool headless = false;
};

// ---- start-up ----
// The start-up sequence. Returns only on the second-instance path (no error) or when
// start-up fails; otherwise the quit sequence ends the process.
base::Result<void> run(const RunOptions& opts);
// True when another copy of the program runs in this logon session.
bool alreadyRunning();
// Asks the running copy to show its window: GET /api/show on the bridge's port range.
void pokeExisting();
// Opens the service's pipe (5 s) and wraps it in a pipe client.
base::Result<ipc::Client> dialService();
// Drops the VPN through the service; set by run, read by the quit sequence.
extern std::function<void()> quitDisconnect;

// ---- window ----
// On Linux: a graphical display is named in the environment.
bool windowsBuildOK();
// On Linux: GTK starts on that display, so the embedded web view can be made.
bool webview2Available();
// Makes the window on the calling thread and runs its loop; returns true when the loop
// has ended, false when the window could not be made.
bool openWindow(const std::string& baseURL);
// Starts the first browser found with --app=<url>; true when one started.
bool openEdgeApp(const std::string& baseURL);
// Shows the window and brings it to the front, from any thread.
void showUIWindow();
// Ends the window's loop, from any thread.
void quitUIWindow();
// Hands a link to the user's default browser.
void openExternal(const std::string& url);
// Keeps the GTK loop turning for the tray, if GTK is up, and never returns: only the
// quit sequence ends the process.
[[noreturn]] void waitForQuit();

// ---- tray ----
// Puts the tray icon into the window's loop (which must be running or about to run on
// the GTK thread); says once on standard error when the session has no notification
// area to show it.
void runTray();
// Removes the icon; returns at once.
void trayQuit();

// ---- quit ----
// Starts the quit sequence the first time; every later call does nothing.
void requestQuit();
// Drops the VPN, waiting at most 1.2 s.
void disconnectVPNQuick();
// Ends the browser that openEdgeApp started, with everything it started.
void closeEdgeTree();
void killTree(int pid);
// Ends the web view's helper processes of this program (and no one else's).
void killOwnWebViews();

}  // namespace ui
