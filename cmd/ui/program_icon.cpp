// The icon's PNG files are linked in as raw bytes: the assembler copies each file of
// the hicolor tree named by RAVIK_ICON_DIR into read-only data at build time.

#include "cmd/ui/program_icon.hpp"

#include <array>
#include <cstdint>

#ifndef RAVIK_ICON_DIR
#error "RAVIK_ICON_DIR must name the icon's hicolor folder"
#endif

// Each use emits a begin label, the PNG's bytes and an 8-byte size the assembler computes, aligned
// so it reads as uint64_t. For 48 the path is RAVIK_ICON_DIR/48x48/apps/ravik-vpn.png.
#define RAVIK_ICON_IMAGE(px)                                                  \
  asm(".pushsection .rodata, \"a\"\n"                                         \
      ".balign 16\n"                                                          \
      ".globl ravik_icon_" #px "_begin\n"                                     \
      "ravik_icon_" #px "_begin:\n"                                           \
      ".incbin \"" RAVIK_ICON_DIR "/" #px "x" #px "/apps/ravik-vpn.png\"\n"   \
      "ravik_icon_" #px "_end:\n"                                             \
      ".balign 8\n"                                                           \
      ".globl ravik_icon_" #px "_size\n"                                      \
      "ravik_icon_" #px "_size:\n"                                            \
      ".8byte ravik_icon_" #px "_end - ravik_icon_" #px "_begin\n"            \
      ".popsection\n");                                                       \
  extern "C" const char ravik_icon_##px##_begin[];                            \
  extern "C" const std::uint64_t ravik_icon_##px##_size;

RAVIK_ICON_IMAGE(256)
RAVIK_ICON_IMAGE(128)
RAVIK_ICON_IMAGE(64)
RAVIK_ICON_IMAGE(48)
RAVIK_ICON_IMAGE(32)
RAVIK_ICON_IMAGE(16)

namespace ui {
namespace {

#define RAVIK_ICON_ENTRY(px) \
  IconImage { px, {ravik_icon_##px##_begin, static_cast<std::size_t>(ravik_icon_##px##_size)} }

// Largest first, matching programIcons' promise; the span it returns points into this static
// array.
const std::array<IconImage, 6> kIcons = {
    RAVIK_ICON_ENTRY(256), RAVIK_ICON_ENTRY(128), RAVIK_ICON_ENTRY(64),
    RAVIK_ICON_ENTRY(48),  RAVIK_ICON_ENTRY(32),  RAVIK_ICON_ENTRY(16),
};

}  // namespace

std::span<const IconImage> programIcons() { return kIcons; }

// Each image is decoded on its own and a failure is skipped, so the list may hold fewer than six
// or be null.
GList* programIconPixbufs() {
  GList* list = nullptr;
  for (const auto& icon : kIcons) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (loader == nullptr) continue;
    const auto* bytes = reinterpret_cast<const guchar*>(icon.png.data());
    if (gdk_pixbuf_loader_write(loader, bytes, icon.png.size(), nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr)) {
      if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader)) {
        // The pixbuf belongs to the loader, which is released below, so the list takes its own
        // reference.
        list = g_list_append(list, g_object_ref(pixbuf));
      }
    } else {
      gdk_pixbuf_loader_close(loader, nullptr);
    }
    g_object_unref(loader);
  }
  return list;
}

}  // namespace ui
