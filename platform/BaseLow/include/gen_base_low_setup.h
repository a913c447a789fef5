// Control of the low-level stand-in by the host program and the tests: where the installation
// is, where the log goes, and a failure switch that makes the Nth call of a kind fail.
#pragma once

#include <functional>
#include <string>

namespace baselow {

// Installation root (holds "all/adm", "all/lang", "all/host.cfg"). Reloads the configuration.
void setInstallation(const std::string& root);
// Overrides the configured sets folder (empty: as configured, or not configured).
void setSetsFolder(const std::string& folder);
// Host version answered by gns__ver_get_version.
void setVersion(int major, int minor);

// Log lines go to this file (appended); empty closes it.
void setLogFile(const std::string& path);
// Every log line is also handed here (category, text); an empty function removes it.
using LogSink = std::function<void(const std::string& category, const std::string& text)>;
void setLogSink(LogSink sink);

// Configuration values, normally read from "<installation>/all/host.cfg" ("name = value" lines).
void setConfigValue(const std::string& name, const std::string& value);
bool configValue(const std::string& name, std::string& value);

int errorSoundCount();
void resetErrorSoundCount();

// Failure switch: the nth (1-based) call of the kind from now on fails; 0 disarms it.
// Kinds are names such as "open", "write", "rename", "compress", "cipher"; other stand-in
// libraries use the same switch for their own kinds.
void failNthCall(const std::string& kind, int n);
// Counts a call of the kind; true when this call must fail.
bool shouldFail(const std::string& kind);
bool shouldFail(const char* kind);
void resetFailures();

} // namespace baselow
