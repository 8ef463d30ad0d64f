// The window's size, position, maximized and full-screen state, visibility
// and decorations, kept in .window-state.json across runs.
#pragma once

#include <gtk/gtk.h>

#include <filesystem>

namespace nibrel {

// Follows the window's normal (not maximized, not full-screen) size and
// position, so that a maximized window is saved with the geometry it goes
// back to. Call once, after creating the window.
void track_window_state(GtkWindow* w);

// Applies a saved state before the window is shown. Without a readable file
// nothing changes. A position that lies off every monitor is not applied, and
// a window is never hidden because it was saved hidden.
void restore_window_state(GtkWindow* w, const std::filesystem::path& file);

// Writes the window's current state, replacing the file; failures are ignored.
void save_window_state(GtkWindow* w, const std::filesystem::path& file);

}  // namespace nibrel
