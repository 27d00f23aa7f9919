/*
 * Fills pilot slots from folders on disk or from bytes a peer sent, and hands out entries of the
 * computer-pilot table. A folder is entered for one scope; then either its script drives the
 * loading through the tokenizer, or a fixed set of file names is tried. Voices and peer pictures
 * are queued for a worker, and nothing of them can be heard or seen until TakeDecoded collects the
 * finished jobs on the main thread. Each slot has one budget for voices and one for pictures,
 * shared with its jobs, so bytes taken must be given back exactly once. Slot i of the registry
 * belongs to folder path i, so the folders are scanned before headers or pilots are loaded.
 */
#include "app/player/PilotRegistry.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/core/Application.h"
#include "app/core/SingletonLog.h"
#include "app/core/TestSwitches.h"
#include "app/player/SaveFolder.h"
#include "engine/core/AssetFile.h"
#include "engine/core/ComplaintLog.h"
#include "engine/core/ScriptTokenizer.h"
#include "engine/sound/VoiceDecoder.h"
#include "platform/core/DecodeHelper.h"
#include "platform/gfx/TextureFile.h"
#include "platform/core/FileSystem.h"
#include "platform/core/MessageBox.h"
#include "platform/core/TextCodec.h"

namespace {

constexpr const char* DefaultPilotName = "無名兵";

PilotScript::MessageHook g_messageHook = nullptr;
// A running total over all scripts; nothing here sets it back, so a reader compares two values of
// it.
std::atomic<u64> g_lineCountWork{0};

void Complain(const char* text, const char* caption = "")
{
    // The hook gets the text alone; the caption is used by the message box only.
    if (g_messageHook) g_messageHook(text);
    else plat::ShowMessageBox(nullptr, text, caption);
}

// A pilot script's complaints, placed by the reader's line: the tokenizer's
// own complaints go the same way.
class ScriptComplaints {
public:
    ScriptComplaints(ScriptTokenizer& tokenizer, const char* fileName) : tokenizer_(tokenizer), log_(fileName, Complain)
    {
        // The tokenizer keeps a bare pointer to this object, which is why copying is deleted and
        // why the destructor must take the reporter off: the tokenizer belongs to the caller and
        // outlives the complaints.
        tokenizer_.SetReporter(&ScriptComplaints::FromTokenizer, this);
    }
    ~ScriptComplaints() { tokenizer_.SetReporter(nullptr, nullptr); }
    ScriptComplaints(const ScriptComplaints&) = delete;
    ScriptComplaints& operator=(const ScriptComplaints&) = delete;

    void Add(const char* text, const char* caption = "") { log_.Add(text, caption, "line " + std::to_string(Line())); }

private:
    static void FromTokenizer(void* self, const char* text, const char* caption)
    {
        static_cast<ScriptComplaints*>(self)->Add(text, caption);
    }
    // Line of the cursor, counted on from the last complaint's place: a
    // script full of mistakes is walked once, not once per mistake.
    u32 Line()
    {
        const char* text = tokenizer_.GetText();
        const char* cursor = tokenizer_.GetCursor();
        if (text != countedText_ || cursor < countedTo_) {
            countedText_ = countedTo_ = text;
            line_ = 1;
        }
        // Added before the loop moves countedTo_, while the difference is still the distance about
        // to be walked.
        g_lineCountWork += u64(cursor - countedTo_);
        for (; countedTo_ < cursor; ++countedTo_)
            if (*countedTo_ == '\n') ++line_;
        return line_;
    }

