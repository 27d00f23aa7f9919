#pragma once
// A peer that vanishes without a word, on loopback: its socket drops every
// packet that reaches it before TCP sees it, so it acknowledges nothing and
// answers no probe, as a cut link or a machine switched off would.
#include <linux/filter.h>
#include <sys/socket.h>

inline bool AnswerNothing(int socket)
{
    sock_filter dropAll[] = {{BPF_RET | BPF_K, 0, 0, 0}};  // keep 0 bytes of each packet
    sock_fprog program{1, dropAll};
    return ::setsockopt(socket, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program) == 0;
}
