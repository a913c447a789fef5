// Technology evaluation of a job step: the choice of its classification from the technology
// types of a classification set (the operations of CTechnologyType and CSupplierTechnologyTypes
// declared in zelk_technology.h) and the creation log that traces a choice while the host's
// diagnostic logging is on.
#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

namespace ZELK {

// Writes the creation log "zelk_creation.log" of one choice; without a log every call does
// nothing. Lives on the stack for one evaluation.
class ZELKLogger {
public:
    // Opens the log of the step's job when the step id is not negative and logging is enabled
    // (PYXO_ADM_LOG set).
    explicit ZELKLogger(int stepId);
    virtual ~ZELKLogger();
    ZELKLogger(const ZELKLogger&) = delete;
    ZELKLogger& operator=(const ZELKLogger&) = delete;

    void logLine(const QString& text);
    void logLine(const QString& prefix, const QString& text);
    // prefix, the value (6 significant digits) converted from `fromUnits` into `toUnits`, and
    // the name of `toUnits` unless that is 5.
    void logValue(const QString& prefix, double value, int fromUnits, int toUnits);
    void logFlag(const QString& prefix, bool flag);
    bool isOpen() const { return mFd >= 0; }

private:
    // A write or close that fails is reported once; the log ends there, the evaluation goes on.
    void reportFailure();

    int mFd = -1;
    QByteArray mPath;
};

// Opens "<job user folder>/zelk_creation.log" of the step's job afresh (emptied, never through a
// symbolic link), creating the folder when it is missing; the descriptor, or -1.
int openCreationLog(int stepId);
// The path openCreationLog opens for the step's job; empty when it cannot be had.
QByteArray creationLogPath(int stepId);

} // namespace ZELK