    ScriptTokenizer& tokenizer_;
    ComplaintLog log_;
    const char* countedText_ = nullptr;
    const char* countedTo_ = nullptr;
    u32 line_ = 1;
};

// 0 stands for a missing file, an empty one and one whose size does not fit below 0xFFFFFFFF, so
// callers cannot tell these apart.
u32 FileSizeOf(const char* file)
{
    const plat::FileId f = plat::OpenFile(file, plat::FileMode::Read);
    if (f == plat::InvalidFile) return 0;
    const i64 size = plat::GetFileSize(f);
    plat::CloseFile(f);
    return size > 0 && size < 0xFFFFFFFFll ? u32(size) : 0;
}

// The first line of a text file, as a text-mode line read of at most
// maxBytes bytes: a line that fits keeps its line break. Cut so that no
// character is split. False when the file does not open.
bool ReadFirstLine(const char* file, char* out, size_t outSize, size_t maxBytes)
{
    // Cleared first, so that a file that is missing or empty leaves an empty string and not the
    // old text.
    std::memset(out, 0, outSize);
    const plat::FileId f = plat::OpenFile(file, plat::FileMode::Read);
    if (f == plat::InvalidFile) return false;
    char buffer[512] = {};
    // One byte less than the buffer is read, and the line is looked for within these 511 bytes
    // only.
    const i64 got = plat::ReadFile(f, buffer, sizeof buffer - 1);
    plat::CloseFile(f);
    if (got <= 0) return true;
    std::string line(buffer, size_t(got));
    // Ends the text at its first zero byte, as a C string would end.
    line.resize(std::strlen(line.c_str()));
    if (const size_t lf = line.find('\n'); lf != std::string::npos) line.resize(lf + 1);
    // Text-mode reading turns CR LF into LF. "Ace\r\n" has 5 bytes; the CR at index 3 is erased
    // and "Ace\n" is left.
    if (line.size() >= 2 && line[line.size() - 2] == '\r' && line.back() == '\n') line.erase(line.size() - 2, 1);
    if (line.size() > maxBytes) line.resize(maxBytes);
    // The smaller limit wins, with one byte for the terminator: a name gets 25 bytes (24 + 1), a
    // radio text 99 of its 100.
    plat::Utf8CopyTruncated(out, std::min(outSize, maxBytes + 1), line.c_str());
    return true;
}

// The pilot's name is the first line of "pilot.txt" without its line break:
// a name ending in one splits kill-log lines and is refused as a login ID.
void ReadPilotName(char* name, size_t size)
{
    // The result is not looked at: without the file the name is simply empty, and the callers then
    // put in the default name. SetDefaultNameIfEmpty must therefore come after this.
    ReadFirstLine("pilot.txt", name, size, 24);
    name[std::strcspn(name, "\r\n")] = '\0';
}

void ReadRadioTexts(PilotSlot& slot)
{
    // The names are relative, so the pilot's folder must be the current directory. A missing file
    // leaves its text empty.
    for (int i = 0; i < RadioTextCount; ++i) {
        char file[16];
        std::snprintf(file, sizeof file, "%d.txt", i);
        ReadFirstLine(file, slot.radioTexts[i], sizeof slot.radioTexts[i], 98);
    }
}

// Changes into a folder for one scope and back again.
class PilotFolderScope {
public:
    explicit PilotFolderScope(const char* folder) : saved_(plat::GetCurrentDirectory())
    {
        // The old directory was saved by the initialiser before this change. A null folder counts
        // as not entered, and callers must ask Entered() before they read relative names.
        entered_ = folder && plat::SetCurrentDirectory(folder);
    }
    ~PilotFolderScope() { plat::InheritCurrentDirectory(saved_); }
    bool Entered() const { return entered_; }

private:
    std::string saved_;
    bool entered_ = false;
};

// After a command word: blanks and the opening bracket.
void OpenOperands(ScriptTokenizer& t, const char* word)
{
    // For "LoadPic (3" this passes the 7 letters, the blank and the bracket, and leaves the cursor
    // on the 3.
    t.Advance(std::strlen(word));
    t.SkipBlanks();
    t.Advance(1);
}

// After the operands: blanks and the closing bracket.
void CloseOperands(ScriptTokenizer& t)
{
    t.SkipBlanks();
    t.Advance(1);
}

bool InTable(i32 n, i32 size) { return n >= 0 && n < size; }

// A file-name operand; blanks before the closing bracket are not part of it.
void ReadName(ScriptTokenizer& t, char (&out)[256])
{
    // Only the end is trimmed: "face.png \t" becomes "face.png", while blanks inside a name stay.
    t.ReadToken(out);
    size_t n = std::strlen(out);
    while (n > 0 && (out[n - 1] == ' ' || out[n - 1] == '\t')) out[--n] = '\0';
}

// Shifting by 20 rounds down to whole megabytes: 32u << 20 gives "32 MB".
std::string MegaBytes(u64 bytes) { return std::to_string(bytes >> 20) + " MB"; }

// The index identifies an entry, not the name: "(AI)21" and "(AI)29" each stand here twice, the
// latter with levels 5 and 2. Trailing blanks are part of the names. AiPilotCount must match the
// number of rows, since missing rows would become empty names of level 0.
const AiPilotRecord AiPilots[AiPilotCount] = {
    {"(AI)42    ", 10},
    {"(AI)41  ", 10},
    {"(AI)40    ", 10},
    {"(AI)39  ", 10},
    {"(AI)38  ", 10},
    {"(AI)37  ", 9},
    {"(AI)36    ", 9},
    {"(AI)35    ", 8},
    {"(AI)34        ", 8},
    {"(AI)33    ", 8},
    {"(AI)32", 7},
    {"(AI)31", 7},
    {"(AI)30  ", 6},
    {"(AI)29  ", 5},
    {"(AI)28  ", 5},
    {"(AI)27  ", 4},
    {"(AI)26  ", 3},
    {"(AI)25  ", 1},
    {"(AI)24    ", 1},
    {"(AI)23    ", 10},
    {"(AI)22  ", 1},
    {"(AI)21  ", 2},
    {"(AI)20  ", 2},
    {"(AI)19  ", 2},
    {"(AI)18  ", 2},
    {"(AI)17  ", 2},
    {"(AI)16  ", 2},
    {"(AI)15  ", 2},
    {"(AI)14  ", 2},
    {"(AI)21  ", 2},
    {"(AI)13  ", 2},
    {"(AI)12  ", 2},
    {"(AI)11  ", 2},
    {"(AI)10    ", 2},
    {"(AI)29  ", 2},
    {"(AI)9   ", 2},
    {"(AI)8   ", 2},
    {"(AI)7   ", 2},
    {"(AI)6   ", 2},
    {"(AI)5   ", 2},
    {"(AI)4    ", 2},
    {"(AI)3   ", 2},
    {"(AI)2   ", 2},
    {"(AI)1   ", 2},
};

}  // namespace

