#pragma once
// One line of the chat log shown in rooms and battles; the log is the
// application's CList<ChatNode>, newest line first.
#include <string>

#include "engine/core/TaskList.h"
#include "platform/core/Types.h"

// The lines the log keeps; older ones go as new ones come.
inline constexpr u32 kChatLogLines = 100;

class ChatNode : public CListNode<ChatNode> {
public:
    u32 colour = 0xFFFFFFFFu; // ARGB
    std::string text;
    u64 number = 0; // lines added before it since the start, plus one
};
