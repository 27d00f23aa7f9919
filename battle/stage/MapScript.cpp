// The small scripts of a stage: part scripts set the stage-wide look (fog,
// light, sky, area wall, music), object scripts set a placed object's
// variables, its cell's water height, or turn the placement into a start
// point.
#include <cstdint>
#include <cstring>
#include <string>

#include "battle/stage/BattleMap.h"
#include "engine/core/ScriptTokenizer.h"
#include "platform/math/Math.h"

namespace {

// Reads "Unknown script. Loading aborted." UnknownText adds it when a script's loop breaks off at
// a statement it can't place.
constexpr const char kUnknownText[] = "不明なスクリプト。読み込み中断";
constexpr const char kUnknownCaption[] = "Map Script";
// Reads "Invalid variable number", under a caption meaning "Script error".
constexpr const char kBadNumberText[] = "変数番号が不正";
constexpr const char kBadNumberCaption[] = "スクリプトエラー";

// The type decides how a named variable's value is read and stored: ReadFloat with SetFloat for a
// float, ReadInt with SetInt otherwise.
struct KeyInfo {
    const char* name;
    i32 type;
};

// Slot order; the index is the slot.
constexpr KeyInfo kKeys[kMapKeyedVarCount] = {
    {"Hp", kMapVarTypeInt},
    {"HitProc", kMapVarTypeInt},
    {"Flag", kMapVarTypeInt},
    {"HitFlag", kMapVarTypeInt},
    {"DestroyProc", kMapVarTypeInt},
    {"DestroyParam00", kMapVarTypeInt},
    {"DestroyParam01", kMapVarTypeInt},
    {"DestroyParam02", kMapVarTypeInt},
    {"DestroyParam03", kMapVarTypeInt},
    {"DestroyParam04", kMapVarTypeInt},
    {"DestroyParam05", kMapVarTypeInt},
    {"DestroyParam06", kMapVarTypeInt},
    {"DestroyParam07", kMapVarTypeInt},
    {"DestroyParam08", kMapVarTypeInt},
    {"DestroyParam09", kMapVarTypeInt},
    {"ShadowFlag", kMapVarTypeInt},
    {"AlphaTestFlag", kMapVarTypeInt},
    {"CullFar", kMapVarTypeFloat},
    {"ShadowDrawFlag", kMapVarTypeInt},
    {"CullMode", kMapVarTypeInt},
    {"CamAlpha", kMapVarTypeInt},
    {"LightEnable", kMapVarTypeInt},
    {"DrawMode", kMapVarTypeInt},
    {"DrawGroup", kMapVarTypeInt},
    {"ZWriteEnable", kMapVarTypeInt},
};

// Steps over what every script may hold between statements. true when the
// cursor moved; *end is set at the terminating zero.
bool SkipFiller(ScriptTokenizer& t, bool* end)
{
    // One piece of filler is taken per call, so callers loop until this returns false. False with
    // *end unset means that the cursor stands on something that should be a statement.
    const char* at = t.GetCursor();
    *end = false;
    if (at[0] == '\0') {
        *end = true;
        return false;
    }
    if (at[0] == ' ' || at[0] == '\t' || at[0] == ';') {
        t.Advance(1);
        return true;
    }
    // Only the pair counts as a line end. A lone '\r' or '\n' is no filler and ends up as unknown
    // text in the callers.
    if (at[0] == '\r' && at[1] == '\n') {
        t.Advance(2);
        return true;
    }
    if (at[0] == '\'') {
        t.SkipLine();
        return true;
    }
    return false;
}

// A bracketed variable number. One that is itself a variable is no number
// at all: it reads as out of range, without stepping into it.
i32 ReadIndex(ScriptTokenizer& t)
{
    t.SkipBlanks();
    if (t.GetCursor()[0] == '@') {
        char skipped[32];
        t.Advance(1);
        t.ReadToken(skipped);
        // The largest i32 passes no "n >= count" test, so the callers' own range checks report it
        // like any other bad number.
        return INT32_MAX;
    }
    return t.GetInt();
}

// An operand naming a script variable reads 0: a stage script's variable
// tables are always empty. It is stepped over here rather than by the
// tokenizer, so a bad one adds to the load's messages instead of showing a
// box of its own.
bool SkipVariableOperand(ScriptTokenizer& t, BattleMap* map)
{
    t.SkipBlanks();
    // Only blanks are consumed in this case, so ReadInt and ReadFloat can go on to read a plain
    // number from the same place.
    if (t.GetCursor()[0] != '@') return false;
    t.Advance(1);
    char word[32];
    t.ReadToken(word);
    const char open = t.GetCursor()[0];
    if (open == '[' || open == '(') {
        t.Advance(1);
        const i32 n = ReadIndex(t);
        // A bad number still returns true below: the operand counts as read, with the value 0.
        if (n < 0 || n >= ScriptTokenizer::kVarCount) map->AddMessage(kBadNumberText, kBadNumberCaption);
        t.SkipBlanks();
        t.SkipChar();
        t.ReadToken(word);
    }
    return true;
}

i32 ReadInt(ScriptTokenizer& t, BattleMap* map)
{
    if (SkipVariableOperand(t, map)) return 0;
    return t.GetInt();
}

f32 ReadFloat(ScriptTokenizer& t, BattleMap* map)
{
    if (SkipVariableOperand(t, map)) return 0.0f;
    return t.GetFloat();
}

// The key, blanks, one character (the '=' or '(').
void OpenValues(ScriptTokenizer& t, size_t keyLength)
{
    // keyLength is 0 when ReadToken has already carried the cursor past the name. The character
    // skipped below is not checked.
    t.Advance(keyLength);
    t.SkipBlanks();
    t.SkipChar();
}

// Blanks, one character (the ';' or ')').
void CloseValues(ScriptTokenizer& t)
{
    t.SkipBlanks();
    t.SkipChar();
}

// A bare keyword stands alone: blanks, ';', a line end or the end follow.
bool StandsAlone(const char* after)
{
    // after[1] is looked at only once after[0] is '\r', so the test does not read beyond the
    // terminating zero. The check keeps a longer word such as "SkyXFileB" from passing as
    // "SkyXFile".
    return after[0] == '\0' || after[0] == ' ' || after[0] == '\t' || after[0] == ';' ||
           (after[0] == '\r' && after[1] == '\n');
}

void UnknownText(BattleMap* map)
{
    map->AddMessage(kUnknownText, kUnknownCaption);
}

// Trims in place; text of nothing but blanks becomes empty. Names compared with strcmp need this,
// since "int " would not equal "int".
void TrimRight(char* s)
{
    size_t n = std::strlen(s);
    while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\t')) s[--n] = '\0';
}

}  // namespace

