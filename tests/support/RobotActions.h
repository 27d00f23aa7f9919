#pragma once
// What the robot action tests stand a robot on: a type whose listed actions
// have a script that never ends by itself, and the buttons a frame holds as
// bits of one mask (bit b for input byte b).
#include <initializer_list>

#include "platform/core/Types.h"
#include "robot/RobotType.h"
#include "robot/actions/ActionCore.h"
#include "script/ScriptCommand.h"

struct ScriptedType {
    RobotModelData data;
    explicit ScriptedType(std::initializer_list<i32> actions)
    {
        for (i32 a : actions) {
            data.scriptTables[a] = new ScriptEntry[1];
            data.scriptTables[a][0].wait = 999999999;
            data.scriptEntryCounts[a] = 1;
        }
    }
};

inline constexpr u32 kHeldShot = 1u << kInShot, kHeldSaber = 1u << kInSaber, kHeldGuard = 1u << kInGuard;
