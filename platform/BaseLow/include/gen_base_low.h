// Low-level services of the host: logging, memory, message catalog, configuration, environment,
// installation folders, files, compression and cipher, version.
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// ---- Logging, checks, error signal --------------------------------------------------------
// Categories: "INTERNAL", "WARNING", "ERROR", "NONE".
void gen__log_write(const char* category, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void gen__log_write_severity(int severity, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// Records a non-zero status with its source place; answers the status unchanged.
int gen__log_status_check(int status, const char* file, int line);
void gen__err_sound(void);

// ---- Memory and strings that cross the host boundary --------------------------------------
void* gen__mem_malloc(size_t size);
void* gen__mem_calloc(size_t count, size_t size);
void gen__mem_free(void* block);
char* gen__str_dup_fn(const char* text);
int gen__str_list_text_free(char** list, int count);
void gen__str_ncpy(char* dst, const char* src, int n);
int gen__str_checksum(const char* text, int* sum);

// ---- Message catalog, language, configuration, environment --------------------------------
// key: "@$@#" file "@$@#" "GENERAL" "@$@#" id "@$@#" English text; answers the text to show.
// The answer stays valid for the life of the process.
const char* gen__nls_nlst(const char* key);
int gen__nls_lang(void);
const char* gen__nls_get_lang_text(int lang);
// Integer configuration value of the installation; *found is 0 when it is not set.
int gen__cfg_get(const char* name, int* value, int* found);
// *value is null when the variable is not set; otherwise a copy freed with gen__mem_free.
int gen__ulmar_get_env_var(const char* name, char** value);

// ---- Installation folders -----------------------------------------------------------------
const char* gen__ulmar_get_epath(void);
// folder: at least 1024 bytes. *configured is false when no sets folder is configured.
int gen__ulmar_zelk_supplier_dir(char* folder, bool* configured);
int gen__ulmar_zelk_dir(int kind, char* folder);
const char* gen__ulmar_get_zelk_prefix(void);

// ---- Version ------------------------------------------------------------------------------
int gns__ver_get_version(int* major, int* minor);

#ifdef __cplusplus
}
#endif