// A peer's picture on the worker: decoded in the helper, within what the
// pilot's pictures have left.
struct PictureDecodeJob : DecodeJob {
    ~PictureDecodeJob() override
    {
        // Gives back only what no picture took over. TakeDecoded sets charged to 0 when it hands
        // the bytes on, so a job that is cancelled or dropped returns its share here.
        if (charged > 0) budget->Give(charged);
    }
    void Run() override
    {
        // The budget's remainder is read once, as a limit for the decoder; nothing is taken yet.
        // The cancel flag goes in by address, so that a cancel set during the decoding can still
        // be noticed.
        const plat::DecodeStatus status =
            plat::DecodePngInHelper(png.data(), u32(png.size()), PilotPeerPictureEdge, budget->left.load(), &width,
                                    &height, &bgra, &offset, &cancelled);
        // The compressed bytes are no longer needed. Assigning a new vector frees their memory,
        // which clear() would keep.
        png = std::vector<u8>();
        // Another picture may have taken from the budget meanwhile.
        if (status == plat::DecodeStatus::Ok && budget->Take(bgra.size() - offset)) {
            // The bytes before offset are not pixels and are not charged; the same difference was
            // taken from the budget just above.
            charged = bgra.size() - offset;
            return;
        }
        // TakeDecoded recognises a refusal by this vector being empty, so it must not keep pixels
        // the budget did not grant.
        bgra = std::vector<u8>();
        // Status Ok gets here only when Take failed after a good decode, hence it counts as over
        // budget.
        refusal = status == plat::DecodeStatus::Unreadable                                  ? VoiceRefusal::Unreadable
                  : status == plat::DecodeStatus::Ok || status == plat::DecodeStatus::OverBudget ? VoiceRefusal::OverBudget
                                                                                              : VoiceRefusal::Failed;
    }

    std::vector<u8> png;
    std::shared_ptr<DecodeBudget> budget;
    std::vector<u8> bgra;  // the pixels from offset on; empty when refused
    size_t offset = 0;
    u32 width = 0, height = 0;
    u64 charged = 0;
    VoiceRefusal refusal = VoiceRefusal::None;
    VoiceRefusalTell tell;
};

// ---------------------------------------------------------------- slot

PilotSlot::PilotSlot()
    : voiceBudget_(std::make_shared<DecodeBudget>(PilotVoiceBudget)),
      pictureBudget_(std::make_shared<DecodeBudget>(PilotPictureBudget))
{
    // Clear releases pictures and so uses pictureBudget_; both budgets must already exist, as the
    // initialiser list sees to.
    Clear();
}

PilotSlot::~PilotSlot() = default;

void PilotSlot::Clear()
{
    std::memset(name, 0, sizeof name);
    pictureSource = 1;
    for (std::string& s : pictureNames) s.clear();
    for (std::string& s : voiceNames) s.clear();
    for (i32 n = 0; n < PilotPictureCount; ++n) ReleasePicture(n);
    // The current voice belongs to one of the sounds, so the pointer is dropped before they are
    // freed.
    currentVoice = nullptr;
    // decoding_ is left as it is: the next TakeDecoded goes through the slot and works it out
    // anew.
    for (SoundObject& sound : sounds) sound.Free();
    for (auto& frames : animations) frames.clear();
    std::memset(radioTexts, 0, sizeof radioTexts);
    voiceBytes = radioVoiceBytes = pictureBytes = scriptPictureBytes = 0;
    folderIndex = 0;
    uploadReceived = 0;
    uploadTotal = -1;
    voiceRefusalTold = false;
}

