// The module's checks, assertions, status pass-through and catch-and-report helper.
#pragma once

#include <QString>

#include "InternalException.h"
#include "gen_base_low.h"

namespace ZELK {

constexpr int StatusInternal = 876001;

// The source file as the host's logs name it: relative to the source tree, without its
// extension ("code/zelk/zelk_proxy"). The build maps __FILE__ to the relative path.
const char* sourceName(const char* file);

// Logs "(%s) at %s %d\n" under "INTERNAL" and sounds the error signal.
void logFailedCheck(const char* condition, const char* file, int line);
// Logs "  at <place>" (a reader's file, line and element) as a line of its own under the
// category, after the message it belongs to: the message keeps the exact text the host's logs know.
void logPlace(const char* category, const QString& place);
// Records a failing status with its source place (gen__log_status_check); answers the status.
int recordStatus(int status, const char* file, int line);

// A pointer counts as missing when its value is not above 1000.
inline bool isPresent(const void* pointer) { return reinterpret_cast<unsigned long long>(pointer) > 1000; }
// As logFailedCheck, then records the status and raises InternalException 876001.
[[noreturn]] void failAssertion(const char* condition, const char* file, int line);

// Records a failing status and raises it as InternalException.
[[noreturn]] void raiseStatus(int status, const char* file, int line);
// An assertion with its logged condition text and a status that may differ from 876001.
[[noreturn]] void failAssertionAs(const char* condition, int status, const char* file, int line);

// The shown text of a catalog message of a component ("zelk_factordef"), category "GENERAL".
QString catalogText(const char* component, int id, const char* english);

// Logs the message under "ERROR" and hands it to the error-box hook (ModelHooks): the module's
// message box (one Ok button, arrow cursor), which the editors give. The model shows no widget
// itself; without the hook the log line is all.
void showErrorBox(const QString& message);
// Inside a catch block: shows the caught exception's message (the default message for anything
// that is not an InternalException). The override cursor stack is left as the box found it.
void reportCurrentException();
// Inside a catch block: logs the caught exception's message under "ERROR", without a box.
void logCurrentException();

// Runs body; an exception is reported and the neutral value answered.
template <typename T, typename Body>
T guarded(T neutral, Body&& body)
{
    try {
        return body();
    } catch (...) {
        reportCurrentException();
        return neutral;
    }
}

// The same for what Qt calls while it paints or asks a model for its data: there a box would
// open again with every repaint, so the failure is logged under "ERROR" only.
template <typename T, typename Body>
T guardedLogged(T neutral, Body&& body)
{
    try {
        return body();
    } catch (...) {
        logCurrentException();
        return neutral;
    }
}

// Runs body; an exception is reported. For operations whose answer is what they did before it.
template <typename Body>
void guardedRun(Body&& body)
{
    try {
        body();
    } catch (...) {
        reportCurrentException();
    }
}

// Runs a status operation; an exception is shown in the error box and its status answered, so
// that a failure never reads as success.
template <typename Body>
int guardedStatus(Body&& body)
{
    try {
        return body();
    } catch (const InternalException& e) {
        reportCurrentException();
        return e.getErrorNumber() != 0 ? e.getErrorNumber() : StatusInternal;
    } catch (...) {
        reportCurrentException();
        return StatusInternal;
    }
}

} // namespace ZELK

// A check: the operation answers 876001 (or the given neutral value) when the condition fails.
#define ZELK_CHECK(cond) ZELK_CHECK_OR(cond, ::ZELK::StatusInternal)
#define ZELK_CHECK_OR(cond, neutral) ZELK_CHECK_AS(cond, #cond, neutral)
// The same with the logged condition text given (the text the host's logs know).
#define ZELK_CHECK_AS(cond, text, neutral)                    \
    do {                                                      \
        if (!(cond)) {                                        \
            ::ZELK::logFailedCheck(text, __FILE__, __LINE__); \
            return neutral;                                   \
        }                                                     \
    } while (0)
// A pointer check, logged as "((ullong)(p) > 1000)".
#define ZELK_CHECK_PTR(p) ZELK_CHECK_PTR_OR(p, ::ZELK::StatusInternal)
#define ZELK_CHECK_PTR_OR(p, neutral) ZELK_CHECK_AS(::ZELK::isPresent(p), "((ullong)(" #p ") > 1000)", neutral)
#define ZELK_CHECK_VOID(cond)                                  \
    do {                                                       \
        if (!(cond)) {                                         \
            ::ZELK::logFailedCheck(#cond, __FILE__, __LINE__); \
            return;                                            \
        }                                                      \
    } while (0)

// An assertion: raises InternalException 876001 when the condition fails.
#define ZELK_ASSERT(cond)                                     \
    do {                                                      \
        if (!(cond))                                          \
            ::ZELK::failAssertion(#cond, __FILE__, __LINE__); \
    } while (0)

// An assertion with the logged condition text and status given.
#define ZELK_ASSERT_AS(cond, text, status)                             \
    do {                                                               \
        if (!(cond))                                                   \
            ::ZELK::failAssertionAs(text, status, __FILE__, __LINE__); \
    } while (0)

// Raises a failing status of a callee (recorded) as InternalException.
#define ZELK_RAISE_ON_FAILURE(expr)                               \
    do {                                                          \
        const int zelkRaised_ = (expr);                           \
        if (zelkRaised_ != 0)                                     \
            ::ZELK::raiseStatus(zelkRaised_, __FILE__, __LINE__); \
    } while (0)

// Records a failing status of a callee and answers it unchanged.
#define ZELK_STATUS(expr)                                                 \
    do {                                                                  \
        const int zelkStatus_ = (expr);                                   \
        if (zelkStatus_ != 0)                                             \
            return ::ZELK::recordStatus(zelkStatus_, __FILE__, __LINE__); \
    } while (0)

// Records a failing status without leaving the operation; answers the status.
#define ZELK_RECORD(expr) ::ZELK::recordStatus((expr), __FILE__, __LINE__)
