// Apart from the other test sources: Xlib's macros (Status, None, Bool)
// clash with the project's names.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <memory>
#include <set>

#include "gui_session.h"

namespace marram::desktop::testing {

// Copies the root window, and so everything visible on the display, into a PNG and returns the
// number of different pixel values. A blank screen gives a very low count, which lets the caller
// detect one; 0 means that a step failed.
std::size_t SaveScreenshot(const std::filesystem::path& path) {
  // A null name makes Xlib use DISPLAY, which GuiSession points at its own Xvfb.
  std::unique_ptr<Display, int (*)(Display*)> display(XOpenDisplay(nullptr), XCloseDisplay);
  if (!display) {
    return 0;
  }
  const Window root = DefaultRootWindow(display.get());
  XWindowAttributes attributes{};
  XGetWindowAttributes(display.get(), root, &attributes);
  // XDestroyImage is a macro and has no address, so a lambda serves as the deleter.
  std::unique_ptr<XImage, int (*)(XImage*)> image(
      XGetImage(display.get(), root, 0, 0, static_cast<unsigned>(attributes.width),
                static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap),
      [](XImage* i) { return XDestroyImage(i); });
  if (!image) {
    return 0;
  }
  std::unique_ptr<GdkPixbuf, void (*)(gpointer)> pixbuf(
      gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, attributes.width, attributes.height), g_object_unref);
  guchar* pixels = gdk_pixbuf_get_pixels(pixbuf.get());
  const int stride = gdk_pixbuf_get_rowstride(pixbuf.get());
  std::set<unsigned long> colours;
  for (int y = 0; y < attributes.height; ++y) {
    for (int x = 0; x < attributes.width; ++x) {
      const unsigned long pixel = XGetPixel(image.get(), x, y);
      colours.insert(pixel);
      // Rows may be padded, so the offset uses the row stride and not three times the width.
      guchar* out = pixels + y * stride + x * 3;
      // Takes red from bits 16 to 23, as on the session's 24-bit screen: 0x336699 is stored as
      // 0x33, 0x66, 0x99.
      out[0] = static_cast<guchar>((pixel >> 16) & 0xFF);
      out[1] = static_cast<guchar>((pixel >> 8) & 0xFF);
      out[2] = static_cast<guchar>(pixel & 0xFF);
    }
  }
  // Saving does not create missing folders.
  std::filesystem::create_directories(path.parent_path());
  if (!gdk_pixbuf_save(pixbuf.get(), path.c_str(), "png", nullptr, nullptr)) {
    return 0;
  }
  return colours.size();
}

}  // namespace marram::desktop::testing