void PilotSlot::SetDefaultNameIfEmpty()
{
    if (!name[0]) plat::Utf8CopyTruncated(name, sizeof name, DefaultPilotName);
}

void PilotSlot::ReleasePicture(i32 n)
{
    pictures[n].Release();
    // Setting the charge to 0 right after giving it back makes a second release harmless to the
    // budget's count.
    pictureBudget_->Give(pictureCharge_[n]);
    pictureCharge_[n] = 0;
    // The worker may hold its own reference to the job, so dropping ours need not end it. The flag
    // tells it that nobody waits for the result; whatever it has charged goes back when the last
    // reference is gone.
    if (pendingPictures_[n]) pendingPictures_[n]->cancelled = true;
    pendingPictures_[n].reset();
}

u32 PilotSlot::LoadPicture(i32 n, const char* file)
{
    if (!InTable(n, PilotPictureCount) || !file) return 0;
    // The old picture goes first, so that its bytes count as free for the new one. It is also gone
    // when the new one is then refused or cannot be loaded.
    ReleasePicture(n);
    plat::ImageInfo info;
    if (plat::Succeeded(plat::GetImageInfoFromFile(file, &info))) {
        // Told by the header, before a pixel is decoded.
        const u64 bytes = u64(info.width) * info.height * 4;
        // Four bytes per pixel, multiplied in 64 bits: 65536 x 65536 would wrap to 0 in 32 bits
        // and pass any budget. A 1024 x 1024 picture takes 4 MB.
        if (!pictureBudget_->Take(bytes)) {
            plat::ReportLoadFailure(file, ("is refused: the pilot's pictures may take " +
                                           MegaBytes(PilotPictureBudget) + " at most").c_str());
            // A refused picture still returns its file size, which the callers add to
            // pictureBytes.
            return FileSizeOf(file);
        }
        pictureCharge_[n] = bytes;
    }
    pictures[n].LoadFileEx(file, plat::kGfxFromFile, plat::kGfxFromFile, 1, 0, plat::GfxFormat::Unknown,
                           plat::GfxPool::Managed, plat::ImageFilterNone, plat::ImageFilterNone, 0, nullptr);
    // No texture means that nothing is held, so the charge goes back. It is 0 already when the
    // header could not be read.
    if (pictures[n].texture == nullptr) {
        pictureBudget_->Give(pictureCharge_[n]);
        pictureCharge_[n] = 0;
    }
    return FileSizeOf(file);
}

void PilotSlot::TakePicture(i32 n, const u8* png, u32 size, VoiceRefusalTell tell)
{
    if (!InTable(n, PilotPictureCount)) return;
    // The picture shown stays until its successor is decoded: a face sent
    // again (each return to the room, each ready) would otherwise leave its
    // row without one for as long as the decoding takes. Its share of the
    // budget goes back now, so the successor is judged as if it were alone.
    pictureBudget_->Give(pictureCharge_[n]);
    pictureCharge_[n] = 0;
    // Only the newest picture for a number may be shown; an earlier one still being decoded is
    // cancelled and forgotten.
    if (pendingPictures_[n]) pendingPictures_[n]->cancelled = true;
    pendingPictures_[n].reset();
    auto job = std::make_shared<PictureDecodeJob>();
    // A copy, because the worker reads the bytes after this call has returned and the caller's
    // buffer may be gone.
    job->png.assign(png, png + size);
    job->lane = this;
    job->budget = pictureBudget_;
    job->tell = std::move(tell);
    // The job becomes pending only once the queue has accepted it; otherwise TakeDecoded would
    // wait for a job that nobody runs.
    if (!GetVoiceDecoder().Queue(job)) return;
    pendingPictures_[n] = std::move(job);
    decoding_ = true;
}

