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

// ---- Design centres of the site ----------------------------------------------------------
// The installation's design centres are its setting "design_centres" (names separated by "|",
// blanks around a name ignored); the current one is the setting "design_centre", or the first
// of the list when it is not set.
#define GEN_DC_NAME_SIZE 256    // room for a design-centre name, terminator included
#define GEN_DC_ERR_ARGS 3401    // a null argument
#define GEN_DC_ERR_UNKNOWN 3402 // "design_centre" names no centre of the list, or the list is empty
#define GEN_DC_ERR_FAILED 3403  // the failure switch "dc"
// name (GEN_DC_NAME_SIZE bytes) receives the current design centre.
int gen__ulmar_get_current_dc(char* name);
// *names receives a new list of *count names (null and 0 when there are none), freed with
// gen__str_list_text_free.
int gen__ulmar_get_dc_list(char*** names, int* count);

// ---- Installation folders -----------------------------------------------------------------
const char* gen__ulmar_get_epath(void);
// folder: at least 1024 bytes. *configured is false when no sets folder is configured.
int gen__ulmar_zelk_supplier_dir(char* folder, bool* configured);
int gen__ulmar_zelk_dir(int kind, char* folder);
const char* gen__ulmar_get_zelk_prefix(void);
// Folder or file of a kind. Kind 16: the settings file of a window key, "<settings folder>/<key>.ini"
// (the folder is the setting "window_settings_dir", relative to the installation, by default
// "all/settings"); the key must be a plain name. buf: 512 bytes. Other kinds are not known here.
int gen__ulmar_get_dir(int kind, const char* key, char* buf);
// Whether a file or folder exists at the path.
bool gen__unix_check_existance(const char* path);

// The host's units: what its viewer window signals and the module's windows follow.
typedef enum gen_units_enum { GEN_UNITS_IMPERIAL = 0, GEN_UNITS_METRIC = 1 } gen_units_enum;

// ---- Units names of the host --------------------------------------------------------------
// The host's units code of a units name (without regard to case): 0 imperial ("inch",
// "Imperial", "mil"), 1 metric ("mm", "Metric", "micron"); -1 for any other name.
int gen__ulmar_get_str_units(const char* name);
// The host's name of its units code: "Imperial" for 0, "Metric" for 1, "" otherwise. Static text.
const char* gen__ulmar_get_Units_str(int units);

// ---- Version ------------------------------------------------------------------------------
int gns__ver_get_version(int* major, int* minor);
// The about box: fills in the product title and version text and hands them, with the caller's
// data, to the window function that shows them; answers its status (1 without a function).
typedef int (*GnsAboutWindowFn)(void* data, const char* title, const char* text);
int gns__ver_show_about_dialog(void* data, GnsAboutWindowFn show);

// ---- Gzip and buffer cipher of the stored (".adm") form ------------------------------------
// Statuses of these functions (0 is success).
enum {
    GEN_COMPRESS_ERR_ARGS = 3101,      // null pointer, negative length or unknown kind
    GEN_COMPRESS_ERR_SPACE = 3102,     // the output does not fit the capacity given
    GEN_COMPRESS_ERR_NO_GAIN = 3103,   // the gzip stream would not be shorter than the input
    GEN_COMPRESS_ERR_DATA = 3104,      // not a gzip stream of this library, or damaged
    GEN_COMPRESS_ERR_TOO_LARGE = 3105, // the input or the uncompressed size is above the cap
    GEN_COMPRESS_ERR_FAILED = 3106,    // the compressor refused (also the failure switch)
    GEN_CRYPT_ERR_ARGS = 3201,         // null pointer or negative length
    GEN_CRYPT_ERR_MODE = 3202,         // unknown mode, or not the mode the data was enciphered with
    GEN_CRYPT_ERR_SPACE = 3203,        // the output does not fit the capacity given
    GEN_CRYPT_ERR_KEY = 3204,          // the key setting "adm_cipher_key" is missing or malformed
    GEN_CRYPT_ERR_DAMAGED = 3205,      // not enciphered by this library, damaged, or another key
    GEN_CRYPT_ERR_FAILED = 3206,       // the cipher refused (also the failure switch)
    GEN_FS_ERR_ARGS = 3301,
    GEN_FS_ERR_OPEN = 3302, // the file (or its temporary twin) cannot be created
    GEN_FS_ERR_WRITE = 3303,
    GEN_FS_ERR_RENAME = 3304, // the finished file could not replace the old one
};

// Largest uncompressed size these functions produce or accept (256 MiB).
#define GEN_COMPRESS_MAX_SIZE (256 << 20)
// Bytes gen__compress_test_buffer may read from its buffer.
#define GEN_COMPRESS_HEADER_SIZE 24

