#pragma once
// What a game's room showed and said, as it writes it to Room.log beside
// its executable under the room-log test switch (QUILLON_TEST_ROOM_LOG=1).
#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

// One state of a game's rows: the slots shown ready, sending their pilot
// data, and in the battle; and every row shown at all (seated).
struct Rows {
    std::set<int> ready, sending, battle, seated;
    // As the log writes them.
    std::string Text() const
    {
        std::string text;
        for (const auto* list : {&ready, &sending, &battle}) {
            text += list == &ready ? "ready=" : list == &sending ? " sending=" : " battle=";
            for (int slot : *list) text += (text.back() == '=' ? "" : ",") + std::to_string(slot);
        }
        return text;
    }
};

// A file the game is still writing, whole (our own file layer would refuse it).
inline std::string ReadWhileWritten(const std::string& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::set<int> RoomLogSlots(const std::string& list)
{
    std::set<int> slots;
    for (size_t at = 0; at < list.size();) {
        const size_t end = std::min(list.find(',', at), list.size());
        slots.insert(std::stoi(list.substr(at, end - at)));
        at = end + 1;
    }
    return slots;
}

// The last room of a game's Room.log (each room scene's lines follow a line
// "room"): each line what its rows showed from then on ("rows ready=0
// sending= battle=1,2 seated=0,1,2"), what its room said ("says ...") or a
// line its chat showed ("chat ...").
struct RoomLog {
    struct Line {
        Rows rows;             // as they stood when the line was written
        std::string said;      // empty for a rows line
        std::string settings;  // the settings shown then ("hp=1.00 energy=...")
        std::string chat;      // a line the chat showed, from then on
    };
    std::vector<Line> lines;
    int rooms = 0;  // room scenes so far: the login's, then one after each battle

    explicit RoomLog(const std::string& path)
    {
        std::ifstream in(path);
        Rows now;
        std::string shown;
        for (std::string line; std::getline(in, line);) {
            if (line == "room") lines.clear(), ++rooms;
            if (line.rfind("settings ", 0) == 0) shown = line.substr(9);
            if (line.rfind("says ", 0) == 0) {
                lines.push_back({now, line.substr(5), shown, ""});
                continue;
            }
            if (line.rfind("chat ", 0) == 0) {
                lines.push_back({now, "", shown, line.substr(5)});
                continue;
            }
            const size_t r = line.find("ready="), s = line.find(" sending="), b = line.find(" battle="),
                         t = line.find(" seated=");
            if (line.rfind("rows ", 0) != 0 || r == std::string::npos || s == std::string::npos ||
                b == std::string::npos || t == std::string::npos)
                continue;
            now.ready = RoomLogSlots(line.substr(r + 6, s - r - 6));
            now.sending = RoomLogSlots(line.substr(s + 9, b - s - 9));
            now.battle = RoomLogSlots(line.substr(b + 8, t - b - 8));
            now.seated = RoomLogSlots(line.substr(t + 8));
            lines.push_back({now, "", shown, ""});
        }
    }
    // The rows as they stand after the last line (a rows line or another).
    const Rows* Last() const { return lines.empty() ? nullptr : &lines.back().rows; }
    // Whether any line of this room was as `shown` asks.
    template <class Shown>
    bool Showed(Shown shown) const
    {
        return std::any_of(lines.begin(), lines.end(), shown);
    }
    std::string Settings() const { return lines.empty() ? "" : lines.back().settings; }
    std::vector<std::string> Said() const
    {
        std::vector<std::string> said;
        for (const Line& l : lines)
            if (!l.said.empty()) said.push_back(l.said);
        return said;
    }
    std::vector<std::string> Chat() const
    {
        std::vector<std::string> chat;
        for (const Line& l : lines)
            if (!l.chat.empty()) chat.push_back(l.chat);
        return chat;
    }
};