u32 PilotSlot::LoadVoice(i32 n, const char* file, i32 extraVoices)
{
    if (!InTable(n, PilotSoundCount) || !file) return 0;
    // The current voice may belong to the sound about to be freed.
    currentVoice = nullptr;
    sounds[n].Free();
    const u32 size = FileSizeOf(file);
    if (size == 0) return 0;
    // The full path is built now and copied into the lambda: a refusal by the worker may be told
    // after the folder scope has ended, when the relative name would no longer say which pilot is
    // meant.
    const std::string name = plat::GetCurrentDirectory() + "/" + file;
    // None and Unreadable match no branch, so they are not reported.
    auto report = [name](VoiceRefusal refusal) {
        if (refusal == VoiceRefusal::TooBig)
            plat::ReportLoadFailure(name.c_str(), ("is refused: a voice file may take " +
                                                   MegaBytes(kMaxVoiceFileBytes) + " at most").c_str());
        else if (refusal == VoiceRefusal::TooLong)
            plat::ReportLoadFailure(name.c_str(), ("is refused: a voice may last " +
                                                   std::to_string(kMaxVoiceSeconds) + " s at most").c_str());
        else if (refusal == VoiceRefusal::OverBudget)
            plat::ReportLoadFailure(name.c_str(), ("is refused: the pilot's voices may take " +
                                                   MegaBytes(PilotVoiceBudget) + " of samples at most").c_str());
        else if (refusal == VoiceRefusal::Failed)
            plat::ReportLoadFailure(name.c_str(), "is refused: it could not be decoded safely");
    };
    // Checked from the size on disk, before the file is read into memory.
    if (size > kMaxVoiceFileBytes) {
        report(VoiceRefusal::TooBig);
        return size;
    }
    FileBuffer bytes;
    if (!bytes.Load(file)) return size;
    // The same function serves twice: here for a refusal known at once, and as the tell callback
    // for one the worker finds later.
    report(TakeVoice(n, bytes.data, bytes.size, extraVoices, report));
    return size;
}

VoiceRefusal PilotSlot::TakeVoice(i32 n, const u8* ogg, u32 size, i32 extraVoices, VoiceRefusalTell tell)
{
    if (!InTable(n, PilotSoundCount)) return VoiceRefusal::Unreadable;
    // As in LoadVoice, the pointer must go before the sound it may belong to. Peer uploads come
    // straight here, so the step is needed in both.
    currentVoice = nullptr;
    sounds[n].Free();
    const VoiceRefusal refusal = sounds[n].LoadVoiceData(ogg, size, 0, extraVoices, voiceBudget_, std::move(tell), this);
    // Only ever raised here: another voice or picture of the slot may still be with the worker,
    // whatever became of this one.
    decoding_ = decoding_ || sounds[n].Decoding();
    return refusal;
}

void PilotSlot::TakeDecoded()
{
    // Lets the registry ask all its slots every frame at little cost; only a slot with work handed
    // out is searched.
    if (!decoding_) return;
    bool more = false;
    for (SoundObject& sound : sounds) {
        if (sound.Decoding()) sound.TakeDecoded();
        more = more || sound.Decoding();
    }
    for (i32 n = 0; n < PilotPictureCount; ++n) {
        std::shared_ptr<PictureDecodeJob>& job = pendingPictures_[n];
        if (!job) continue;
        // The acquire load pairs with the worker's setting of done: once true is seen, the pixels
        // and sizes written before it can be read. Until then no other result of the job may be
        // touched.
        if (!job->done.load(std::memory_order_acquire)) {
            more = true;
            continue;
        }
        // Taken out of the table first, so the job dies at the end of this turn, and on the
        // refused path its destructor returns any bytes still charged.
        const std::shared_ptr<PictureDecodeJob> done = std::move(job);
        job.reset();
        if (done->bgra.empty() || !pictures[n].LoadBgra(done->bgra.data() + done->offset, done->width, done->height)) {
            // A refused successor takes the old picture with it, as a
            // picture the peer no longer sends.
            pictures[n].Release();
            // An empty pixel buffer carries the worker's reason. Pixels that are there but did not
            // become a texture are told as Failed.
            if (done->tell) done->tell(done->bgra.empty() ? done->refusal : VoiceRefusal::Failed);
            continue;
        }
        // The picture now holds what the job took.
        pictureCharge_[n] = done->charged;
        // Without this the job's destructor would give back bytes that pictureCharge_ now accounts
        // for, and they would be returned a second time when the picture is released.
        done->charged = 0;
    }
    decoding_ = more;
}

u64 PilotSlot::VoiceSampleBytes() const { return voiceBudget_->Held(); }

u64 PilotSlot::PictureBytesHeld() const { return pictureBudget_->Held(); }

CDSBufferNode* PilotSlot::PlayCombatVoice(i32 firstSlot)
{
    if (currentVoice && currentVoice->IsPlaying()) currentVoice->Stop();
    // Gives 0..4, one hundred numbers for each: 437 gives 4, so a damage voice plays from slot 20
    // + 4 = 24.
    const u32 v = (GetApplication()->random.GetRand() % 500) / 100;
    currentVoice = sounds[firstSlot + i32(v)].Play(kVolumeSlotVoices, 0);
    return currentVoice;
}

