#pragma once
// The script messages the game would show, caught instead: with
// SetScriptMessageHook(CaptureScriptMessage) each lands in gScriptMessages
// as "caption|text".
#include <string>
#include <vector>

inline std::vector<std::string> gScriptMessages;
inline void CaptureScriptMessage(const char* text, const char* caption)
{
    gScriptMessages.push_back(std::string(caption) + "|" + text);
}
