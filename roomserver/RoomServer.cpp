// The room server's life: its rooms and their listeners set up, the serving
// thread's turns (every room's connections, then the repairs' and the
// battles' timers), freed memory given back to the system, and the state
// the tests ask about.
#include "roomserver/RoomServer.h"

#include <algorithm>
#include <chrono>
#include <memory>

#include "platform/core/ByteOrder.h"
#include "platform/core/System.h"
#include "platform/core/Time.h"
#include "roomserver/BulkStore.h"
#include "roomserver/RoomServerState.h"

using namespace roomserver;

namespace {

// Connections the system keeps waiting for a listener's accept.
constexpr int kListenBacklog = 4096;

// A turn this long after the one before came late: the server was held.
constexpr u32 kLateTurnMs = 1000;

// Freed buffers worth giving back to the system, and how often to ask.
constexpr u64 kTrimAfterBytes = 1u << 20;
constexpr u32 kTrimEveryMs = 1000;

// Bit i for each player's seat i that `holds`.
template <typename Seats, typename Test>
u16 PlayerSeats(const Seats& seats, Test holds)
{
    u16 mask = 0;
    for (int i = 0; i < 10; ++i)
        if (seats[i].used && seats[i].human && holds(seats[i])) mask = u16(mask | (1u << i));
    return mask;
}

}  // namespace

RoomServer::RoomServer(u32 rooms, const RoomConfig& config, u16 gameBase, u16 dataBase)
    : log_(config.log), store_(std::make_unique<BulkStore>(config.bulkMemoryBytes)), born_(plat::TimeGetTime())
{
    // Random squads and start values differ from one server start to the next.
    seed_ = u32(std::chrono::system_clock::now().time_since_epoch().count()) ^ (born_ * 2654435761u);
    rooms = std::clamp<u32>(rooms, 1, 5);
    listening_ = true;
    for (u32 r = 0; r < rooms; ++r) {
        auto* room = new Room;
        room->index = r;
        room->config = config;
        room->config.capacity = std::clamp<u32>(config.capacity, 1, 10);
        room->gamePort = gameBase ? u16(gameBase + r) : 0;
        room->dataPort = dataBase ? u16(dataBase + r) : 0;
        // A newcomer's handshake waits behind whatever strangers keep
        // trying, never dropped for a full queue and tried again a second
        // later (the system bounds it further).
        room->gameListener = plat::NetListenTcp(config.listenIp, &room->gamePort, kListenBacklog);
        room->dataListener = plat::NetListenTcp(config.listenIp, &room->dataPort, kListenBacklog);
        if (room->gameListener == plat::InvalidSocket || room->dataListener == plat::InvalidSocket) listening_ = false;
        // Room settings: one frame per key state, delay 2, chat on, random
        // stage, rates 1, 5 minutes, default music.
        room->settings[0] = 4;
        PutU32(room->settings + 1, 1);
        PutU32(room->settings + 5, 2);
        room->settings[9] = 1;
        PutI32(room->settings + 10, -1);
        PutF32(room->settings + 14, 1.0f);
        PutF32(room->settings + 18, 1.0f);
        PutU32(room->settings + 22, 5);
        PutF32(room->settings + 28, 1.0f);
        PutU32(room->settings + 32, u32(-1));
        rooms_.push_back(room);
    }
    thread_ = std::thread([this] { Run(); });
    // Giving memory back walks the whole heap: on a thread of its own, so
    // the rooms are never kept waiting for it.
    trimmer_ = std::thread([this] {
        while (!stop_) {
            if (trimWanted_.exchange(false)) plat::ReleaseFreeMemory();
            plat::Sleep(100);
        }
    });
}

RoomServer::~RoomServer()
{
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (trimmer_.joinable()) trimmer_.join();
    TellUnlogged(true);
    for (Room* room : rooms_) {
        for (Conn* c : room->conns) {
            plat::NetClose(c->socket);
            delete c;
        }
        plat::NetClose(room->gameListener);
        plat::NetClose(room->dataListener);
        delete room;
    }
}

u16 RoomServer::GamePort(u32 room) const { return room < rooms_.size() ? rooms_[room]->gamePort : 0; }
u16 RoomServer::DataPort(u32 room) const { return room < rooms_.size() ? rooms_[room]->dataPort : 0; }

u32 RoomServer::Participants(u32 room)
{
    std::lock_guard<std::mutex> hold(lock_);
    if (room >= rooms_.size()) return 0;
    u32 n = 0;
    for (const auto& s : rooms_[room]->seats) n += s.used && s.human;
    return n;
}

u32 RoomServer::SeatsUsed(u32 room)
{
    std::lock_guard<std::mutex> hold(lock_);
    if (room >= rooms_.size()) return 0;
    u32 n = 0;
    for (const auto& s : rooms_[room]->seats) n += s.used;
    return n;
}

