// The host's window shell: whether the host windows are switched off (batch or headless run).
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Non-zero while the host windows are off; modal boxes of the module are then not shown.
int gui__x_windows_off(void);
// The help library: shows the help topic of a window ("Analysis Definition Manager"); 0, or 1
// for a null topic.
int gui__util_help_show(const char* topic);

#ifdef __cplusplus
}
#endif

namespace viewshell {
// -1 follows the environment (off unless a real display platform is in use), 0 on, 1 off.
void setWindowsOff(int mode);
// The topic of the last help request ("" before any) and the number of requests, for tests and
// the host program; there is no help viewer behind it.
const char* lastHelpTopic();
int helpRequestCount();
} // namespace viewshell