// Gzip stream of in (kind 1; level -1 is zlib's default) whose header carries the uncompressed
// size. Fails with GEN_COMPRESS_ERR_NO_GAIN when the stream would not be shorter than the input.
// Writes at most cap bytes to out.
int gen__compress_gzip_buffer(int level, int kind, const char* in, int in_len, int cap, char* out, int* out_len);
// Whether buf starts a gzip stream of gen__compress_gzip_buffer, and its uncompressed size.
// Reads at most GEN_COMPRESS_HEADER_SIZE bytes and stops at the first byte that does not fit.
// A gzip stream without the size, or with a size above GEN_COMPRESS_MAX_SIZE, is an error.
int gen__compress_test_buffer(const char* buf, bool* compressed, int* uncompressed_size);
// Inflates one whole gzip stream of in_len bytes; writes at most cap bytes to out.
int gen__compress_gunzip_buffer(const char* in, int in_len, int cap, char* out, int* out_len);

// Cipher modes: GEN_CRYPT_MODE_TEXT enciphers text as it is, GEN_CRYPT_MODE_GZIP marks its input
// as a gzip stream. Deciphering with GEN_CRYPT_MODE_ANY accepts either.
#define GEN_CRYPT_MODE_ANY 0
#define GEN_CRYPT_MODE_TEXT 6
#define GEN_CRYPT_MODE_GZIP 0x1006
// Output capacity that gen__crypt_encrypt_buffer needs for in_len bytes (any mode).
int gen__crypt_encrypt_max_len(int mode, int in_len, int* max);
// Authenticated encipherment under the installation's key "adm_cipher_key" with a fresh nonce;
// writes at most max bytes to out.
int gen__crypt_encrypt_buffer(int mode, const char* in, int in_len, int max, char* out, int* out_len);
// Deciphers what gen__crypt_encrypt_buffer wrote; damaged or foreign input fails and writes
// nothing to out. Writes at most cap bytes.
int gen__crypt_decrypt_buffer(int mode, const char* in, int in_len, int cap, char* out, int* out_len);

// ---- Files --------------------------------------------------------------------------------
// Replaces the file at path with len bytes of data, atomically: the bytes go to a temporary
// file beside it that is renamed over the old file only when complete, so a failure leaves the
// old file whole. The folder must exist.
int gen__fs_save_file(const char* path, const char* data, long long len);

// ---- Folders ------------------------------------------------------------------------------
#define GEN_FS_ERR_NOT_FOUND 3305 // the folder to delete or rename does not exist
#define GEN_FS_ERR_EXISTS 3306    // the new name of a folder is taken
#define GEN_FS_ERR_DELETE 3307    // the folder (or part of it) could not be removed
#define GEN_FS_ERR_MOVE 3308      // the folder could not be renamed

// Deletes a folder with everything in it. flag: pass 0. A path that is not a folder is refused.
int gen__fs_deldir(const char* path, int flag);
// Renames (moves) a file or folder; the new name must not exist yet.
int gen__fs_rename(const char* from, const char* to);

// ---- Files by descriptor, and folder creation ----------------------------------------------
#define GEN_FS_ERR_CREATE 3309 // a folder of the path could not be created

// Flags of gen__unix_open_mode, in the host's encoding (write-only, append, create is 0x109).
#define GEN_UNIX_O_RDONLY 0x0000
#define GEN_UNIX_O_WRONLY 0x0001
#define GEN_UNIX_O_RDWR 0x0002
#define GEN_UNIX_O_APPEND 0x0008
#define GEN_UNIX_O_CREAT 0x0100
#define GEN_UNIX_O_TRUNC 0x0200
#define GEN_UNIX_O_EXCL 0x0400
// The last part of the path must not be a symbolic link (the open fails).
#define GEN_UNIX_O_NOFOLLOW 0x10000

// Creates the folder and its missing parents with the mode (less the process umask); a folder
// that exists already is success. *result (nullable) is 0 on success, -1 on failure. flag: pass 0.
int gen__fs_create_dir(const char* path, int mode, int* result, int flag);
// 0 when the path exists and allows the access mode (0: existence), otherwise -1.
int gen__unix_access(const char* path, int mode);
// A descriptor, or -1 (also for flags outside the GEN_UNIX_O_* set). mode applies to a new file.
int gen__unix_open_mode(const char* path, int flags, int mode);
// Writes all len bytes; answers len, or -1 on failure.
int gen__unix_write(int fd, const char* buf, int len);
// 0, or -1 on failure.
int gen__unix_close(int fd);

// ---- Paths, copies, zip archives, time stamps and temporary folders ------------------------
#define GEN_FS_ERR_COPY 3310       // a file to copy could not be read (also the failure switch "copy")
#define GEN_FS_ERR_NOT_FOLDER 3311 // the path is not a folder where one is needed
// Statuses of the zip functions.
#define GEN_ZIP_ERR_OPEN 3320 // the archive cannot be opened, is no zip archive, or is damaged
#define GEN_ZIP_ERR_ENTRY_NAME \
    3321                            // an entry is absolute, has a drive letter, a "." / ".." or empty
                                    // segment (a backslash read as "/"), or lands outside the folder