u32 RoomServer::Connections(u32 room)
{
    std::lock_guard<std::mutex> hold(lock_);
    return room < rooms_.size() ? u32(rooms_[room]->conns.size()) : 0;
}

bool RoomServer::BattleRunning(u32 room)
{
    std::lock_guard<std::mutex> hold(lock_);
    return room < rooms_.size() && rooms_[room]->running;
}

u32 RoomServer::StartValue(u32 room)
{
    std::lock_guard<std::mutex> hold(lock_);
    return room < rooms_.size() ? rooms_[room]->startValue : 0;
}

u16 RoomServer::ReadySeats(u32 room)
{
    std::lock_guard<std::mutex> hold(lock_);
    if (room >= rooms_.size()) return 0;
    return PlayerSeats(rooms_[room]->seats, [](const auto& s) { return s.ready == 1; });
}

u32 RoomServer::Stakes(u32 room) const
{
    std::lock_guard<std::mutex> hold(lock_);
    return room < rooms_.size() ? rooms_[room]->stakes : 0;
}

u16 RoomServer::SeatsInBattle(u32 room)
{
    std::lock_guard<std::mutex> hold(lock_);
    if (room >= rooms_.size() || !rooms_[room]->running) return 0;
    return PlayerSeats(rooms_[room]->seats, [](const auto& s) { return s.inBattle != 0; });
}

u64 RoomServer::Dropped()
{
    std::lock_guard<std::mutex> hold(lock_);
    return dropped_;
}

u64 RoomServer::BufferedBytes()
{
    std::lock_guard<std::mutex> hold(lock_);
    u64 n = store_->MemoryBytes();
    for (Room* room : rooms_)
        for (Conn* c : room->conns) n += c->in.capacity() + c->out.capacity() + c->stage.capacity();
    return n;
}

RoomServer::SpillFigures RoomServer::SpillFile()
{
    std::lock_guard<std::mutex> hold(lock_);
    return {store_->FileAllocated(), store_->FileBytes(), store_->SegmentBytes(), store_->FileBlock()};
}

u32 RoomServer::UploadsWaiting(u32 room, u32 slot)
{
    std::lock_guard<std::mutex> hold(lock_);
    if (room >= rooms_.size() || slot >= 10 || !rooms_[room]->seats[slot].game) return 0;
    return u32(rooms_[room]->seats[slot].game->later.size());
}

u64 RoomServer::Turns()
{
    std::lock_guard<std::mutex> hold(lock_);
    return turns_;
}

std::vector<std::vector<u8>> RoomServer::Received(u32 room)
{
    std::lock_guard<std::mutex> hold(lock_);
    return room < rooms_.size() ? rooms_[room]->log : std::vector<std::vector<u8>>{};
}

u32 RoomServer::HadSince(const Room& room, int slot, u32 since, u32 asOf)
{
    const Conn* c = slot >= 0 && slot < 10 ? room.seats[slot].game : nullptr;
    if (!c) return since;
    return c->need.Since(since, asOf);
}

void RoomServer::Run()
{
    const u32 lifetime = rooms_.empty() ? 0 : rooms_[0]->config.lifetimeMs;
    lastTurn_ = polledAt_ = born_;
    while (!stop_ && (lifetime == 0 || plat::TimeGetTime() - born_ < lifetime)) {
        {
            std::lock_guard<std::mutex> hold(lock_);
            ++turns_;
            const u32 now = plat::TimeGetTime();
            const bool late = now - lastTurn_ > kLateTurnMs;
            // What the players sent while the server was held comes in one
            // burst: each seat may relay what its rates allowed meanwhile.
            if (late)
                for (Room* room : rooms_)
                    for (Room::Seat& s : room->seats)
                        if (s.used && s.human) s.HoldRates(lastTurn_, now, room->config);
            lastTurn_ = now;
            for (Room* room : rooms_) Step(*room, late);
            for (Room* room : rooms_) RepairTimers(*room);
            for (Room* room : rooms_) HoldTimers(*room);
            if (plat::TimeGetTime() - lastTell_ >= 1000) {
                lastTell_ = plat::TimeGetTime();
                TellUnlogged(false);
            }
            freedBytes_ += store_->TakeFreed();
            // The allocator keeps what large buffers freed unless asked: a
            // server that held many of them goes back near its starting size.
            if (freedBytes_ >= kTrimAfterBytes && plat::TimeGetTime() - lastTrim_ >= kTrimEveryMs) {
                lastTrim_ = plat::TimeGetTime();
                freedBytes_ = 0;
                trimWanted_ = true;
            }
        }
        Wait();
    }
}
