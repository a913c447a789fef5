/*
 * Decides whether host windows are off, by a forced mode or else by the environment, and records
 * help requests in place of showing them.
 */
#include "gui_view_shell.h"

#include <cstdlib>
#include <cstring>

#include <string>

namespace {
int gMode = -1;
std::string gHelpTopic;
int gHelpRequests = 0;
} // namespace

// The pointer holds until the next help request changes the string.
const char* viewshell::lastHelpTopic() { return gHelpTopic.c_str(); }
int viewshell::helpRequestCount() { return gHelpRequests; }

extern "C" int gui__util_help_show(const char* topic)
{
    if (!topic)
        return 1;
    gHelpTopic = topic;
    ++gHelpRequests;
    return 0;
}

void viewshell::setWindowsOff(int mode) { gMode = mode; }

extern "C" int gui__x_windows_off(void)
{
    if (gMode >= 0)
        return gMode;
    // Headless runs (tests, CI, the demo) have no one to click a box away.
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    // These platforms draw nowhere visible, so they count as off even when a display is set.
    if (platform && (std::strcmp(platform, "offscreen") == 0 || std::strcmp(platform, "minimal") == 0))
        return 1;
    return std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY") ? 0 : 1;
}
