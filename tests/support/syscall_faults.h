/* The C side of SyscallFaults.h: the interposed calls and their switch. */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

/* The call kinds and actions, in the order of syscallfaults::Call and syscallfaults::Action. */
enum {
    SyscallFaultOpen,
    SyscallFaultWrite,
    SyscallFaultFsync,
    SyscallFaultClose,
    SyscallFaultRename,
    SyscallFaultMkdir,
    SyscallFaultLink,
    SyscallFaultUnlink,
};
enum { SyscallFaultFail, SyscallFaultShortWrite, SyscallFaultKill };

void syscall_faults_arm(int call, const char* folder, int nth, int action, int error);
void syscall_faults_disarm(void);
int syscall_faults_count(void);
int syscall_faults_fired(void);

#ifdef __cplusplus
}
#endif
