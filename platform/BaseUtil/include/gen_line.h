// The host's line-mode command interpreter: registering commands with typed parameters, running
// command lines and numbered commands, reading parameter values and answering with a response.
// The record layouts below are shared with modules compiled apart from the host: keep them
// byte for byte (checked by the static asserts at the end).
//
// Command line syntax (see docs/line-mode.md): name{,key=value}. A value that starts with '"'
// is quoted: it runs to the closing '"', and '""' inside stands for one '"'; anything else
// (',' '=' blanks, line breaks) is kept as it is. An unquoted value runs to the next ',' and may
// hold neither '"' nor a line break. Build lines with genline::buildCommandLine, which quotes.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Parameter kinds of LineCommandParam::kind.
#define GEN_LINE_KIND_OPTION 4
#define GEN_LINE_KIND_TEXT 5

// Statuses of the interpreter itself (a handler's own status is passed on unchanged).
#define GEN_LINE_ERR_ARGUMENT 831001        // null or out-of-range argument
#define GEN_LINE_ERR_BAD_TABLE 831002       // a command table record is malformed
#define GEN_LINE_ERR_DUPLICATE 831003       // a command of that name is already registered
#define GEN_LINE_ERR_SYNTAX 831004          // the command line does not follow the syntax
#define GEN_LINE_ERR_UNKNOWN_COMMAND 831005 // no command of that name or number
#define GEN_LINE_ERR_UNKNOWN_PARAM 831006   // the command has no parameter of that name
#define GEN_LINE_ERR_REPEATED_PARAM 831007  // a parameter given twice
#define GEN_LINE_ERR_TOO_LONG 831008        // a text longer than the parameter's maximum
#define GEN_LINE_ERR_BAD_CHAR 831009        // a character the parameter does not allow
#define GEN_LINE_ERR_UNKNOWN_OPTION 831010  // a value that is not one of the options
#define GEN_LINE_ERR_BAD_NUMBER 831011      // not a decimal 32-bit integer (host integer parameters)
#define GEN_LINE_ERR_NO_COMMAND 831012      // ctx names no running command
#define GEN_LINE_ERR_NESTING 831013         // commands nested deeper than GEN_LINE_MAX_NESTING
#define GEN_LINE_ERR_FAILED 831014          // the command could not run (host failure)
#define GEN_LINE_ERR_NO_MEMORY 831015

#define GEN_LINE_MAX_NESTING 64

// The handler of a registered command: ctx identifies the running command (hand it back to
// gen__line_get_vals); stpid is the entity in whose context it runs, or -1.
typedef int (*LineCommandHandler)(int ctx, int stpid);

// One parameter of a command (96 bytes).
typedef struct LineCommandParam {
    int32_t kind; // GEN_LINE_KIND_TEXT or GEN_LINE_KIND_OPTION
    int32_t reserved0;
    const char* name;
    const void* reserved1;
    const char* default_value; // text: usually ""; options: one of the options (null: the first)
    const void* reserved2[2];
    const char* const* options; // options only
    int32_t option_count;       // options only, at least 1
    int32_t reserved3;
    const void* reserved4[2];
    const char* allowed_chars; // text only; null: any character
    int32_t reserved5;
    int32_t max_length; // text only, in bytes; 0: no limit
} LineCommandParam;

// One command (48 bytes).
typedef struct LineCommandDef {
    const char* name;
    const void* reserved[2];
    LineCommandHandler handler;
    const LineCommandParam* params; // null when param_count is 0
    int32_t param_count;
    int32_t reserved1;
} LineCommandDef;

// One parameter value (24 bytes).
// Reading (gen__line_get_vals): value is the address of the destination, a char* for a text
// (receives a copy the caller frees with gen__mem_free; left untouched when the parameter was
// not given and its default is empty) or an int32_t for an option (index, 0 = first option).
// Sending (gen__line_set_vals): value is the value itself, a const char* for a text or the
// option index in the low 32 bits of the word.
typedef struct LineVal {
    const char* name;
    void* value;
    void* reserved;
} LineVal;

// Registers count commands of the table. ctx names the registering party; the stand-in keeps one
// command space for all and does not use it.
// The whole table is checked first: a malformed record or a name already registered by another
// table refuses all of it. Registering the same table again is accepted and changes nothing.
int gen__line_add_comms(const LineCommandDef* table, int count, int ctx);

// Inside a handler: fills the destinations of n entries by parameter name. A name the command
// does not have refuses the call and writes nothing. reserved: pass -1.
int gen__line_get_vals(int ctx, const LineVal* entries, int n, int reserved);

// Sets the response of the innermost running command (or, outside any command, of the last
// one). The interpreter keeps its own copy; null clears it.
int gen__line_set_response(const char* text);

// Runs a whole command line in the context of entity id and answers its status: the
// handler's, or an interpreter status when the line is refused before the handler runs. An id of
// -1 names no entity: the command then runs in the context of the command that sends it, or,
// outside any command, in the host's current step (-1 when it has none).
// response (nullable) receives the command's response text, never null (empty when there is
// none). a3, a4, a5, flag and a8 are accepted for the host's own uses and change nothing here.
// Response texts stay owned by the interpreter and valid until 31 more commands have finished;
// copy one to keep it longer and never free it.
int gen__line_act(const char* line, int id, int a3, int a4, int a5, int flag, char** response, int a8);

// The response of the command that finished last (same ownership as above).
int gen__line_get_response(char** response);

// Number of a registered command; *cnum is left as it was when there is none. reserved: -1.
int gen__line_name2cnum(const char* name, int reserved, int* cnum);

// Values for the next gen__line_exec_comm of command cnum, replacing any set before; parameters
// not sent keep their defaults. A refused value clears them all. reserved: pass 0.
int gen__line_set_vals(int cnum, const LineVal* entries, int n, int reserved);

// Runs command cnum at once with the values set for it (then forgets them), in the context of the
// command that sends it or, outside any, of the host's current step (as gen__line_act with id -1);
// answers the handler's status. a2..a4: pass 0.
int gen__line_exec_comm(int cnum, int a2, int a3, int a4);

#ifdef __cplusplus
} // extern "C"

static_assert(sizeof(LineCommandParam) == 96, "LineCommandParam is 96 bytes");
static_assert(sizeof(LineCommandDef) == 48, "LineCommandDef is 48 bytes");
static_assert(sizeof(LineVal) == 24, "LineVal is 24 bytes");

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <string>
#include <utility>
#include <vector>

// Building command lines. Every value is quoted when it needs it, so that no value can end
// early, add a parameter or change one: whatever a job, step, layer or set is called, it
// arrives whole as the value of its own key. Keys are written as given (the interpreter
// refuses a key that is not a parameter name).
namespace genline {

// The value as it must appear after "key=": unchanged when it holds none of , = " blank tab
// CR LF; otherwise in double quotes with each '"' doubled.
std::string quoteValue(const std::string& value);
QString quoteValue(const QString& value);

// "name,key=value,..." with quoted values; just "name" without pairs.
std::string buildCommandLine(const std::string& name, const std::vector<std::pair<std::string, std::string>>& params);
QString buildCommandLine(const QString& name, const QList<QPair<QString, QString>>& params);

// The same from texts "key=value" (split at the first '='; a text without '=' is a key with an
// empty value), as a command runner receives them.
QString buildCommandLine(const QString& name, const QStringList& assignments);

} // namespace genline

#endif
