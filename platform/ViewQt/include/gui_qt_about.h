// The shared widget library's about window.
#pragma once

extern "C" {
// Shows title and text in an about box over the widget that data points to (may be null);
// with the host windows off it only records them. Answers 0.
int gui__qt_show_about_window(void* data, const char* title, const char* text);
}

namespace viewqt {
// The last title and text the about window was given, for tests and the host program.
const char* lastAboutTitle();
const char* lastAboutText();
} // namespace viewqt