void PilotSlot::LoadHeader(const char* folder)
{
    PilotFolderScope scope(folder);
    if (scope.Entered()) {
        ScriptTokenizer tokenizer;
        // The presence of a readable script alone decides the route; "face.png" is not tried as a
        // substitute when the script names no face.
        if (tokenizer.LoadFile("pilot.spt", 0)) {
            std::string face;
            PilotScript::FindFacePicture(tokenizer, "pilot.spt", face);
            pictureSource = 2;
            LoadPicture(0, face.c_str());
        } else {
            pictureSource = 1;
            LoadPicture(0, "face.png");
        }
        ReadPilotName(name, sizeof name);
    }
    SetDefaultNameIfEmpty();
}

void PilotSlot::Load(const char* folder)
{
    PilotFolderScope scope(folder);
    // Without the folder only the name is seen to; nothing else in the slot is changed.
    if (!scope.Entered()) {
        SetDefaultNameIfEmpty();
        return;
    }
    ScriptTokenizer tokenizer;
    if (tokenizer.LoadFile("pilot.spt", 0)) {
        pictureSource = 2;
        // Run sets the byte totals to 0 itself, so this branch need not; the branch without a
        // script does it below.
        PilotScript::Run(tokenizer, "pilot.spt", *this);
        ReadPilotName(name, sizeof name);
        SetDefaultNameIfEmpty();
        ReadRadioTexts(*this);
        return;
    }

    voiceBytes = radioVoiceBytes = pictureBytes = 0;
    pictureSource = 1;
    char file[32];
    for (int i = 0; i < RadioTextCount; ++i) {
        std::snprintf(file, sizeof file, "%d.ogg", i);
        const u32 size = LoadVoice(i, file, 0);
        voiceBytes += size;
        radioVoiceBytes += size;
    }
    ReadRadioTexts(*this);
    static const struct {
        const char* kind;
        i32 slot;
    } kinds[] = {{"atk", VoiceAttack},   {"s_atk", VoiceSpecialAttack}, {"dmg", VoiceDamage},
                 {"die", VoiceDie},      {"destroy", VoiceDestroy},     {"rebirth", VoiceRebirth},
                 {"wake", VoiceWake}};
    // File numbers start at 1 and slots at the kind's first: "atk1.ogg" goes to slot 10,
    // "dmg3.ogg" to 20 + 2 = 22. With the ten radio voices this fills slots 0..44. Combat voices
    // get three extra copies so that one line can overlap itself; radio voices get none.
    for (const auto& kind : kinds) {
        for (int v = 0; v < 5; ++v) {
            std::snprintf(file, sizeof file, "%s%d.ogg", kind.kind, v + 1);
            voiceBytes += LoadVoice(kind.slot + v, file, 3);
        }
    }
    pictureBytes += LoadPicture(0, "face.png");
    ReadPilotName(name, sizeof name);
    SetDefaultNameIfEmpty();
}

// ---------------------------------------------------------------- script

void PilotScript::SetMessageHook(MessageHook hook) { g_messageHook = hook; }
u64 PilotScript::LineCountWork() { return g_lineCountWork.load(); }

