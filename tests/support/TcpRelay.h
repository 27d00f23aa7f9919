#pragma once
// A loopback relay between one real game and the room server: each
// connection to one of its ports goes on to the matching server port, byte
// for byte, both ways. On the routes told to, it reads what the game sends
// as frames (a u32 little-endian total length, itself included, then the
// message) and can hold the first message a test picks, and everything the
// game sends after it on that connection, until the test lets it go: the
// test decides what the server takes first, however the machine runs.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/core/ByteOrder.h"
#include "platform/core/Types.h"

class TcpRelay {
public:
    struct Route {
        u16 listen, to;
        bool framed;  // the game's side is read as frames, for the hold
    };
    // Whether the relay holds from this message on (id first, size bytes).
    using Pick = std::function<bool(const u8* message, u32 size)>;

    TcpRelay(const std::vector<Route>& routes, Pick pick) : pick_(std::move(pick))
    {
        listening_ = true;
        for (const Route& r : routes) {
            const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const int on = 1;
            ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
            const sockaddr_in a = Loopback(r.listen);
            if (s < 0 || ::bind(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 || ::listen(s, 16) != 0) {
                if (s >= 0) ::close(s);
                listening_ = false;
                continue;
            }
            Keep(s);
            std::lock_guard<std::mutex> hold(lock_);
            threads_.emplace_back([this, s, r] { Accept(s, r); });
        }
    }
    ~TcpRelay()
    {
        {
            std::lock_guard<std::mutex> hold(lock_);
            stop_ = true;
            // Every blocked accept and read returns.
            for (int s : sockets_) ::shutdown(s, SHUT_RDWR);
        }
        woken_.notify_all();
        // Each thread may start others until it ends: join until none is left.
        for (;;) {
            std::thread t;
            {
                std::lock_guard<std::mutex> hold(lock_);
                if (threads_.empty()) break;
                t = std::move(threads_.back());
                threads_.pop_back();
            }
            t.join();
        }
        for (int s : sockets_) ::close(s);
    }
    TcpRelay(const TcpRelay&) = delete;
    TcpRelay& operator=(const TcpRelay&) = delete;

    bool Listening() const { return listening_; }
    // The picked message came and waits, with all the game sent after it.
    bool Holding()
    {
        std::lock_guard<std::mutex> hold(lock_);
        return holding_;
    }
    // What is held goes on, in order, and so does all that follows.
    void Release()
    {
        {
            std::lock_guard<std::mutex> hold(lock_);
            released_ = true;
        }
        woken_.notify_all();
    }

private:
    static sockaddr_in Loopback(u16 port)
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return a;
    }
    // A socket closed with the relay; false once it stops.
    bool Keep(int s)
    {
        std::lock_guard<std::mutex> hold(lock_);
        sockets_.push_back(s);
        if (stop_) ::shutdown(s, SHUT_RDWR);
        return !stop_;
    }
    void Accept(int listener, Route r)
    {
        for (;;) {
            const int game = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (game < 0) return;
            const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const bool kept = Keep(game) && server >= 0 && Keep(server);
            const sockaddr_in a = Loopback(r.to);
            if (!kept || ::connect(server, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
                // The game sees the server refuse, as without the relay.
                ::shutdown(game, SHUT_RDWR);
                if (!kept) return;
                continue;
            }
            // As the game's own connections: no small message waits for an acknowledgement.
            const int on = 1;
            for (int s : {game, server}) ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            std::lock_guard<std::mutex> hold(lock_);
            // Connected after the relay began to stop: nothing would end it.
            if (stop_) {
                for (int s : {game, server}) ::shutdown(s, SHUT_RDWR);
                return;
            }
            threads_.emplace_back([this, game, server, r] { Pump(game, server, r.framed); });
            threads_.emplace_back([this, game, server] { Pump(server, game, false); });
        }
    }
    static bool SendAll(int s, const u8* p, size_t n)
    {
        while (n > 0) {
            const ssize_t sent = ::send(s, p, n, MSG_NOSIGNAL);
            if (sent <= 0) return false;
            p += sent;
            n -= size_t(sent);
        }
        return true;
    }
    // One direction of a connection. While nothing is picked yet, a framed
    // one goes on a whole frame at a time, so the picked one is kept whole
    // from its first byte on.
    void Pump(int from, int to, bool framed)
    {
        std::vector<u8> pending;
        u8 buffer[65536];
        for (;;) {
            const ssize_t n = ::recv(from, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            if (!framed) {
                if (!SendAll(to, buffer, size_t(n))) break;
                continue;
            }
            pending.insert(pending.end(), buffer, buffer + n);
            size_t at = 0;
            bool hold = false;
            {
                std::lock_guard<std::mutex> guard(lock_);
                while (picking_ && pending.size() - at >= 4) {
                    const u32 total = GetU32(pending.data() + at);
                    if (total < 5) {
                        // Not the frames this relay knows: it only passes them on.
                        framed = false;
                        break;
                    }
                    if (pending.size() - at < total) break;
                    if (pick_(pending.data() + at + 4, total - 4)) {
                        picking_ = false;
                        holding_ = hold = true;
                        break;
                    }
                    at += total;
                }
                if (!picking_ && !hold) framed = false;
            }
            // The frames before the picked one (or all, once it was picked
            // elsewhere) go on; a frame not yet whole waits for its rest.
            const size_t go = hold || framed ? at : pending.size();
            if (!SendAll(to, pending.data(), go)) break;
            pending.erase(pending.begin(), pending.begin() + std::ptrdiff_t(go));
            if (hold) {
                // Whatever the game sends meanwhile waits in the socket behind it.
                std::unique_lock<std::mutex> guard(lock_);
                woken_.wait(guard, [&] { return released_ || stop_; });
                if (stop_) break;
                holding_ = false;
                guard.unlock();
                framed = false;
                if (!SendAll(to, pending.data(), pending.size())) break;
                pending.clear();
            }
        }
        // The end of one side reaches the other.
        ::shutdown(to, SHUT_WR);
    }

    Pick pick_;
    bool listening_ = false;
    std::mutex lock_;
    std::condition_variable woken_;
    std::vector<std::thread> threads_;
    std::vector<int> sockets_;
    bool stop_ = false, picking_ = true, holding_ = false, released_ = false;
};
