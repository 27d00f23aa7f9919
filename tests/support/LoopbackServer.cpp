/*
 * Accept stores each new socket in a list and hands back its index, which the other steps take as
 * their connection. A step first checks the server's age, then tries the socket and waits only
 * when the call would block, with one deadline covering all its retries. Frames are built on the
 * raw send and receive. Closed connections keep their place in the list, so indices a test already
 * holds stay valid.
 */
#include "support/LoopbackServer.h"

#include <algorithm>

#include <sys/socket.h>

#include "engine/net/NetQueue.h"
#include "platform/core/Time.h"
#include "support/Vanish.h"

namespace {

// Unsigned subtraction stays right when the clock wraps: from 0xFFFFFFF0 to 0x10 is 32 ms, leaving
// 68 of 100. The clamp to 0 keeps an overrun from turning into a huge wait.
u32 Remaining(u32 start, u32 ms) {
    const u32 spent = plat::TimeGetTime() - start;
    return spent >= ms ? 0 : ms - spent;
}

}  // namespace

LoopbackServer::LoopbackServer(int backlog, int receiveBuffer) : born_(plat::TimeGetTime()) {
    listener_ = plat::NetListenTcp(kLoopbackIp, &port_, backlog);
    // Taken by every connection accepted, its window made for it.
    if (receiveBuffer > 0 && listener_ != plat::InvalidSocket)
        ::setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
}

LoopbackServer::~LoopbackServer() { CloseAll(); }

void LoopbackServer::CloseAll() {
    for (plat::SocketId& s : conns_) {
        plat::NetClose(s);
        // The slot is invalidated, not erased, so later steps on this index fail through Conn.
        s = plat::InvalidSocket;
    }
    for (plat::SocketId s : fillers_) plat::NetClose(s);
    fillers_.clear();
    CloseListener();
}

// Age is checked only as a step begins, so one started just before the limit may still use its
// full time-out.
bool LoopbackServer::Alive() {
    if (plat::TimeGetTime() - born_ <= kLifetimeMs) return true;
    CloseAll();
    return false;
}

// An index out of range, such as the -1 of a failed Accept, gives InvalidSocket, which the callers
// turn into a plain failure.
plat::SocketId LoopbackServer::Conn(int conn) const {
    if (conn < 0 || size_t(conn) >= conns_.size()) return plat::InvalidSocket;
    return conns_[size_t(conn)];
}

int LoopbackServer::Accept(u32 ms) {
    if (!Alive() || listener_ == plat::InvalidSocket) return -1;
    const u32 start = plat::TimeGetTime();
    do {
        if (plat::NetWaitReadable(listener_, Remaining(start, ms)) <= 0) return -1;
        const plat::SocketId s = plat::NetAccept(listener_);
        // A client can vanish between the wait and the accept; the loop then waits for another
        // with the time left.
        if (s != plat::InvalidSocket) {
            conns_.push_back(s);
            return int(conns_.size() - 1);
        }
    } while (Remaining(start, ms) > 0);
    return -1;
}

// On false, part of the data may already have gone out.
bool LoopbackServer::SendRaw(int conn, const void* data, u32 n, u32 ms) {
    const plat::SocketId s = Conn(conn);
    if (!Alive() || s == plat::InvalidSocket) return false;
    const u8* p = static_cast<const u8*>(data);
    const u32 start = plat::TimeGetTime();
    while (n > 0) {
        plat::NetError err = plat::NetOk;
        const i32 sent = plat::NetSend(s, p, n, &err);
        if (sent > 0) {
            p += sent;
            n -= u32(sent);
            continue;
        }
        // A full send buffer is the one error worth waiting on; others end the step at once.
        if (sent < 0 && err != plat::NetWouldBlock) return false;
        if (plat::NetWaitWritable(s, Remaining(start, ms)) <= 0) return false;
    }
    return true;
}

bool LoopbackServer::SendFrame(int conn, const void* payload, u32 n, u32 ms) {
    const u32 total = n + FrameHeaderSize;
    std::vector<u8> frame(total);
    // The length counts the header itself: a payload of 10 bytes is sent as 14, 0, 0, 0 and then
    // the data.
    frame[0] = u8(total);
    frame[1] = u8(total >> 8);
    frame[2] = u8(total >> 16);
    frame[3] = u8(total >> 24);
    if (n > 0) std::copy_n(static_cast<const u8*>(payload), n, frame.begin() + FrameHeaderSize);
    return SendRaw(conn, frame.data(), total, ms);
}