int PilotScript::Run(ScriptTokenizer& t, const char* fileName, PilotSlot& slot)
{
    ScriptComplaints complaints(t, fileName);
    // The commands below add to these totals, so a second run on the same slot must start from 0.
    slot.voiceBytes = slot.radioVoiceBytes = slot.pictureBytes = slot.scriptPictureBytes = 0;
    i32 animation = 0;
    i32 frame = 0;
    char text[256];
    // Each branch must move the cursor on or return, otherwise the loop would stay on the same
    // character for ever. Commands are told by their first letters, and the animation and frame
    // they work on are carried from one to the next.
    for (;;) {
        const char* at = t.GetCursor();
        const char c = *at;
        if (c == '\0') return 1;
        if (c == ' ' || c == '\t' || c == ';') {
            t.Advance(1);
        } else if (c == '\r' || c == '\n') {
            // Windows line ends (CR LF); a lone LF or CR too.
            t.Advance(c == '\r' && at[1] == '\n' ? 2 : 1);
        } else if (c == '\'') {
            t.SkipLine();
        } else if (TextStartsWith(at, "LoadPic")) {
            OpenOperands(t, "LoadPic");
            const i32 n = t.GetInt();
            ReadName(t, text);
            CloseOperands(t);
            // Tested only after the operands and the closing bracket are consumed, so that
            // continue goes on with the next command.
            if (!InTable(n, PilotPictureCount)) {
                complaints.Add("不正なLoadPic番号");
                continue;
            }
            // A pilot's files are read from its folder and sent to every room:
            // a name that leaves the folder is never read.
            if (!IsPlainFileName(text)) {
                complaints.Add("不正なファイル名");
                continue;
            }
            const u32 size = slot.LoadPicture(n, text);
            // The name is kept even when the file is missing or its picture was refused.
            slot.pictureNames[n] = text;
            slot.pictureBytes += size;
            slot.scriptPictureBytes += size;
        } else if (TextStartsWith(at, "LoadOgg")) {
            OpenOperands(t, "LoadOgg");
            const i32 n = t.GetInt();
            ReadName(t, text);
            CloseOperands(t);
            if (!InTable(n, PilotSoundCount)) {
                complaints.Add("不正なLoadOgg番号");
                continue;
            }
            if (!IsPlainFileName(text)) {
                complaints.Add("不正なファイル名");
                continue;
            }
            const u32 size = slot.LoadVoice(n, text, 0);
            slot.voiceNames[n] = text;
            slot.voiceBytes += size;
            // Slots 0..9 are the radio voices; their share is counted a second time on its own.
            if (n < RadioTextCount) slot.radioVoiceBytes += size;
        } else if (TextStartsWith(at, "Animation")) {
            OpenOperands(t, "Animation");
            animation = t.GetInt();
            CloseOperands(t);
            // A number outside the ten lists is reported; its frames are
            // then dropped rather than written past the lists.
            if (!InTable(animation, PilotAnimationCount)) complaints.Add("不正なAnimeNo");
            // The next '#' raises it to 0, the first frame. Until then -1 makes ChangePic and
            // PlayOgg do nothing.
            frame = -1;
        } else if (c == '#') {
            t.Advance(1);
            const i32 duration = t.GetInt();
            // The duration has been read by now, so a frame of an invalid animation is passed over
            // without stopping the script.
            if (!InTable(animation, PilotAnimationCount)) continue;
            ++frame;
            std::vector<AnimationFrame>& frames = slot.animations[animation];
            // The list only grows: a second block for the same animation writes over its frames
            // from 0 on, and any beyond the new block's length stay.
            if (frames.size() < size_t(frame) + 1) frames.resize(size_t(frame) + 1);
            frames[size_t(frame)].duration = u16(duration);
        } else if (TextStartsWith(at, "ChangePic") || TextStartsWith(at, "PlayOgg")) {
            // One of the two words has matched, so the first letter is enough to tell them apart.
            const bool picture = at[0] == 'C';
            OpenOperands(t, picture ? "ChangePic" : "PlayOgg");
            const i32 value = t.GetInt();
            CloseOperands(t);
            if (!InTable(value, picture ? PilotPictureCount : PilotSoundCount)) {
                complaints.Add(picture ? "不正なChangePic番号" : "不正なPlayOgg番号");
                continue;
            }
            // Without a frame of a valid animation there is nothing to change.
            if (!InTable(animation, PilotAnimationCount) || frame < 0 ||
                size_t(frame) >= slot.animations[animation].size()) {
                continue;
            }
            AnimationFrame& f = slot.animations[animation][size_t(frame)];
            // The range check above leaves 0..49, which fits a byte and cannot meet 255, the mark
            // for no voice.
            if (picture) f.picture = u8(value);
            else f.voice = u8(value);
        } else {
            // An unknown word ends the run, but what was loaded before it stays in the slot, and
            // the result is 1 here too.
            complaints.Add("不明なスクリプト。読み込み中断");
            return 1;
        }
    }
}

int PilotScript::FindFacePicture(ScriptTokenizer& t, const char* fileName, std::string& outName)
{
    (void)fileName;
    // Only a look for the face: the script's own run reports its mistakes.
    t.SetReporter([](void*, const char*, const char*) {}, nullptr);
    // Takes the silent reporter off on every way out of the function, the early return included.
    struct Restore {
        ScriptTokenizer& t;
        ~Restore() { t.SetReporter(nullptr, nullptr); }
    } restore{t};
    outName.clear();
    char text[256];
    for (;;) {
        const char* at = t.GetCursor();
        const char c = *at;
        if (c == '\0') return 1;
        if (c == ' ' || c == '\t' || c == ';' || c == '\r' || c == '\n') {
            t.Advance(1);
        } else if (TextStartsWith(at, "LoadPic")) {
            OpenOperands(t, "LoadPic");
            const i32 n = t.GetInt();
            ReadName(t, text);
            CloseOperands(t);
            if (n == 0) {
                // The first LoadPic with number 0 ends the search even when its name is not plain;
                // the result is then empty.
                if (IsPlainFileName(text)) outName = text;
                return 1;
            }
        } else {
            // Anything else drops the rest of its line, so a LoadPic is found only where nothing
            // but blanks, semicolons and other LoadPic commands stand before it on the line.
            t.SkipLine();
        }
    }
}

