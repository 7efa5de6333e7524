// The tray icon on Linux: an Ayatana AppIndicator (StatusNotifierItem) with a GTK
// menu. It lives in the GTK loop beside the window, since GTK has only one thread; the
// menu's clicks arrive there as signals.

#include <atomic>
#include <iostream>
#include <string>

#include "cmd/ui/program_icon.hpp"
#include "cmd/ui/shell.hpp"
#include "internal/platform/files.hpp"

// Last: Xlib's macros (Bool, Status, None) would clash with the headers above.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

namespace ui {
namespace {

constexpr const char* kTooltip = "RAVIKNET VPN";
constexpr std::string_view kNoTrayNote =
    "ui: значок в области уведомлений не показан: в этом сеансе нет области уведомлений; "
    "окно программы остаётся доступным\n";

AppIndicator* trayIcon = nullptr;  // GTK thread only
// Set by "Выход": no click is handled after it.
std::atomic<bool> trayClosed{false};

// The indicator takes its image as a file: the largest built-in image is written to the
// user's private runtime folder (or cache folder).
std::string iconFile() {
  const auto images = programIcons();
  if (images.empty()) return {};
  const char* runtime = g_get_user_runtime_dir();
  std::string dir = std::string(runtime != nullptr ? runtime : g_get_user_cache_dir()) +
                    "/ravik-vpn-ui";
  std::string path = dir + "/ravik-vpn.png";
  if (!platform::MakeDirs(dir, 0700) || !platform::WriteFileAtomic(path, images.front().png, 0600)) {
    return {};
  }
  return path;
}

// What could show the icon: a StatusNotifier host on the session bus (now, or later if
// the bus is there), or an X11 system tray, which the indicator falls back to.
struct TrayHosts {
  bool bus = false;
  bool watcher = false;
  bool xembed = false;
};

TrayHosts trayHosts() {
  TrayHosts hosts;
  if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
    hosts.bus = true;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", "org.kde.StatusNotifierWatcher"),
        G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
    g_object_unref(bus);
    if (reply != nullptr) {
      gboolean owned = FALSE;
      g_variant_get(reply, "(b)", &owned);
      g_variant_unref(reply);
      hosts.watcher = owned != FALSE;
    }
  }
  GdkDisplay* display = gdk_display_get_default();
  if (display != nullptr && GDK_IS_X11_DISPLAY(display)) {
    Display* x = gdk_x11_display_get_xdisplay(display);
    std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(x));
    hosts.xembed = XGetSelectionOwner(x, XInternAtom(x, name.c_str(), False)) != None;
  }
  return hosts;
}

void noteNoTray() {
  static std::atomic<bool> said{false};
  if (!said.exchange(true)) std::cerr << kNoTrayNote << std::flush;
}

GtkWidget* menuItem(const char* title, const char* tooltip, void (*onClick)()) {
  GtkWidget* item = gtk_menu_item_new_with_label(title);
  gtk_widget_set_tooltip_text(item, tooltip);
  g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer click) {
                     if (!trayClosed.load()) reinterpret_cast<void (*)()>(click)();
                   }),
                   reinterpret_cast<gpointer>(onClick));
  return item;
}

void onTrayReady() {
  const TrayHosts hosts = trayHosts();
  if (!hosts.watcher && !hosts.xembed) noteNoTray();
  // Without a session bus nothing could ever show it, and the indicator would only
  // complain.
  if (!hosts.bus && !hosts.xembed) return;
  std::string icon = iconFile();
  trayIcon = app_indicator_new("ravik-vpn-ui", icon.c_str(),
                               APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  // Hosts show the title as the icon's tooltip.
  app_indicator_set_title(trayIcon, kTooltip);
  GtkWidget* menu = gtk_menu_new();
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), menuItem("Открыть", "Показать окно", showUIWindow));
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), menuItem("Выход", "Закрыть приложение", [] {
                          trayClosed.store(true);
                          requestQuit();
                        }));
  gtk_widget_show_all(menu);
  app_indicator_set_menu(trayIcon, GTK_MENU(menu));
  app_indicator_set_status(trayIcon, APP_INDICATOR_STATUS_ACTIVE);
}

}  // namespace

void runTray() {
  if (!windowsBuildOK() || !webview2Available()) {
    noteNoTray();
    return;
  }
  onTrayReady();
}

void trayQuit() {
  g_main_context_invoke(
      nullptr,
      [](gpointer) -> gboolean {
        if (trayIcon != nullptr) app_indicator_set_status(trayIcon, APP_INDICATOR_STATUS_PASSIVE);
        return G_SOURCE_REMOVE;
      },
      nullptr);
}

}  // namespace ui
