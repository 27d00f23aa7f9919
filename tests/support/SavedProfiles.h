#pragma once
// Player profiles a real game's test folder starts with, and what the game
// saved in them.
#include <cstdio>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "app/player/PlayerProfile.h"
#include "platform/core/FileSystem.h"
#include "support/PlayFolder.h"

// A profile of `exp` experience, saved where the game of `folder` looks.
inline void SaveProfile(const PlayFolder& folder, const char* name, u32 exp)
{
    PlayerProfile profile;
    std::snprintf(profile.name, sizeof profile.name, "%s", name);
    profile.exp = exp;
    profile.rankLevel = RankForExp(exp);
    u8 image[ProfileFileSize];
    profile.WriteImage(image, 0x2468ACE1u);
    std::filesystem::create_directories(folder.temp / "data/Tervalis");
    ASSERT_TRUE(folder.temp.Write(std::string("data/Tervalis/") + name + ".psd",
                                  std::string(reinterpret_cast<const char*>(image), sizeof image)));
}

// The experience the game saved for `name`; -1 without a readable profile.
inline i64 SavedExp(const PlayFolder& folder, const char* name)
{
    std::string bytes;
    PlayerProfile profile;
    const std::string path = folder.temp / (std::string("data/Tervalis/") + name + ".psd");
    if (!plat::ReadWholeFile(path.c_str(), bytes)) return -1;
    if (profile.ReadImage(reinterpret_cast<const u8*>(bytes.data()), u32(bytes.size())) != 1) return -1;
    return profile.exp;
}
