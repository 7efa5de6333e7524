// The application window on Linux: a GTK window holding a WebKitGTK view of the
// bridge's page. GTK is single-threaded, so everything here that touches a widget runs
// on the thread that initialised GTK (the main thread); other threads hand work to it
// through the default main context.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <mutex>
#include <thread>

#include "cmd/ui/bridge.hpp"
#include "cmd/ui/program_icon.hpp"
#include "cmd/ui/shell.hpp"
#include "internal/platform/desktop.hpp"

namespace ui {
namespace {

constexpr const char* kTitle = "RAVIKNET";
constexpr int kWidth = 460;
constexpr int kHeight = 880;
constexpr int kMinWidth = 380;
constexpr int kMinHeight = 640;
// The web view's data and cache folders are named after the executable.
constexpr const char* kDataFolder = "ravik-vpn-ui";

std::mutex uiWindowMu;
WebKitWebView* currentWebView = nullptr;  // guarded by uiWindowMu
GtkWindow* currentHwnd = nullptr;         // guarded by uiWindowMu

// Set once, on the GTK thread, before any other thread could ask.
std::atomic<bool> gtkUp{false};
// The page's own address: links elsewhere leave the window for the browser.
std::string bridgeOrigin;  // GTK thread only
// Where the window stood when it was hidden, so it comes back in the same place.
int hiddenX = -1, hiddenY = -1;  // GTK thread only

template <class F>
void onGtkThread(F f) {
  if (!gtkUp.load()) return;
  auto* task = new F(std::move(f));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<F*>(data))();
        return G_SOURCE_REMOVE;
      },
      task, [](gpointer data) { delete static_cast<F*>(data); });
}

GtkWindow* windowHandle() {
  std::lock_guard lock(uiWindowMu);
  return currentHwnd;
}

// The close button hides; with close-to-tray off it also starts the quit sequence.
// Either way the window is never destroyed by it.
gboolean onDelete(GtkWidget* widget, GdkEvent*, gpointer) {
  gtk_window_get_position(GTK_WINDOW(widget), &hiddenX, &hiddenY);
  gtk_widget_hide(widget);
  if (!closeToTrayFlag.load()) requestQuit();
  return TRUE;
}

void onActiveChanged(GObject* window, GParamSpec*, gpointer view) {
  if (gtk_window_is_active(GTK_WINDOW(window))) gtk_widget_grab_focus(GTK_WIDGET(view));
}

bool insideBridge(const char* uri) {
  std::string_view u = uri != nullptr ? uri : "";
  return u.starts_with(bridgeOrigin) || u.starts_with("about:");
}

// Pages of the bridge stay in the window; web links go to the default browser; any
// other scheme is refused, since a page could otherwise make the desktop open files.
gboolean onDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision,
                        WebKitPolicyDecisionType type, gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  auto* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (insideBridge(uri)) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    // A new window of our own page opens in this one.
    webkit_web_view_load_uri(view, uri);
  } else {
    std::string_view u = uri != nullptr ? uri : "";
    if (u.starts_with("https://") || u.starts_with("http://")) openExternal(std::string(u));
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

WebKitWebView* newWebView() {
  std::string data = std::string(g_get_user_data_dir()) + "/" + kDataFolder;
  std::string cache = std::string(g_get_user_cache_dir()) + "/" + kDataFolder;
  WebKitWebsiteDataManager* store = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(store);
  g_object_unref(store);
  auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context));
  g_object_unref(context);
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  // No default context menu (reload, inspect, back...): the page is the whole program.
  g_signal_connect(view, "context-menu",
                   G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                  WebKitHitTestResult*, gpointer) -> gboolean { return TRUE; }),
                   nullptr);
  g_signal_connect(view, "decide-policy", G_CALLBACK(onDecidePolicy), nullptr);
  return view;
}

}  // namespace

bool windowsBuildOK() { return platform::DisplayPresent(); }

bool webview2Available() {
  if (gtkUp.load()) return true;
  if (!gtk_init_check(nullptr, nullptr)) return false;
  g_set_application_name("RAVIKNET VPN");
  gtkUp.store(true);
  return true;
}

bool openWindow(const std::string& baseURL) {
  if (!gtkUp.load()) return false;
  auto origin = baseURL.find('/', baseURL.find("//") + 2);
  bridgeOrigin = baseURL.substr(0, origin == std::string::npos ? baseURL.size() : origin + 1);

  GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (widget == nullptr) return false;
  GtkWindow* window = GTK_WINDOW(widget);
  gtk_window_set_title(window, kTitle);
  gtk_window_set_default_size(window, kWidth, kHeight);
  gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  GList* icons = programIconPixbufs();
  gtk_window_set_icon_list(window, icons);
  g_list_free_full(icons, g_object_unref);
  GdkGeometry hints{};
  hints.min_width = kMinWidth;
  hints.min_height = kMinHeight;
  gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);

  WebKitWebView* view = newWebView();
  gtk_container_add(GTK_CONTAINER(widget), GTK_WIDGET(view));
  g_signal_connect(widget, "delete-event", G_CALLBACK(onDelete), nullptr);
  g_signal_connect(widget, "notify::is-active", G_CALLBACK(onActiveChanged), view);
  {
    std::lock_guard lock(uiWindowMu);
    currentWebView = view;
    currentHwnd = window;
  }
  webkit_web_view_load_uri(view, baseURL.c_str());
  gtk_widget_show_all(widget);
  gtk_widget_grab_focus(GTK_WIDGET(view));

  gtk_main();

  std::lock_guard lock(uiWindowMu);
  currentWebView = nullptr;
  currentHwnd = nullptr;
  return true;
}

void showUIWindow() {
  if (windowHandle() == nullptr) return;
  onGtkThread([] {
    GtkWindow* window = windowHandle();
    if (window == nullptr) return;
    if (!gtk_widget_get_visible(GTK_WIDGET(window)) && hiddenX >= 0) {
      gtk_window_move(window, hiddenX, hiddenY);
    }
    gtk_window_deiconify(window);
    gtk_window_present(window);
  });
}

void quitUIWindow() {
  {
    std::lock_guard lock(uiWindowMu);
    if (currentWebView == nullptr) return;
  }
  onGtkThread([] {
    if (gtk_main_level() > 0) gtk_main_quit();
  });
}

void openExternal(const std::string& url) { platform::OpenExternalURL(url); }

void waitForQuit() {
  if (gtkUp.load()) gtk_main();
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

}  // namespace ui
