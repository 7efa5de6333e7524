#pragma once
// The program icon, built into the executable: PNG images of 256, 128, 64, 48, 32 and
// 16 pixels. The window and the tray use it.

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <span>
#include <string_view>

namespace ui {

struct IconImage {
  int size;              // width and height in pixels
  std::string_view png;  // the PNG file's bytes
};

// Largest first.
std::span<const IconImage> programIcons();

// The images as pixbufs, for a window's icon list; the caller frees the list with
// g_list_free_full(list, g_object_unref).
GList* programIconPixbufs();

}  // namespace ui
