#pragma once

// Ownership of GLib objects: one reference, dropped when the owner goes.

#include <memory>

#include <glib-object.h>

namespace marram::desktop {

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};

template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GFree {
  void operator()(gpointer memory) const { g_free(memory); }
};

template <typename T>
using GMemory = std::unique_ptr<T, GFree>;

}  // namespace marram::desktop
