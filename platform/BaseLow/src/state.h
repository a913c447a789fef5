// Process-wide state of the low-level stand-in.
#pragma once

#include <QHash>
#include <QString>

#include "gen_base_low_setup.h"

namespace baselow {

struct State {
    QString installation;
    QString setsFolder; // empty: take the configured one
    QHash<QString, QString> config;
    int major = 1;
    int minor = 0;
    LogSink sink;
    QString logFile;
    int errorSounds = 0;
    QHash<QString, int> failAt; // kind -> calls left until the failing one
};

State& state();
QString configText(const char* name);

} // namespace baselow