// ---------------------------------------------------------------- registry

PilotRegistry::~PilotRegistry()
{
    // Clearing cancels pictures still being decoded and frees the sounds before the registry is
    // noted as destroyed.
    for (PilotSlot& slot : slots) slot.Clear();
    NoteSingletonDestroyed("PilotRegistry");
}

void PilotRegistry::ScanFolders(const char* startupDir)
{
    // Only the paths are listed anew; the slots keep their contents until a header or pilot is
    // loaded into them.
    count = 0;
    const std::string base = std::string(startupDir ? startupDir : ".") + "/pilot";
    plat::FileFind find;
    plat::FindEntry entry;
    for (bool more = find.First((base + "/*").c_str(), entry); more && count < MaxPilots;
         more = find.Next(entry)) {
        // The two directory entries for the folder itself and its parent would otherwise become
        // pilots.
        if (!entry.isDirectory || entry.name == "." || entry.name == "..") continue;
        folderPaths[count++] = base + "/" + entry.name;
    }
}

void PilotRegistry::LoadPilotHeaders()
{
    for (i32 i = 0; i < count; ++i) {
        slots[i].LoadHeader(folderPaths[i].c_str());
        slots[i].folderIndex = u32(i);
    }
}

void PilotRegistry::LoadPilot(i32 i)
{
    if (i < 0 || i >= count) return;
    slots[i].Load(folderPaths[i].c_str());
    slots[i].folderIndex = u32(i);
}

void PilotRegistry::TakeDecoded()
{
    const bool log = GetTestSwitches().voiceLog;
    // Runs over all 500 slots and not just count, so that a slot past the scanned folders gets its
    // results too.
    for (i32 i = 0; i < MaxPilots; ++i) {
        PilotSlot& slot = slots[i];
        bool decoding[PilotSoundCount] = {};
        // Notes which voices were with the worker before the call. One that was decoding, is no
        // longer and is not empty has just become playable, and that is logged. With the switch
        // off both loops end at once.
        for (i32 n = 0; log && n < PilotSoundCount; ++n) decoding[n] = slot.sounds[n].Decoding();
        slot.TakeDecoded();
        for (i32 n = 0; log && n < PilotSoundCount; ++n)
            if (decoding[n] && !slot.sounds[n].Decoding() && !slot.sounds[n].IsEmpty())
                LogPilotVoice(i, n, true, slot.sounds[n].SampleBytes());
    }
}

void LogPilotVoice(i32 pilot, i32 voice, bool held, u64 sampleBytes)
{
    if (!GetTestSwitches().voiceLog) return;
    // Opened at the first call made with the switch on, and kept for the rest of the run; a failed
    // opening is not tried again.
    static const plat::FileId log =
        plat::OpenFile((plat::GetExecutableDirectory() + "/VoiceLog.log").c_str(), plat::FileMode::Write);
    if (log == plat::InvalidFile) return;
    char line[96];
    // The longest line has 70 characters, with two numbers of 11 and one of 20, so 96 bytes hold
    // it and size is the true length.
    const int size = std::snprintf(line, sizeof line, "pilot %d voice %d %ssamples %llu\n", pilot, voice,
                                   held ? "held " : "", static_cast<unsigned long long>(sampleBytes));
    plat::WriteFile(log, line, static_cast<u32>(size));
}

PilotRegistry* GetPilotRegistry()
{
    // Built at the first call and destroyed at program exit; callers borrow the pointer and must
    // not delete it.
    static PilotRegistry registry;
    return &registry;
}

// ---------------------------------------------------------------- computer pilots

AiPilotRecord AiPilotTable(AiPilotRecord* out, i32 index)
{
    const AiPilotRecord& entry = AiPilots[index >= 0 && index < AiPilotCount ? index : 0];
    // out may be null; the same entry is returned by value in either case.
    if (out) *out = entry;
    return entry;
}

AiPilotRecord GetRandomAiPilot(AiPilotRecord* out)
{
    // The remainder is 0..43, so the fallback to entry 0 is not used from here: 100 gives entry
    // 12, "(AI)30" of level 6. Each call uses up one number of the battle generator.
    return AiPilotTable(out, i32(GetBattleRandom().GetRand() % u32(AiPilotCount)));
}
