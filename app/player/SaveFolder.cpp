#include "app/player/SaveFolder.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

#include "app/core/Application.h"
#include "app/core/Config.h"
#include "app/core/ScreenShot.h"
#include "app/core/TestSwitches.h"
#include "platform/core/FileSystem.h"
#include "platform/core/MessageBox.h"
#include "platform/core/Registry.h"
#include "platform/core/SingleInstance.h"
#include "platform/core/System.h"

namespace {

SaveReadFault g_readFault = nullptr;

// How many set-aside copies of one file are kept before the next one stays
// where it is.
constexpr int MaxSetAsideCopies = 100;

// Files that could be neither read nor moved this run; saving over them
// would replace data the game never saw with what it made up in its place.
std::set<std::string>& LockedFiles()
{
    static std::set<std::string> locked;
    return locked;
}

std::string BaseName(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The first of "<path>.bad", "<path>.bad.1", ... that names nothing yet.
std::string FreeSetAsideName(const std::string& path)
{
    for (int n = 0; n < MaxSetAsideCopies; ++n) {
        const std::string name = n == 0 ? path + ".bad" : path + ".bad." + std::to_string(n);
        if (!plat::PathExists(name.c_str())) return name;
    }
    return {};
}

void Tell(const std::string& caption, const std::string& text)
{
    const CApplication* app = GetApplication();
    plat::ShowMessageBox(app ? app->mainWindow : nullptr, text.c_str(), caption.c_str());
}

// A save not yet on disk: the whole image, for the folder it was made for.
struct PendingSave {
    std::string fileName;
    std::string folder;
    std::vector<u8> image;
};

// Newest first, one per file.
std::vector<PendingSave>& Pending()
{
    static std::vector<PendingSave> pending;
    return pending;
}

bool g_atExit = false;

// The save folder this game holds, so no other game writes into it while
// this one runs: held from the start when it can be made then, else from
// the first save that makes it.
struct FolderHold {
    plat::SingleInstanceLock lock;
    std::string folder;
};

FolderHold& Held()
{
    static FolderHold hold;
    return hold;
}

// Holds `folder` (which exists) unless this game holds it already. On the
// folder itself: a lock file could not be made in a folder the player may
// not write, and the folder would be held by nobody. AlreadyRunning:
// another game holds it.
plat::InstanceResult HoldFolder(const std::string& folder)
{
    FolderHold& held = Held();
    // The folder the saves are written into, found as their paths are.
    const std::string resolved = plat::ResolvePath(folder.c_str());
    if (held.lock.IsHeld() && held.folder == resolved) return plat::InstanceResult::Acquired;
    const plat::InstanceResult result = held.lock.AcquireFolder(resolved.c_str());
    held.folder = held.lock.IsHeld() ? resolved : std::string();
    return result;
}

// What the player calls the file.
std::string SaveLabel(const std::string& fileName)
{
    const auto endsWith = [&](const char* end) {
        const size_t n = std::strlen(end);
        return fileName.size() > n && fileName.compare(fileName.size() - n, n, end) == 0;
    };
    if (fileName == "vant-D") return "部件数据";
    if (endsWith(".psd")) return "玩家资料 " + fileName.substr(0, fileName.size() - 4);
    if (fileName.compare(0, 6, "score_") == 0) return "排行榜 " + fileName;
    return fileName;
}

std::string JoinLabels(const std::vector<std::string>& labels)
{
    std::string joined;
    for (const std::string& label : labels) joined += (joined.empty() ? "" : "、") + label;
    return joined;
}

bool WritePending(const std::string& path, const std::vector<u8>& image)
{
    // A scripted test's full disk: room comes back only for the last try.
    if (GetTestSwitches().fullDisk && !g_atExit) return false;
    return plat::WriteFileAtomic(path.c_str(), image.data(), image.size());
}

// Writes every pending save, the newest (the one just made) first, and says
// in one notice what is still not on disk; retries that now went through
// after failing before are said too. wasPending: whether the newest had
// failed before this save.
void SavePending(bool wasPending)
{
    const std::string folder = GetSaveFolder();
    const bool folderMade = !folder.empty() && EnsureSaveFolder();
    // A folder made after the start is held from the save that makes it;
    // one another game holds is not written, and the save waits as a
    // failed one does.
    const bool heldElsewhere = folderMade && HoldFolder(folder) == plat::InstanceResult::AlreadyRunning;
    std::vector<std::string> failed, recovered;
    std::vector<PendingSave>& pending = Pending();
    bool newest = true;
    for (size_t i = 0; i < pending.size(); newest = false) {
        const PendingSave& save = pending[i];
        // Made for another save folder (a test's earlier one): not this one's to write.
        if (save.folder != folder) {
            pending.erase(pending.begin() + i);
            continue;
        }
        if (folderMade && !heldElsewhere && WritePending(folder + "/" + save.fileName, save.image)) {
            if (!newest || wasPending) recovered.push_back(SaveLabel(save.fileName));
            pending.erase(pending.begin() + i);
            continue;
        }
        failed.push_back(SaveLabel(save.fileName));
        ++i;
    }
    if (!recovered.empty()) {
        const std::string text = "数据已保存（" + JoinLabels(recovered) + "）";
        if (g_atExit)
            plat::ReportError("save", text.c_str());
        else
            Tell("", text);
    }
    if (failed.empty()) return;
    const std::string what = "无法保存数据（" + JoinLabels(failed) + "）";
    const std::string where = folder.empty()  ? "找不到存档文件夹（HOME 与 XDG_DATA_HOME 都未设置）"
                              : !folderMade    ? "无法创建存档文件夹 " + folder
                              : heldElsewhere ? "另一个正在运行的游戏正在使用同一个存档文件夹 " + folder
                                              : std::string();
    if (g_atExit)
        Tell("Tervalis", what + "，这些更改已丢失" + (where.empty() ? "：" + folder : "：" + where));
    else
        Tell("", what + (where.empty() ? "" : "：" + where) + "，已留在内存中，下次保存时再试");
}

} // namespace

std::string GetSaveFolder()
{
    const std::string base = plat::GetLocalAppDataFolder();
    if (base.empty()) return {};
    return base + "/Tervalis";
}

bool EnsureSaveFolder()
{
    const std::string folder = GetSaveFolder();
    // A fresh account may lack every folder from its home on.
    return !folder.empty() && plat::CreateDirectoryTree(folder.c_str());
}

bool HoldSaveFolder()
{
    return !EnsureSaveFolder() || HoldFolder(GetSaveFolder()) != plat::InstanceResult::AlreadyRunning;
}

bool IsPlainFileName(const char* fileName)
{
    if (!fileName || !fileName[0]) return false;
    if (std::strcmp(fileName, ".") == 0 || std::strcmp(fileName, "..") == 0) return false;
    return std::strpbrk(fileName, "/\\") == nullptr;
}

std::string SaveFilePath(const char* fileName)
{
    if (!IsPlainFileName(fileName)) return {};
    const std::string folder = GetSaveFolder();
    if (folder.empty()) return {};
    return folder + "/" + fileName;
}

bool WriteSaveFile(const char* fileName, const void* data, u32 size)
{
    if (!IsPlainFileName(fileName) || (data == nullptr && size != 0)) return false;
    const std::string path = SaveFilePath(fileName);
    if (!path.empty() && KeptFileIsLocked(path)) return false;
    // The newest image of the file replaces any older one still pending.
    std::vector<PendingSave>& pending = Pending();
    const auto older = std::find_if(pending.begin(), pending.end(),
                                    [&](const PendingSave& p) { return p.fileName == fileName; });
    const bool wasPending = older != pending.end();
    if (wasPending) pending.erase(older);
    const u8* bytes = static_cast<const u8*>(data);
    pending.insert(pending.begin(), PendingSave{fileName, GetSaveFolder(), std::vector<u8>(bytes, bytes + size)});
    SavePending(wasPending);
    return std::none_of(pending.begin(), pending.end(), [&](const PendingSave& p) { return p.fileName == fileName; });
}

void SavePendingAtExit()
{
    if (Pending().empty()) return;
    g_atExit = true;
    SavePending(true);
    g_atExit = false;
    // Said and lost: nothing is left to try.
    Pending().clear();
}

std::vector<std::string> PendingSaveNames()
{
    std::vector<std::string> names;
    const std::string folder = GetSaveFolder();
    for (const PendingSave& save : Pending())
        if (save.folder == folder) names.push_back(save.fileName);
    return names;
}

bool SaveIsPending(const char* fileName)
{
    const std::vector<std::string> names = PendingSaveNames();
    return fileName && std::find(names.begin(), names.end(), fileName) != names.end();
}

void DropPendingSave(const char* fileName)
{
    std::erase_if(Pending(), [&](const PendingSave& p) { return fileName && p.fileName == fileName; });
}

int LoadSaveFile(const char* fileName, u32 maxBytes, const std::function<bool(const u8*, u32)>& accept)
{
    // A save not yet on disk is newer than the file there.
    const std::string folder = GetSaveFolder();
    for (const PendingSave& save : Pending())
        if (fileName && save.fileName == fileName && save.folder == folder && save.image.size() <= maxBytes &&
            accept(save.image.data(), u32(save.image.size())))
            return KeptFileRead;
    const std::string path = SaveFilePath(fileName);
    if (path.empty()) return KeptFileMissing;
    const plat::FileId file =
        g_readFault && g_readFault(fileName) ? plat::InvalidFile : plat::OpenFile(path.c_str(), plat::FileMode::Read);
    if (file == plat::InvalidFile) {
        if (!plat::PathExists(path.c_str())) return KeptFileMissing;
        SetAsideKeptFile(path, true);
        return KeptFileRefused;
    }
    // One byte past the largest file tells a larger one without reading it all.
    const i64 size = plat::GetFileSize(file);
    std::vector<u8> bytes(size_t(std::clamp<i64>(size, 0, i64(maxBytes) + 1)));
    const bool read = size >= 0 && plat::ReadFile(file, bytes.data(), bytes.size()) == i64(bytes.size());
    plat::CloseFile(file);
    if (!read) {
        SetAsideKeptFile(path, true);
        return KeptFileRefused;
    }
    if (bytes.size() <= maxBytes && accept(bytes.data(), u32(bytes.size()))) return KeptFileRead;
    SetAsideKeptFile(path, false);
    return KeptFileRefused;
}

std::string SetAsideKeptFile(const std::string& path, bool unreadable)
{
    // A folder in the file's place is no file to move: it stays, closed to
    // saving like any file that could not be moved.
    const bool movable = !plat::IsDirectory(path.c_str());
    const std::string aside = movable ? FreeSetAsideName(path) : std::string();
    const char* what = unreadable ? "文件无法读取：" : "文件已损坏：";
    if (!aside.empty() && plat::RenameFile(path.c_str(), aside.c_str())) {
        // Once: the file is out of the way, so the next read finds none.
        Tell(BaseName(path), what + BaseName(path) + "，已保留为 " + aside + "，改用默认数据");
        return aside;
    }
    if (!LockedFiles().insert(path).second) return {};
    Tell(BaseName(path), what + path + "，无法移开，文件保持原样，本次不会覆盖保存");
    return {};
}

bool KeptFileIsLocked(const std::string& path)
{
    return LockedFiles().count(path) != 0;
}

bool SaveFileIsKept(const char* fileName)
{
    const std::string path = SaveFilePath(fileName);
    return !path.empty() && KeptFileIsLocked(path);
}

void RemoveInterruptedWrites(const WrittenWhole& written)
{
    if (written.folder.empty()) return;
    // Only the temporary names WriteFileAtomic gives the game's own files:
    // a player's files beside them are theirs, whatever they are called.
    plat::FileFind find;
    plat::FindEntry entry;
    std::vector<std::string> leftovers;
    for (bool more = find.First((written.folder + "/*.tmp-*").c_str(), entry); more; more = find.Next(entry)) {
        if (entry.isDirectory) continue;
        for (const std::string& names : written.names)
            if (plat::IsAtomicWriteTemporary(entry.name.c_str(), names.c_str())) {
                leftovers.push_back(written.folder + "/" + entry.name);
                break;
            }
    }
    find.Close();
    for (const std::string& path : leftovers) plat::DeleteFile(path.c_str());
}

std::vector<WrittenWhole> FoldersWrittenWhole(const CApplication& app)
{
    const auto split = [](const std::string& path) {
        const size_t slash = path.find_last_of('/');
        return slash == std::string::npos ? std::pair<std::string, std::string>{".", path}
                                          : std::pair{path.substr(0, slash), path.substr(slash + 1)};
    };
    const auto [configFolder, config] = split(ConfigPath(app));
    const auto [registryFolder, registry] = split(plat::GetRegistryFile());
    return {{configFolder, {config}},
            {ScreenShotFolder(app), {"Shot*.png"}},
            {GetSaveFolder(), {"*.psd", "vant-D", "score_*.dat"}},
            {registryFolder, {registry}}};
}

void RemoveInterruptedWritesAtStartUp(const CApplication& app)
{
    for (const WrittenWhole& written : FoldersWrittenWhole(app)) RemoveInterruptedWrites(written);
}

void SetSaveReadFault(SaveReadFault fails)
{
    g_readFault = fails;
}
