// The host's job-path library: the folder of a job and its user folder. Every function answers an
// int status, 0 for success. GUI thread only.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

enum {
    IOL_ERR_ARGS = 4301,     // null pointer
    IOL_ERR_NOT_JOB = 4302,  // the id is not a job of the job model
    IOL_ERR_NO_ROOT = 4303,  // no jobs root is set
    IOL_ERR_TOO_LONG = 4304, // the path does not fit IOL_PATH_SIZE bytes (the buffer is left empty)
    IOL_ERR_FAILED = 4399,   // the failure switch (kinds "jobio" and the function's name)
};

#define IOL_PATH_SIZE 1024

// <jobs root>/<job name>, into a buffer of IOL_PATH_SIZE bytes. The folder need not exist.
int iol__cartano_id2path(int job, char* path);
// <jobs root>/<job name>/user, the folder of the user's files of the job.
int iol__cartano_user_path(int job, char* path);

#ifdef __cplusplus
}
#endif
