// The host's window shell: whether the host windows are switched off (batch or headless run).
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Non-zero while the host windows are off; modal boxes of the module are then not shown.
int gui__x_windows_off(void);

#ifdef __cplusplus
}
#endif

namespace viewshell {
// -1 follows the environment (off unless a real display platform is in use), 0 on, 1 off.
void setWindowsOff(int mode);
}
