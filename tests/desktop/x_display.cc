/*
 * Inspects and drives the X display as a client of its own: it lists the visible top-level
 * windows, asks one to close, and saves the screen as a PNG. Each public function opens a
 * connection to the display named by the DISPLAY variable and closes it on return, so what they
 * share is only the process-wide error handler. Without a display they return an empty list, do
 * nothing, or return 0.
 */
#include "x_display.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstddef>
#include <memory>
#include <set>

namespace marram::desktop::testing {

namespace {

using DisplayPtr = std::unique_ptr<Display, int (*)(Display*)>;

// Windows come and go while they are looked at: an error about one that
// went is no reason to end the test (Xlib's default handler exits).
int ignoreError(Display* /*display*/, XErrorEvent* /*error*/) {
  // Xlib ignores this value; calls such as XGetWindowAttributes still report failure by returning
  // zero.
  return 0;
}

// The handler applies to the whole process and replaces any set earlier, including one installed
// by a toolkit.
DisplayPtr openDisplay() {
  XSetErrorHandler(ignoreError);
  return DisplayPtr(XOpenDisplay(nullptr), XCloseDisplay);
}

}  // namespace

std::vector<ShownWindow> ShownWindows() {
  std::vector<ShownWindow> shown;
  const DisplayPtr display = openDisplay();
  if (!display) {
    return shown;
  }
  // There is no window manager: the top-level windows are the root's
  // children.
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (XQueryTree(display.get(), DefaultRootWindow(display.get()), &root, &parent, &children, &count) == 0) {
    return shown;
  }
  for (unsigned i = 0; i < count; ++i) {
    XWindowAttributes attributes{};
    char* name = nullptr;
    // The order matters: `map_state` is filled in only when the attributes were read. Hidden
    // windows and those without a name are left out.
    if (XGetWindowAttributes(display.get(), children[i], &attributes) != 0 && attributes.map_state == IsViewable &&
        XFetchName(display.get(), children[i], &name) != 0 && name != nullptr) {
      shown.push_back({children[i], name, attributes.width, attributes.height});
      XFree(name);
    }
  }
  if (children != nullptr) {
    XFree(children);
  }
  return shown;
}

// Only sends the request and does not wait: the window's owner decides when, or whether, it
// closes.
void CloseWindow(const ShownWindow& window) {
  const DisplayPtr display = openDisplay();
  if (!display) {
    return;
  }
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window.Id;
  event.xclient.message_type = XInternAtom(display.get(), "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display.get(), "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With an empty event mask and no propagation, the event goes to the client that created the
  // window, whatever events it selected.
  XSendEvent(display.get(), window.Id, False, NoEventMask, &event);
  XFlush(display.get());
}

std::size_t SaveScreenshot(const std::filesystem::path& path) {
  const DisplayPtr display = openDisplay();
  if (!display) {
    return 0;
  }
  const Window root = DefaultRootWindow(display.get());
  XWindowAttributes attributes{};
  XGetWindowAttributes(display.get(), root, &attributes);
  // XDestroyImage is a macro, so it needs the lambda to serve as a deleter.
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
  // Rows may be padded, so offsets use the stride and not width * 3: a row 5 pixels wide holds 15
  // bytes but takes 16.
  const int stride = gdk_pixbuf_get_rowstride(pixbuf.get());
  std::set<unsigned long> colours;
  for (int y = 0; y < attributes.height; ++y) {
    for (int x = 0; x < attributes.width; ++x) {
      const unsigned long pixel = XGetPixel(image.get(), x, y);
      colours.insert(pixel);
      guchar* out = pixels + static_cast<std::ptrdiff_t>(y) * stride + static_cast<std::ptrdiff_t>(x) * 3;
      // The pixel is read as 0xRRGGBB: 0x336699 gives 0x33, 0x66 and 0x99.
      out[0] = static_cast<guchar>((pixel >> 16) & 0xFF);
      out[1] = static_cast<guchar>((pixel >> 8) & 0xFF);
      out[2] = static_cast<guchar>(pixel & 0xFF);
    }
  }
  std::filesystem::create_directories(path.parent_path());
  // The first nullptr drops the error details, the second ends the list of save options.
  if (!gdk_pixbuf_save(pixbuf.get(), path.c_str(), "png", nullptr, nullptr)) {
    return 0;
  }
  return colours.size();
}

}  // namespace marram::desktop::testing