// Matches by prefix and takes the first hit, so "HpMax" finds "Hp" and gives slot 0. No present
// key is the start of another, which makes the table order harmless to the search; a new key that
// begins with an earlier one would never be reached. Without a match the result is -1 and *type is
// left alone.
i32 CMapObjNode::LookupKey(const char* name, i32* type)
{
    if (!name) return -1;
    for (i32 i = 0; i < kMapKeyedVarCount; ++i) {
        if (TextStartsWith(name, kKeys[i].name)) {
            if (type) *type = kKeys[i].type;
            return i;
        }
    }
    return -1;
}

// Each pass of the loop skips one piece of filler or handles one statement. Settings go into the
// map as they are read, so those before an unknown statement or a refusal stay, and a later
// statement for the same setting overwrites the earlier one.
void MapPartData::ReadScript(BattleMap* map)
{
    if (!map) return;
    ScriptTokenizer t;
    t.ClearIntVars();
    t.ClearFloatVars();
    t.SetText(script.c_str());
    for (;;) {
        bool end = false;
        if (SkipFiller(t, &end)) continue;
        if (end || map->IsRefused()) return;
        const char* at = t.GetCursor();
        if (TextStartsWith(at, "AreaHitXFile")) {
            if (!StandsAlone(at + 12)) break;
            t.Advance(12);
            // The map gets a bare pointer while the part keeps the mesh, so the part's drawMesh
            // must stay in place as long as the map uses it. The same goes for the sky below.
            map->areaHitMesh = drawMesh.get();
        } else if (TextStartsWith(at, "SkyXFile")) {
            if (!StandsAlone(at + 8)) break;
            t.Advance(8);
            map->skyMesh = drawMesh.get();
            map->sky.mesh = drawMesh.get();
        } else if (TextStartsWith(at, "FogColor") || TextStartsWith(at, "LightColor")) {
            // Both colours share this branch; the flag picks the key length to step over, 8 or 10,
            // and the field to write.
            const bool fog = at[0] == 'F';
            OpenValues(t, fog ? 8 : 10);
            // Separate statements fix the reading order. As arguments of one call the three reads
            // could run in any order and mix up the channels.
            const i32 r = ReadInt(t, map);
            const i32 g = ReadInt(t, map);
            const i32 b = ReadInt(t, map);
            CloseValues(t);
            (fog ? map->fogColor : map->lightColor) = MapPackColor(r, g, b);
        } else if (TextStartsWith(at, "LightAmb")) {
            OpenValues(t, 8);
            const f32 r = ReadFloat(t, map);
            const f32 g = ReadFloat(t, map);
            const f32 b = ReadFloat(t, map);
            CloseValues(t);
            map->ambientColor = MapPackColorF(r, g, b);
        } else if (TextStartsWith(at, "LightDir")) {
            OpenValues(t, 8);
            Vec3 d;
            d.x = ReadFloat(t, map);
            d.y = ReadFloat(t, map);
            d.z = ReadFloat(t, map);
            CloseValues(t);
            // Scripts may give a direction of any length: 0, -2, 0 is stored as 0, -1, 0.
            plat::Vec3Normalize(&map->lightDir, &d);
        } else if (TextStartsWith(at, "BgmFileName")) {
            OpenValues(t, 11);
            const i32 i = ReadInt(t, map);
            t.SkipBlanks();
            char name[kMapNameSize];
            t.ReadToken(name);
            TrimRight(name);
            CloseValues(t);
            // The number indexes musicNames directly, so one out of range refuses the map before
            // anything is written.
            if (i < 0 || i >= kMapMusicNames) {
                map->Refuse("music number " + std::to_string(i) + " is outside 0-4");
                return;
            }
            map->musicNames[i] = name;
        } else {
            break;
        }
    }
    UnknownText(map);
}

