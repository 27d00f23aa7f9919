#pragma once
// A loopback relay between one real game and the room server: each
// connection to one of its ports goes on to the matching server port, byte
// for byte, both ways, on one thread. What the game sends on a framed route
// is cut into frames (a u32 little-endian total length, itself included,
// then the message); the first message the test picks, and everything after
// it on that connection, is held until the test lets it go: the test decides
// what the server takes first, however the machine runs. What the server
// sends may be held too, taken from the server as it comes and passed on
// in one burst at the release, as a slow line delivers it.
#include <poll.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "platform/core/ByteOrder.h"
#include "platform/net/Socket.h"

class TcpRelay {
public:
    struct Route {
        u16 listen, to;
        bool framed;
    };
    using Pick = std::function<bool(const u8* message, u32 size)>;

    TcpRelay(const std::vector<Route>& routes, Pick pick) : routes_(routes), pick_(std::move(pick))
    {
        for (const Route& r : routes_) {
            u16 port = r.listen;
            listeners_.push_back(plat::NetListenTcp(0x7F000001u, &port, 16));
            listening_ = listening_ && listeners_.back() != plat::InvalidSocket;
        }
        thread_ = std::thread([this] { Run(); });
    }
    ~TcpRelay()
    {
        stop_ = true;
        thread_.join();
        for (plat::SocketId s : listeners_) plat::NetClose(s);
        for (const Link& l : links_) plat::NetClose(l.game), plat::NetClose(l.server);
    }
    TcpRelay(const TcpRelay&) = delete;
    TcpRelay& operator=(const TcpRelay&) = delete;

    bool Listening() const { return listening_; }
    // The picked message came and waits, with all the game sent after it.
    bool Holding() const { return picked_ && !released_; }
    // What is held goes on, in order, and so does all that follows.
    void Release() { released_ = true; }
    // What the server sends, on every connection, waits from now until
    // ReleaseReplies.
    void HoldReplies() { repliesHeld_ = true; }
    void ReleaseReplies() { repliesHeld_ = false; }

private:
    struct Link {
        plat::SocketId game, server;
        bool framed, held, open;
        std::vector<u8> up;    // from the game, not passed on yet
        std::vector<u8> down;  // from the server, held
    };
    static void SendAll(plat::SocketId s, const u8* p, size_t n)
    {
        while (n > 0) {
            plat::NetError err = plat::NetOk;
            const i32 sent = plat::NetSend(s, p, u32(n), &err);
            if (sent > 0) p += sent, n -= size_t(sent);
            else if (err != plat::NetWouldBlock || plat::NetWaitWritable(s, 10000) <= 0) return;
        }
    }
    // Whole frames go on until the picked one; from it on, what the game
    // sent on that connection waits for the release.
    size_t Passable(Link& l)
    {
        if (l.held) return released_ ? l.up.size() : 0;
        if (!l.framed || picked_) return l.up.size();
        size_t at = 0;
        while (l.up.size() - at >= 4 && l.up.size() - at >= GetU32(l.up.data() + at)) {
            const u32 total = GetU32(l.up.data() + at);
            if (total > 4 && pick_(l.up.data() + at + 4, total - 4)) {
                l.held = picked_ = true;
                break;
            }
            at += total;
        }
        return at;
    }
    void Run()
    {
        u8 buffer[65536];
        while (!stop_) {
            std::vector<pollfd> waits;
            for (plat::SocketId s : listeners_) waits.push_back({s, POLLIN, 0});
            for (const Link& l : links_)
                if (l.open) waits.push_back({l.game, POLLIN, 0}), waits.push_back({l.server, POLLIN, 0});
            ::poll(waits.data(), waits.size(), 20);
            for (size_t i = 0; i < listeners_.size(); ++i) {
                if (!(waits[i].revents & POLLIN)) continue;
                const plat::SocketId game = plat::NetAccept(listeners_[i], nullptr);
                if (game == plat::InvalidSocket) continue;
                const plat::SocketId server = plat::NetOpenTcp();
                plat::NetConnect(server, 0x7F000001u, routes_[i].to);
                plat::NetWaitWritable(server, 10000);
                for (plat::SocketId s : {game, server}) plat::NetSetNoDelay(s, true);
                links_.push_back({game, server, routes_[i].framed, false, true, {}, {}});
            }
            for (Link& l : links_) {
                for (plat::SocketId s : {l.game, l.server}) {
                    if (!l.open) break;
                    plat::NetError err = plat::NetOk;
                    const i32 n = plat::NetRecv(s, buffer, sizeof buffer, &err);
                    if (n > 0 && s == l.server) l.down.insert(l.down.end(), buffer, buffer + n);
                    else if (n > 0) l.up.insert(l.up.end(), buffer, buffer + n);
                    else if (n == 0 || err != plat::NetWouldBlock) {
                        // One side's end is the other's.
                        l.open = false;
                        for (plat::SocketId e : {l.game, l.server}) plat::NetShutdown(e, plat::NetShut::Both);
                    }
                }
                if (!l.open) continue;
                if (!repliesHeld_ && !l.down.empty()) {
                    SendAll(l.game, l.down.data(), l.down.size());
                    l.down.clear();
                }
                const size_t go = Passable(l);
                SendAll(l.server, l.up.data(), go);
                l.up.erase(l.up.begin(), l.up.begin() + std::ptrdiff_t(go));
            }
        }
    }

    std::vector<Route> routes_;
    Pick pick_;
    std::vector<plat::SocketId> listeners_;
    std::vector<Link> links_;
    bool listening_ = true;
    std::atomic<bool> stop_{false}, picked_{false}, released_{false}, repliesHeld_{false};
    std::thread thread_;
};
