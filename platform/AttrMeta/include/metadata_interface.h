// The host's attribute-metadata library: definitions and per-job, per-step values of the summary
// attributes (the board's design summary, e.g. "MinArPth"). Every function answers an int status,
// 0 for success. GUI thread only.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

enum {
    METADATA_ERR_ARGS = 4201,    // null pointer or a size below 1
    METADATA_ERR_UNKNOWN = 4202, // no summary attribute of that name
    METADATA_ERR_NO_JOB = 4203,  // no job or step of that name
    METADATA_ERR_SPACE = 4204,   // the answer does not fit the buffer (which is left empty)
    METADATA_ERR_FAILED = 4299,  // the failure switch (kinds "metadata" and the function's name)
};

#define METADATA_RANGE_TEXT_SIZE 64

// The value of a summary attribute for a job's step (an empty or null step: the job itself) as
// ":"-separated "key=value" items: "name=<attribute>:value=<value>" and, for an attribute with
// units, ":units=<units name>". A step and job without a value answer the value "N/A". Booleans
// are "yes" or "no".
int metadata__Interface_get_attribute_value(const char* job, const char* step, const char* attr, char* buffer,
                                            int size);
// Definition of a summary attribute: display name and description (library texts; either output
// may be null), type (0 boolean, 1 text, 2 option, 3 integer, 4 float) and units code (-1 none).
int metadata__Interface_get_attribute_info(const char* attr, const char** display, const char** description, int* type,
                                           int* units);
// Range of a numeric summary attribute and its typical value as text (METADATA_RANGE_TEXT_SIZE).
int metadata__Interface_get_attribute_range(const char* attr, double* min, double* max, char* text);
// Options of a summary attribute joined by "|" (empty when it has none).
int metadata__Interface_get_attribute_options(const char* attr, char* buffer, int size);

#ifdef __cplusplus
}
#endif