#define GEN_ZIP_ERR_ENTRY_TYPE 3322 // an entry is a symbolic link or another kind of special file
#define GEN_ZIP_ERR_DUPLICATE 3323  // two entries name the same path (or a file and a folder clash)
#define GEN_ZIP_ERR_TOP_FOLDER 3324 // the archive does not hold exactly one top folder
#define GEN_ZIP_ERR_TOO_MANY 3325   // more entries than GEN_ZIP_MAX_ENTRIES
#define GEN_ZIP_ERR_TOO_LARGE 3326  // the entries expand to more than GEN_ZIP_MAX_EXPANDED_SIZE
#define GEN_ZIP_ERR_DATA 3327       // an entry cannot be read: damaged, encrypted, unknown method
#define GEN_ZIP_ERR_WRITE 3328      // the archive cannot be written (the old file stays as it was)
// gen__fs_check_overwrite: the user declined to overwrite the file.
#define GEN_FS_OVERWRITE_DECLINED 2024

// Caps of an archive that gen__fs_extract_zip accepts and gen__fs_create_zip writes.
#define GEN_ZIP_MAX_ENTRIES 10000
#define GEN_ZIP_MAX_EXPANDED_SIZE (256LL * 1024 * 1024)
// Deflate level of gen__fs_create_zip; gen__fs_create_zip_level takes 0 (stored) to 9.
#define GEN_ZIP_DEFAULT_LEVEL 6

// Extracts the zip archive into folder. The archive must hold exactly one top folder; every
// entry is checked before anything is written, and the entries are written into a fresh hidden
// folder that is moved into place only when all of them are complete, so a refused or failing
// archive leaves the disk as it was. A missing folder (whose parent must exist) is created and
// receives the top folder; in an existing folder the top folder must not exist yet.
// docs/zip-files.md lists the checks and their statuses.
int gen__fs_extract_zip(const char* zip, const char* folder);
// As gen__fs_extract_zip; top (at least 1024 bytes, nullable) receives the path of the extracted
// top folder, whatever its name.
int gen__fs_extract_zip_top(const char* zip, const char* folder, char* top);
// Writes the folder into the zip file as one top folder named like the folder (its files,
// subfolders and empty subfolders; symbolic links and special files are left out with a
// WARNING). The zip file is replaced only when complete.
int gen__fs_create_zip(const char* folder, const char* zip);
int gen__fs_create_zip_level(const char* folder, const char* zip, int level);
// As gen__fs_create_zip for the named files of the folder alone (plain names, no folders; a link
// or a special file is left out with a WARNING), below one top folder named top: the archive is
// written from the files themselves, without copying them first.
int gen__fs_create_zip_files(const char* folder, const char* const* names, int count, const char* top, const char* zip);

// Copies the folder tree to the new folder to, which must not exist yet (its parent must). The
// copy is made in a hidden folder beside to and renamed when complete. Symbolic links and special
// files are left out with a WARNING. A target inside the source is refused.
int gen__fs_copy_dir(const char* from, const char* to);
// Copies one file, replacing to atomically: a failure leaves an old file at to whole.
int gen__fs_copy_file(const char* from, const char* to);
// 0 when the file may be written: it does not exist, or the answer is yes. The stand-in never
// asks: the answer is the setting "overwrite_existing" (yes / no; no when not set), which gives
// GEN_FS_OVERWRITE_DECLINED. A folder at the path is GEN_FS_ERR_ARGS.
int gen__fs_check_overwrite(const char* path);
// *exists: the path names an existing file or folder (a dangling link does not exist).
int gen__fs_is_file_path(const char* path, bool* exists);
// *is_dir: the path names a folder (following a link). kind: pass 2.
int gen__unix_path_is_dir(const char* path, int kind, bool* is_dir);
// name (at least 1024 bytes): the last part of the path, without trailing "/".
int gen__fs_parse_dir_get_file_name(const char* path, char* name);
// buf (at least 30 bytes): local time "YYYYMMDD_HHMMSS_uuuuuu", strictly increasing in the process.
int gen__unix_get_time_stamp(char* buf);
// Creates a new folder of mode 0700 with a unique name prefix + 6 characters under the
// environment's ULMAR_TMP, or the system temporary folder when it is not set; folder (at least
// 1024 bytes) receives its path. prefix: 1 to 64 letters, digits, "_", "-" or ".", not
// starting with "." or "-".
int gen__fs_make_temp_dir(const char* prefix, char* folder);

#ifdef __cplusplus
}
#endif