// Returns 1 once a PopInfo has made the placement a start point, even if a later statement stops
// the script; otherwise 0.
int CMapObjNode::ReadScript(MapCell* cell)
{
    // Comes before the checks, so that an object without a cell or owner is reset too.
    ResetVars();
    if (!cell || !cell->owner) return 0;
    BattleMap* map = cell->owner;
    ScriptTokenizer t;
    t.ClearIntVars();
    t.ClearFloatVars();
    t.SetText(script.c_str());
    int result = 0;
    for (;;) {
        bool end = false;
        if (SkipFiller(t, &end)) continue;
        if (end || map->IsRefused()) return result;
        const char* at = t.GetCursor();
        // Variables are set by number or by name: "@int[3] = 1" and "@HitFlag = 1" both write slot
        // 3, HitFlag being the fourth entry of kKeys.
        if (at[0] == '@') {
            t.Advance(1);
            char name[64];
            t.ReadToken(name);
            TrimRight(name);
            if (std::strcmp(name, "int") == 0 || std::strcmp(name, "float") == 0) {
                const bool isFloat = name[0] == 'f';
                t.SkipBlanks();
                t.SkipChar();  // '['
                const i32 n = ReadIndex(t);
                t.SkipBlanks();
                t.SkipChar();  // ']'
                // A negative number refuses the whole map, while one that is too large adds a
                // message and ends only this script. A variable used as the number takes the
                // second way, as ReadIndex gives INT32_MAX for it.
                if (n < 0) {
                    map->Refuse("variable number " + std::to_string(n) + " is negative");
                    return result;
                }
                if (n >= kMapObjVarCount) {
                    map->AddMessage(kBadNumberText, kBadNumberCaption);
                    return result;
                }
                OpenValues(t, 0);
                if (isFloat)
                    SetFloat(n, ReadFloat(t, map));
                else
                    SetInt(n, ReadInt(t, map));
                CloseValues(t);
                continue;
            }
            i32 type = kMapVarTypeInt;
            const i32 slot = LookupKey(name, &type);
            if (slot < 0) {
                // The scanner now stands on the '=', which no statement starts with.
                map->AddMessage(kBadNumberText, kBadNumberCaption);
                // Leaving the loop adds the unknown-script message after this one.
                break;
            }
            OpenValues(t, 0);
            if (type == kMapVarTypeFloat)
                SetFloat(slot, ReadFloat(t, map));
            else
                SetInt(slot, ReadInt(t, map));
            CloseValues(t);
        } else if (at[0] == '#') {
            t.Advance(1);
            char name[64];
            t.ReadToken(name);
            t.SkipBlanks();
            t.SkipChar();
            // The cell reads the value from the same tokenizer, and a ';' after it is skipped as
            // filler on the next pass. For a key the cell does not know the value stays unread,
            // and the loop then meets it as a statement.
            cell->ReadCellKey(this, name, t);
        } else if (TextStartsWith(at, "PopInfo")) {
            OpenValues(t, 7);
            const i32 list = ReadInt(t, map);
            // These ten values are not used, but must be read to bring the cursor to the closing
            // character.
            for (int i = 0; i < 10; ++i) ReadInt(t, map);
            CloseValues(t);
            // List 3 puts this object's matrix into teamStarts[3] and list 999 puts it into
            // freeStarts; list 10 fits neither and refuses the map.
            if (list >= 0 && list < kMapTeamStartLists) {
                map->teamStarts[list].push_back(matrix);
            } else if (list == kMapFreeStartList) {
                map->freeStarts.push_back(matrix);
            } else {
                map->Refuse("start list " + std::to_string(list) + " is outside 0-9 and 999");
                return result;
            }
            result = 1;
        } else {
            break;
        }
    }
    UnknownText(map);
    return result;
}

// Expects the tokenizer just past the '='. The name is matched by prefix, and any other key
// returns without moving the cursor.
void MapCell::ReadCellKey(CMapObjNode* node, const char* name, ScriptTokenizer& tokenizer)
{
    (void)node;
    if (!name || !TextStartsWith(name, "WaterY")) return;
    tokenizer.SkipBlanks();
    if (tokenizer.GetCursor()[0] == '@') {
        // ReadFloat needs the owning map for its messages about bad variable numbers; the operand
        // itself gives a height of 0.
        waterY = owner ? ReadFloat(tokenizer, owner) : 0.0f;
        return;
    }
    waterY = tokenizer.GetFloat();
}
