// The sample battleship: a long hull ("body.x") with a flat deck robots can
// stand on, four turrets that turn and raise their barrels (the main cannon
// muzzles are weapon points 0-3), guns along both sides (points 4-13), two
// missile launchers aft (14, 15), two burners at the stern and the missile
// mesh its salvo flies with.
#include "tools/ShipData.h"

#include <cstdio>
#include <string>
#include <vector>

#include "engine/core/AssetFile.h"
#include "platform/core/FileSystem.h"
#include "platform/math/Math.h"
#include "tools/DataBytes.h"
#include "tools/DataHelpers.h"
#include "tools/RobotData.h"

namespace {

// Builds the sample ship from one flat node list and writes the same contents into two folders.
// Each node has a parent index, an offset from that parent and box half sizes. MakeShipFolder
// makes a mesh file per node and passes the same list on for the model tree, while the settings
// text refers to nodes by name, so a renamed node must also be changed in PointName or
// ShipSettingsText. A parent stands before its children in the list, and index 0 is the one root,
// where the tree walk starts.
struct ShipNode {
    std::string name;
    int parent;
    Vec3 at;
    Vec3 half;
};

std::vector<ShipNode> ShipNodes()
{
    std::vector<ShipNode> n = {
        {"Frame.x", -1, Vec3(0, 0, 0), Vec3(0.2f, 0.2f, 0.2f)},
        {"body.x", 0, Vec3(0, 0, 0), Vec3(3.0f, 1.5f, 11.0f)},
    };
    const f32 turretZ[4] = {7.0f, 3.5f, -3.5f, -7.0f};
    for (int i = 0; i < 4; ++i) {
        // The size before the push is the index the new node will get, so the barrel and then the
        // muzzle can name their parents.
        const int turret = static_cast<int>(n.size());
        n.push_back({"Turret" + std::to_string(i) + ".x", 1, Vec3(0, 2.0f, turretZ[i]), Vec3(0.9f, 0.4f, 0.9f)});
        const int barrel = static_cast<int>(n.size());
        n.push_back({"Barrel" + std::to_string(i) + ".x", turret, Vec3(0, 0.3f, 0.8f), Vec3(0.15f, 0.15f, 1.0f)});
        // Offsets add up along the chain: muzzle 0 rests at y 2.0 + 0.3 = 2.3 and z 7.0 + 0.8 +
        // 1.1 = 8.9, just past the barrel's tip at 8.8.
        n.push_back({"Muzzle" + std::to_string(i) + ".x", barrel, Vec3(0, 0, 1.1f), Vec3(0.05f, 0.05f, 0.05f)});
    }
    // A node holds at most ten children: the guns hang from two side rails
    // (4..13 alternate port and starboard from bow to stern), the launchers
    // and burners from the stern.
    const int port = static_cast<int>(n.size());
    n.push_back({"Port.x", 1, Vec3(-3.0f, 0.8f, 0.0f), Vec3(0.1f, 0.1f, 9.0f)});
    const int starboard = static_cast<int>(n.size());
    n.push_back({"Starboard.x", 1, Vec3(3.0f, 0.8f, 0.0f), Vec3(0.1f, 0.1f, 9.0f)});
    for (int i = 4; i < 14; ++i) {
        const bool left = i % 2 == 0;
        // The integer division gives both guns of a pair the same z: 4 and 5 stand at 8, 6 and 7
        // at 4, down to 12 and 13 at -8.
        const f32 z = 8.0f - static_cast<f32>((i - 4) / 2) * 4.0f;
        n.push_back({"Gun" + std::to_string(i) + ".x", left ? port : starboard, Vec3(left ? -0.3f : 0.3f, 0, z),
                     Vec3(0.2f, 0.2f, 0.5f)});
    }
    const int stern = static_cast<int>(n.size());
    n.push_back({"Stern.x", 1, Vec3(0.0f, 0.0f, -10.0f), Vec3(2.0f, 1.0f, 0.5f)});
    n.push_back({"Launcher14.x", stern, Vec3(-1.5f, 2.0f, 0.5f), Vec3(0.4f, 0.4f, 0.4f)});
    n.push_back({"Launcher15.x", stern, Vec3(1.5f, 2.0f, 0.5f), Vec3(0.4f, 0.4f, 0.4f)});
    // Relative to the stern node at z -10 this is -11.2, so the burner's front face touches the
    // hull's end at -11.
    n.push_back({"Burner0.x", stern, Vec3(-1.5f, 0.0f, -1.2f), Vec3(0.5f, 0.5f, 0.2f)});
    n.push_back({"Burner1.x", stern, Vec3(1.5f, 0.0f, -1.2f), Vec3(0.5f, 0.5f, 0.2f)});
    return n;
}

// Must give the same names as ShipNodes for points 0-15, since the settings find a weapon point by
// its node name.
std::string PointName(int i)
{
    if (i < 4) return "Muzzle" + std::to_string(i) + ".x";
    if (i < 14) return "Gun" + std::to_string(i) + ".x";
    return "Launcher" + std::to_string(i) + ".x";
}

// Depth first, a parent before its children and siblings in list order: Turret0, Barrel0, Muzzle0,
// then Turret1. The recursion ends because no node is its own ancestor.
void ShipOrder(const std::vector<ShipNode>& nodes, int at, std::vector<int>& out)
{
    out.push_back(at);
    for (int i = 0; i < static_cast<int>(nodes.size()); ++i)
        if (nodes[i].parent == at) ShipOrder(nodes, i, out);
}

// Appends exactly n bytes: the text, cut to n - 1 characters, then zeros, so a terminator always
// remains. n must be at least 1.
void PutShipName(std::string& s, const std::string& text, size_t n)
{
    std::string field(n, '\0');
    field.replace(0, std::min(text.size(), n - 1), text.substr(0, n - 1));
    s += field;
}

// "Script.ani": the model (a HOD tree) and 200 empty animations: a ship has
// no animations and no scripts.
std::string ShipAnimationFile(const std::vector<ShipNode>& nodes)
{
    std::vector<int> order;
    ShipOrder(nodes, 0, order);
    std::string s = "ANI";
    PutShipName(s, "Battleship.model", 256);
    s += "HOD";
    PutU32(s, 1);
    for (int i : order) {
        const ShipNode& node = nodes[i];
        u32 level = 0, children = 0;
        // Counts the steps up to the root: the frame is level 0, the hull 1, a turret 2, a barrel
        // 3 and a muzzle 4.
        for (int at = node.parent; at >= 0; at = nodes[at].parent) ++level;
        for (const ShipNode& other : nodes) children += other.parent == i;
        // The tree is stored without parent indexes; level, child count and the depth-first order
        // carry its shape.
        PutU32(s, level);
        PutU32(s, children);
        PutShipName(s, node.name, 256);
        Mat4 m;
        // Relative to the parent, as in the list, not a position in the whole ship.
        plat::MatrixTranslation(&m, node.at.x, node.at.y, node.at.z);
        PutMatrix(s, m);
    }
    for (int a = 0; a < 200; ++a) {
        PutShipName(s, "", 256);
        PutU32(s, 0);  // keys
        PutU32(s, 0);  // script entries
    }
    return s;
}

std::string ShipSettingsText()
{
    std::string s = "' Sample battleship\r\n";
    auto put = [&](const std::string& line) { s += line + "\r\n"; };
    put("Name=Leviathan;");
    put("NameEng=Leviathan;");
    put("HP=20000;");
    put("Generator=3000;");
    put("Energy=10000;");
    put("Score=1000;");
    put("RestBody=1;");
    put("LockDist=200;");
    for (int i = 0; i < 16; ++i) put("WEAPONPOINT(" + std::to_string(i) + ", " + PointName(i) + ", DOWN);");
    put("BURNERSET(0, Burner0.x, 3.0, x);");
    put("BURNERSET(1, Burner1.x, 3.0, x);");
    for (int i = 0; i < 4; ++i)
        put("BATTERY_SETTING(" + std::to_string(i) + ", 1, Turret" + std::to_string(i) + ".x, 1.0, 0.0, Barrel" +
            std::to_string(i) + ".x, 0.5, -0.5, 0.5);");
    put("LoadXFile(0, Missile.x, 1);");
    return s;
}

bool MakeShipFolder(const std::string& dir)
{
    if (!plat::CreateDirectory(dir.c_str())) {
        std::fprintf(stderr, "cannot create %s\n", dir.c_str());
        return false;
    }
    const std::vector<ShipNode> nodes = ShipNodes();
    bool ok = true;
    for (const ShipNode& n : nodes) {
        // rfind from position 0 is a prefix test, so guns and barrels come out darker than the
        // rest.
        const bool dark = n.name.rfind("Gun", 0) == 0 || n.name.rfind("Barrel", 0) == 0;
        // The &= still runs each write after a failure, so one bad file doesn't keep the others
        // from being written.
        ok &= WriteDataFile(dir + "/" + n.name, SampleBoxMesh(n.half, dark ? 0.3f : 0.55f, dark ? 0.3f : 0.6f, dark ? 0.35f : 0.65f),
                            AssetKey);
    }
    // Same half sizes as "body.x": turrets, guns and launchers add nothing to the hit hull.
    ok &= WriteDataFile(dir + "/hit.x", SampleBoxMesh(Vec3(3.0f, 1.5f, 11.0f), 0.5f, 0.5f, 0.5f), AssetKey);
    ok &= WriteDataFile(dir + "/Missile.x", SampleBoxMesh(Vec3(0.1f, 0.1f, 0.4f), 0.9f, 0.9f, 0.9f), AssetKey);
    ok &= WriteDataFile(dir + "/Script.spt", ShipSettingsText(), AssetKey);
    ok &= WriteDataFile(dir + "/Script.ani", ShipAnimationFile(nodes), 0);
    return ok;
}

}  // namespace

bool MakeShipData(const char* runFolder)
{
    const std::string robo = std::string(runFolder) + "/robo";
    if (!plat::CreateDirectory(robo.c_str())) {
        std::fprintf(stderr, "cannot create %s\n", robo.c_str());
        return false;
    }
    // The second folder is written only if the first succeeded.
    return MakeShipFolder(robo + "/senkan00") && MakeShipFolder(robo + "/senkan01");
}