bool LoopbackServer::RecvRaw(int conn, void* out, u32 n, u32 ms) {
    const plat::SocketId s = Conn(conn);
    if (!Alive() || s == plat::InvalidSocket) return false;
    u8* p = static_cast<u8*>(out);
    const u32 start = plat::TimeGetTime();
    while (n > 0) {
        plat::NetError err = plat::NetOk;
        const i32 got = plat::NetRecv(s, p, n, &err);
        if (got > 0) {
            p += got;
            n -= u32(got);
            continue;
        }
        // Zero means the peer closed, which is a failure here because bytes are still owed; those
        // already read stay in out.
        if (got == 0 || err != plat::NetWouldBlock) return false;
        if (plat::NetWaitReadable(s, Remaining(start, ms)) <= 0) return false;
    }
    return true;
}

bool LoopbackServer::RecvFrame(int conn, std::vector<u8>* payload, u32 ms) {
    const u32 start = plat::TimeGetTime();
    u8 head[FrameHeaderSize];
    if (!RecvRaw(conn, head, FrameHeaderSize, ms)) return false;
    const u32 total = u32(head[0]) | u32(head[1]) << 8 | u32(head[2]) << 16 | u32(head[3]) << 24;
    // This must come before the subtraction and the allocation: a length of 2 would wrap to nearly
    // 4 GB, and an oversized one would be allocated on the peer's word.
    if (total < FrameHeaderSize || total > MaxFrameLength) return false;
    payload->assign(total - FrameHeaderSize, 0);
    if (payload->empty()) return true;
    // The payload gets only what the header left of the time-out.
    return RecvRaw(conn, payload->data(), u32(payload->size()), Remaining(start, ms));
}

bool LoopbackServer::WaitPeerClosed(int conn, u32 ms) {
    const plat::SocketId s = Conn(conn);
    if (!Alive() || s == plat::InvalidSocket) return false;
    const u32 start = plat::TimeGetTime();
    std::vector<u8> scratch(65536);
    for (;;) {
        plat::NetError err = plat::NetOk;
        const i32 got = plat::NetRecv(s, scratch.data(), u32(scratch.size()), &err);
        if (got == 0) return true;
        if (got < 0 && err != plat::NetWouldBlock) return true;  // reset counts as closed
        // Data still queued ahead of the close has to be drained before recv can report it.
        if (got > 0) continue;
        if (plat::NetWaitReadable(s, Remaining(start, ms)) <= 0) return false;
    }
}

void LoopbackServer::Close(int conn) {
    if (conn < 0 || size_t(conn) >= conns_.size()) return;
    plat::NetClose(conns_[size_t(conn)]);
    conns_[size_t(conn)] = plat::InvalidSocket;
}

// The leading :: picks the free function; without it the name would resolve to this member.
bool LoopbackServer::AnswerNothing(int conn) { return ::AnswerNothing(Conn(conn)); }

void LoopbackServer::CloseListener() {
    plat::NetClose(listener_);
    listener_ = plat::InvalidSocket;
}

// Connects up to 16 sockets that are never accepted, each taking a place in the queue. One that
// becomes writable within 300 ms got in, so the next is tried; the first that times out shows the
// queue is full.
bool LoopbackServer::FillBacklog() {
    if (!Alive() || listener_ == plat::InvalidSocket) return false;
    for (int i = 0; i < 16; ++i) {
        const plat::SocketId s = plat::NetOpenTcp();
        if (s == plat::InvalidSocket) return false;
        // Kept before connecting, so CloseAll closes it on every path, and left open because
        // closing it could free its place in the queue.
        fillers_.push_back(s);
        const plat::NetError err = plat::NetConnect(s, kLoopbackIp, port_);
        if (err != plat::NetOk && err != plat::NetWouldBlock) return false;
        // A connection the full queue ignores stays unanswered.
        if (err == plat::NetWouldBlock && plat::NetWaitWritable(s, 300) == 0) return true;
    }
    return false;
}
