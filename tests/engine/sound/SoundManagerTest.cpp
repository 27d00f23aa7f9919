/*
 * Tests sound from the encoded bytes to the rendered samples: reading WAVE and Ogg data, sharing
 * out voices and sources, slot volumes, 3D placing and decoding in the background. Most tests play
 * into a loopback output and measure what it renders, so they check what would be heard. A
 * SoundObject is loaded first, its decoded data may have to be fetched with TakeDecoded, and Play
 * then uses the voice at its cursor. The sound manager and the audio target are shared by the
 * whole process, so a test that opens them has to release the manager and restore the target.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "engine/sound/SoundManager.h"
#include "engine/sound/VoiceDecoder.h"
#include "platform/audio/OggDecoder.h"
#include "platform/core/DecodeHelper.h"
#include "platform/core/MessageBox.h"
#include "platform/core/Process.h"
#include "platform/gfx/Image.h"
#include "platform/audio/Audio.h"
#include "support/HostileHelpers.h"
#include "support/SoundFixtures.h"
#include "support/TempFolder.h"

namespace {

// Fixtures and loopback use the same rate; at 22050 the usual render of 4410 frames is a fifth of
// a second.
constexpr u32 kRate = 22050;

// Puts the number together byte by byte, so it also works at unaligned offsets such as 42, where
// the decoded wave keeps its data size. The caller makes sure that four bytes are there.
u32 Le32(const std::vector<u8>& b, size_t at) {
    return u32(b[at]) | u32(b[at + 1]) << 8 | u32(b[at + 2]) << 16 | u32(b[at + 3]) << 24;
}
u16 Le16(const std::vector<u8>& b, size_t at) { return u16(b[at] | b[at + 1] << 8); }

// Loudness of both channels over a short render of the loopback output,
// after a first stretch in which the mixer glides to new gains.
f64 Loudness(u32 frames = 4410) {
    std::vector<i16> out(size_t(frames) * 2);
    // This first render is overwritten by the next one; it only moves the mixer past the change of
    // gain.
    EXPECT_TRUE(plat::AudioRenderLoopback(out.data(), frames));
    EXPECT_TRUE(plat::AudioRenderLoopback(out.data(), frames));
    f64 sum = 0;
    // Counts in samples: 4410 / 4 * 2 is 2204, so the first 1102 frames are left out and the sum
    // starts on a left sample.
    for (u32 i = frames / 4 * 2; i < out.size(); ++i) sum += f64(out[i]) * out[i];
    return std::sqrt(sum / out.size());
}

// Root mean square of one channel; the bool adds 0 or 1 to the index of the interleaved samples.
// Each call renders the output further, so the left and right values come from different stretches
// and compare only for a steady, looping sound.
f64 Side(bool right, u32 frames = 4410) {
    std::vector<i16> out(size_t(frames) * 2);
    EXPECT_TRUE(plat::AudioRenderLoopback(out.data(), frames));
    EXPECT_TRUE(plat::AudioRenderLoopback(out.data(), frames));
    f64 sum = 0;
    for (u32 i = frames / 4; i < frames; ++i) sum += f64(out[i * 2 + right]) * out[i * 2 + right];
    return std::sqrt(sum / frames);
}

// The sound manager on a loopback output, volumes of the three used slots full.
class SoundOnLoopback : public ::testing::Test {
protected:
    void SetUp() override {
        // The target has to be chosen before Init, which opens the output and returns 1 only if
        // that worked.
        plat::AudioSetTarget(plat::AudioTarget::Loopback, kRate);
        ASSERT_EQ(GetSoundManager().Init(nullptr), 1);
        // Only slots 0 to 2 are turned up. UnfilledAndOutOfRangeSlotsPlaySilently relies on slot 5
        // staying at no volume.
        for (int slot = 0; slot < 3; ++slot) GetSoundManager().SetVolume(slot, 100);
        // One second of a 440 Hz tone in mono, long enough that a voice started once still sounds
        // over a few short renders.
        wave = fixtures::Wave(fixtures::Tone(1, kRate, 1.0f, 440), 1, kRate);
    }
    void TearDown() override {
        // Manager and target outlive the test, so without these two calls the next test would
        // start with this one's sounds and output.
        GetSoundManager().Release();
        plat::AudioSetTarget(plat::AudioTarget::Default);
    }

    std::vector<u8> wave;
};

// A valid WAVE image with a non-PCM format record carrying extra bytes.
std::vector<u8> WaveWithExtra(u16 extraSize, u32 chunkSize, u32 extraPresent) {
    std::vector<u8> b;
    fixtures::PutTag(b, "RIFF");
    // A placeholder for the RIFF size, filled in below once the whole length is known.
    fixtures::Put32(b, 0);
    fixtures::PutTag(b, "WAVE");
    fixtures::PutTag(b, "fmt ");
    fixtures::Put32(b, chunkSize);
    fixtures::Put16(b, 2);  // ADPCM
    fixtures::Put16(b, 1);
    fixtures::Put32(b, 8000);
    fixtures::Put32(b, 4000);
    fixtures::Put16(b, 256);
    fixtures::Put16(b, 4);
    fixtures::Put16(b, extraSize);
    for (u32 i = 0; i < extraPresent; ++i) b.push_back(u8(0xE0 + i));
    // RIFF chunks start at even offsets, so an odd chunk is followed by a byte that its size does
    // not count.
    if (chunkSize & 1) b.push_back(0);
    fixtures::PutTag(b, "data");
    fixtures::Put32(b, 4);
    fixtures::Put32(b, 0x11223344);
    // The RIFF size leaves out the tag and the size field itself, hence the 8.
    const u32 riff = u32(b.size() - 8);
    std::memcpy(b.data() + 4, &riff, 4);
    return b;
}

// A small, deterministic random source for the mutation loops.
struct Lcg {
    u32 state;
    u32 Next() {
        state = state * 1664525u + 1013904223u;
        // The low bits of such a generator repeat after short periods, so the lowest eight are
        // dropped; results stay below 2^24.
        return state >> 8;
    }
};

// Applies one to eight random edits to a copy. All choices come from the given generator, so a
// fixed seed repeats the same series of inputs.
std::vector<u8> Mutate(const std::vector<u8>& in, Lcg& rng) {
    std::vector<u8> b = in;
    const u32 edits = 1 + rng.Next() % 8;
    // A cut at offset 0 empties the data, and the next remainder would then divide by zero, so the
    // loop stops there.
    for (u32 e = 0; e < edits && !b.empty(); ++e) {
        const size_t at = rng.Next() % b.size();
        switch (rng.Next() % 6) {
            case 0: b[at] ^= u8(1u << (rng.Next() % 8)); break;
            case 1: b[at] = u8(rng.Next()); break;
            case 2:  // a length-like field set to something extreme
                for (size_t i = 0; i < 4 && at + i < b.size(); ++i)
                    b[at + i] = (rng.Next() & 1) ? 0xFF : u8(rng.Next());
                break;
            case 3: b.resize(at); break;
            case 4: b.insert(b.begin() + long(at), u8(rng.Next())); break;
            default: b.erase(b.begin() + long(at)); break;
        }
    }
    return b;
}

TEST(SoundVolume, PercentTurnsIntoHundredthsOfADecibel) {
    // Zero and negative percentages have no logarithm and map to the constant for silence.
    EXPECT_EQ(VolumePercentToHundredthsDb(0), kVolumeSilent);
    EXPECT_EQ(VolumePercentToHundredthsDb(-5), kVolumeSilent);
    EXPECT_EQ(VolumePercentToHundredthsDb(100), 0);
    // The values follow 10 * log10(percent / 100) in whole decibels, times 100. Half is -3.01 dB
    // and gives -300; 75 percent is -1.25 dB and gives -100.
    EXPECT_EQ(VolumePercentToHundredthsDb(50), -300);
    EXPECT_EQ(VolumePercentToHundredthsDb(25), -600);
    EXPECT_EQ(VolumePercentToHundredthsDb(75), -100);
    EXPECT_EQ(VolumePercentToHundredthsDb(10), -1000);
    EXPECT_EQ(VolumePercentToHundredthsDb(1), -2000);
    // Above 100 percent the result is held at 0, so a volume cannot amplify.
    EXPECT_EQ(VolumePercentToHundredthsDb(250), 0);
}

TEST(SoundOgg, DecodedWaveHasTheFixedHeaderAndEverySample) {
    const std::vector<u8> ogg = fixtures::Ogg(fixtures::Tone(2, kRate, 0.5f, 300), 2, kRate);
    ASSERT_FALSE(ogg.empty());
    std::vector<u8> w;
    ASSERT_TRUE(DecodeOggToWave(ogg.data(), u32(ogg.size()), &w));
    ASSERT_GE(w.size(), kOggWaveHeaderSize);
    const u32 dataSize = u32(w.size() - kOggWaveHeaderSize);
    // Half a second is 11025 frames of two 16-bit samples, 44100 bytes in all.
    EXPECT_EQ(dataSize, kRate / 2 * 4);
    EXPECT_EQ(std::memcmp(w.data(), "RIFF", 4), 0);
    // The header has 46 bytes, of which the first 8 do not count towards the RIFF size.
    EXPECT_EQ(Le32(w, 4), 38 + dataSize);
    EXPECT_EQ(std::memcmp(w.data() + 8, "WAVEfmt ", 8), 0);
    // 18 bytes are the 16 of the plain format record and the two of its extra-size field, which
    // moves the data tag to offset 38.
    EXPECT_EQ(Le32(w, 16), 18u);
    EXPECT_EQ(Le16(w, 20), 1);
    EXPECT_EQ(Le16(w, 22), 2);
    EXPECT_EQ(Le32(w, 24), kRate);
    EXPECT_EQ(Le32(w, 28), kRate * 4);
    EXPECT_EQ(Le16(w, 32), 4);
    EXPECT_EQ(Le16(w, 34), 16);
    EXPECT_EQ(Le16(w, 36), 18);
    EXPECT_EQ(std::memcmp(w.data() + 38, "data", 4), 0);
    EXPECT_EQ(Le32(w, 42), dataSize);
    // The tone survives the trip (left channel, well inside the stream).
    const size_t mid = kOggWaveHeaderSize + dataSize / 2;
    int peak = 0;
    // Steps over 100 frames, more than the 73.5 that one period of 300 Hz takes, so a peak of the
    // tone is sure to fall inside.
    for (size_t i = mid; i < mid + 400; i += 4) peak = std::max(peak, std::abs(int(i16(Le16(w, i)))));
    EXPECT_GT(peak, 8000);
}

// Three or six channels do not divide the decoding block: once less than a
// frame of it is free it grows, and the whole stream comes through.
TEST(SoundOgg, StreamsOfThreeAndSixChannelsDecodeToTheirEnd) {
    for (u32 channels : {3u, 6u}) {
        const std::vector<u8> ogg = fixtures::Ogg(fixtures::Tone(channels, kRate, 9.0f, 300), channels, kRate);
        std::vector<u8> out;
        plat::OggLayout layout;
        ASSERT_TRUE(plat::DecodeOggVorbis(ogg.data(), u32(ogg.size()), 0, kMaxDecodedOggBytes, &out, &layout));
        // Nine seconds of 16-bit samples: 1,190,700 bytes for three channels and twice that for
        // six. A decoder that stopped when its block ran short would fall below this.
        EXPECT_EQ(out.size(), size_t(kRate) * 9 * channels * 2) << channels;
        // Folded as the decoder helper does, they come whole in fewer.
        for (u32 most : {1u, 2u}) {
            // The same vector is passed again, and the exact size checked below shows that its old
            // content is replaced, not added to.
            ASSERT_TRUE(plat::DecodeOggVorbis(ogg.data(), u32(ogg.size()), 0, kMaxDecodedOggBytes, &out, &layout,
                                              nullptr, most));
            EXPECT_EQ(layout.channels, most);
            EXPECT_EQ(out.size(), size_t(kRate) * 9 * most * 2) << channels;
        }
    }
}

// Voices and music of three to eight channels, as our own data or a peer may
// have them, fold into stereo in the decoder: each plays, what is on the
// front left stays on the left, its samples take a stereo share of the
// budget, and no notice comes up.
TEST_F(SoundOnLoopback, StreamsOfThreeToEightChannelsPlayFoldedIntoStereoWithoutANotice) {
    // Throws away notices left by earlier tests, so that the comparison at the end sees only those
    // raised here.
    plat::TakeNotices();
    // Boxes are collected as notices while this is on; it is process-wide and has to be switched
    // off again at the end.
    plat::HoldBoxesAsNotices(true);
    auto budget = std::make_shared<DecodeBudget>(24u << 20);
    for (u32 channels = 3; channels <= 8; ++channels) {
        // A tone on the front left alone, the first channel in every order.
        const u32 frames = kRate;
        // All channels start silent and only every channels-th sample is written, so sound on the
        // right could only come from the folding.
        std::vector<i16> samples(size_t(frames) * channels, 0);
        for (u32 i = 0; i < frames; ++i)
            samples[size_t(i) * channels] = i16(16000 * std::sin(2 * 3.14159265358979 * 440 * i / kRate));
        const std::vector<u8> ogg = fixtures::Ogg(samples, channels, kRate);
        ASSERT_FALSE(ogg.empty()) << channels;
        SoundObject voice;
        VoiceRefusal told = VoiceRefusal::None;
        // None as the result only means that the job was taken. The decode runs in the background,
        // and a later refusal arrives through the callback, so the test waits, calls TakeDecoded
        // and only then plays.
        ASSERT_EQ(voice.LoadVoiceData(ogg.data(), u32(ogg.size()), 0, 0, budget,
                                      [&told](VoiceRefusal r) { told = r; }),
                  VoiceRefusal::None);
        ASSERT_TRUE(fixtures::WaitForVoiceDecodes());
        EXPECT_TRUE(voice.TakeDecoded()) << channels;
        EXPECT_EQ(told, VoiceRefusal::None) << channels;
        // Two channels of 16 bits whatever the stream had: 22050 frames cost 88,200 bytes.
        EXPECT_EQ(voice.SampleBytes(), frames * 4u) << channels;
        ASSERT_NE(voice.Play(kVolumeSlotVoices, 0), nullptr) << channels;
        std::vector<i16> out(4410 * 2);
        // The first render lets the gains settle, as in Loudness. Both sides are then measured
        // from one buffer, which the Side helper could not do.
        ASSERT_TRUE(plat::AudioRenderLoopback(out.data(), 4410));
        ASSERT_TRUE(plat::AudioRenderLoopback(out.data(), 4410));
        f64 side[2] = {0, 0};
        for (u32 i = 4410 / 4; i < 4410; ++i)
            for (int c = 0; c < 2; ++c) side[c] += f64(out[i * 2 + c]) * out[i * 2 + c];
        EXPECT_GT(std::sqrt(side[0] / 4410), 500) << channels;
        // These are sums of squares, so a factor of 20 means the left is about 4.5 times as strong
        // in amplitude.
        EXPECT_GT(side[0], 20 * side[1]) << channels;
        // Gives the voice's share back to the budget, which the check for nothing held at the end
        // depends on.
        voice.Free();

        SoundObject music;
        // Music waits for its decode without a limit here, so it can be played straight after
        // loading.
        EXPECT_EQ(music.LoadOggData(ogg.data(), u32(ogg.size()), 0, 0, plat::WaitForever), 1) << channels;
        EXPECT_NE(music.Play(kVolumeSlotMusic, 0), nullptr) << channels;
    }
    plat::HoldBoxesAsNotices(false);
    EXPECT_EQ(plat::TakeNotices(), std::vector<std::string>{});
    EXPECT_EQ(budget->Held(), 0u);
}

// Streams whose setup headers break the decoding library: an ordered
// codebook whose decode table overruns a thread's stack, codebooks of
// millions of entries that take gigabytes, and several such links chained.
// As music they do not load, as voices they are refused and told; the game
// goes on with its memory where it was, and sound voices still decode.
TEST_F(SoundOnLoopback, StreamsThatBreakTheDecodingLibraryAreRefusedAndTheGameGoesOn) {
    std::vector<u8> chain;
    // Joins three complete streams end to end, so that getting past one bad link would only lead
    // to the next.
    for (int link = 0; link < 3; ++link) {
        const std::vector<u8> l = fixtures::HugeCodebookOgg(8388607, 200, 896, 1, 44100, 0x60 + link);
        chain.insert(chain.end(), l.begin(), l.end());
    }
    const struct {
        const char* name;
        std::vector<u8> ogg;
    } cases[] = {
        {"one codebook of 2,097,151 entries", fixtures::HugeCodebookOgg(2097151)},
        {"200 codebooks of 8,388,607 entries", fixtures::HugeCodebookOgg(8388607, 200)},
        {"three such links", chain},
    };
    // The input is tiny, so its size gives no hint of the memory its headers ask for.
    EXPECT_LT(cases[0].ogg.size(), 256u);
    auto budget = std::make_shared<DecodeBudget>(24u << 20);
    // Taken once the inputs exist, so that the later comparison covers what the decoding leaves
    // behind and not the fixtures.
    const u64 before = fixtures::ResidentBytes();
    for (const auto& c : cases) {
        std::vector<u8> w;
        EXPECT_FALSE(DecodeOggToWave(c.ogg.data(), u32(c.ogg.size()), &w)) << c.name;
        SoundObject voice;
        VoiceRefusal told = VoiceRefusal::None;
        // Even this data is accepted at first. Only after the background decode has ended do the
        // callback and the empty object show the refusal.
        EXPECT_EQ(voice.LoadVoiceData(c.ogg.data(), u32(c.ogg.size()), 0, 0, budget,
                                      [&told](VoiceRefusal r) { told = r; }),
                  VoiceRefusal::None)
            << c.name;
        ASSERT_TRUE(fixtures::WaitForVoiceDecodes());
        EXPECT_FALSE(voice.TakeDecoded()) << c.name;
        EXPECT_NE(told, VoiceRefusal::None) << c.name;
        EXPECT_TRUE(voice.IsEmpty()) << c.name;
    }
    // The allowance of 64 MiB covers ordinary growth yet lies far below the gigabytes the
    // codebooks would take.
    EXPECT_LT(fixtures::ResidentBytes(), before + (64u << 20));
    // A refused voice has to give back whatever it had reserved, or a few bad ones would use up
    // the budget for good ones.
    EXPECT_EQ(budget->left.load(), budget->total);

    const std::vector<u8> ogg = fixtures::Ogg(fixtures::Tone(1, kRate, 0.5f, 440), 1, kRate);
    SoundObject voice;
    // Uses the same budget after the refusals, which shows that decoding still works and that its
    // share can still be had.
    ASSERT_EQ(voice.LoadVoiceData(ogg.data(), u32(ogg.size()), 0, 0, budget), VoiceRefusal::None);
    ASSERT_TRUE(fixtures::WaitForVoiceDecodes());
    EXPECT_TRUE(voice.TakeDecoded());
    // 11025 mono frames of two bytes, 22050 in total, stay held until Free.
    EXPECT_EQ(budget->Held(), kRate / 2 * 2u);
    voice.Free();
    EXPECT_EQ(budget->Held(), 0u);
}

TEST(SoundOgg, CorruptPageInTheMiddleKeepsWhatCameBefore) {
    std::vector<u8> ogg = fixtures::Ogg(fixtures::Tone(1, kRate, 10.0f, 300), 1, kRate);
    const std::vector<size_t> pages = fixtures::OggPages(ogg);
    ASSERT_GE(pages.size(), 5u);  // two header pages, then audio
    std::vector<u8> whole;
    ASSERT_TRUE(DecodeOggToWave(ogg.data(), u32(ogg.size()), &whole));
    // The last page but one: far enough behind the headers that audio comes before it, and not the
    // end of the stream.
    const size_t page = pages[pages.size() - 2];
    // Offset 40 lies behind the 27 fixed bytes of an Ogg page header, so the page is still found
    // but its checksum no longer fits.
    for (size_t i = page + 40; i < page + 80; ++i) ogg[i] ^= 0x5A;
    std::vector<u8> part;
    ASSERT_TRUE(DecodeOggToWave(ogg.data(), u32(ogg.size()), &part));
    EXPECT_GT(part.size(), kOggWaveHeaderSize + 1000);
    EXPECT_LT(part.size(), whole.size());
    // The size field must describe the shortened data and not the length the stream promised.
    EXPECT_EQ(Le32(part, 42), part.size() - kOggWaveHeaderSize);
}

TEST(SoundOgg, LengthTheStreamClaimsNeverDrivesTheAllocation) {
    // Long enough that the last page's granule position alone sets the length.
    const std::vector<u8> clean = fixtures::Ogg(fixtures::Tone(1, kRate, 10.0f, 300), 1, kRate);
    const std::vector<size_t> pages = fixtures::OggPages(clean);
    ASSERT_GE(pages.size(), 4u);
    // Two absurdly long claims, two negative ones and zero. In Ogg, -1 also has a meaning of its
    // own: no packet ends on that page.
    for (i64 claim : {i64(1) << 62, i64(0x7FFFFFFFFFFFFFFF), i64(-1), i64(-5), i64(0)}) {
        std::vector<u8> ogg = clean;
        fixtures::SetGranule(ogg, pages.back(), claim);
        std::vector<u8> w;
        ASSERT_TRUE(DecodeOggToWave(ogg.data(), u32(ogg.size()), &w)) << claim;
        // Looks at the capacity, since a huge reservation would not show in the size. Ten seconds
        // are 441,000 bytes, which leaves ample room for a buffer that grows by doubling.
        EXPECT_LE(w.capacity(), size_t(2) << 20) << claim;
        // At least nine of the ten seconds must survive, so a false claim may not empty the sound
        // either.
        EXPECT_GE(w.size(), kOggWaveHeaderSize + 9 * kRate * 2) << claim;
        EXPECT_EQ(Le32(w, 42), w.size() - kOggWaveHeaderSize) << claim;
        EXPECT_EQ(w.size() % 2, 0u);
    }
}

TEST(SoundOgg, NotAnOggStreamIsRefused) {
    std::vector<u8> w;
    // Begins with the right tag and is zero after it, so looking at the first four bytes alone
    // would accept it.
    const u8 junk[64] = {'O', 'g', 'g', 'S'};
    EXPECT_FALSE(DecodeOggToWave(junk, sizeof junk, &w));
    EXPECT_FALSE(DecodeOggToWave(nullptr, 10, &w));
    const std::vector<u8> wave = fixtures::Wave(fixtures::Tone(1, kRate, 0.1f, 440), 1, kRate);
    EXPECT_FALSE(DecodeOggToWave(wave.data(), u32(wave.size()), &w));
}

TEST(SoundWave, PcmWaveGivesItsFormatAndSamples) {
    const std::vector<u8> b = fixtures::Wave(fixtures::Tone(2, kRate, 0.1f, 440), 2, kRate);
    WaveData w;
    ASSERT_TRUE(ParseWave(b.data(), u32(b.size()), &w));
    EXPECT_EQ(w.format.formatTag, 1);
    EXPECT_EQ(w.format.channels, 2);
    EXPECT_EQ(w.format.samplesPerSec, kRate);
    EXPECT_EQ(w.format.blockAlign, 4);
    EXPECT_EQ(w.format.bitsPerSample, 16);
    EXPECT_TRUE(w.extra.empty());
    // The samples point into the input and are not copied, so the file's bytes must live as long
    // as the WaveData. 44 is 12 for the RIFF head, 24 for the format chunk and 8 for the data
    // chunk's head.
    EXPECT_EQ(w.samples, b.data() + 44);
    EXPECT_EQ(w.size, b.size() - 44);
}

TEST(SoundWave, ExtraFormatBytesAreReadOnlyInsideTheirChunk) {
    WaveData w;
    std::vector<u8> b = WaveWithExtra(2, 20, 2);
    ASSERT_TRUE(ParseWave(b.data(), u32(b.size()), &w));
    EXPECT_EQ(w.format.formatTag, 2);
    EXPECT_EQ(w.extra, (std::vector<u8>{0xE0, 0xE1}));
    EXPECT_EQ(w.size, 4u);
    // Extra size beyond the chunk, or beyond the file: refused, nothing copied.
    b = WaveWithExtra(60000, 20, 2);
    EXPECT_FALSE(ParseWave(b.data(), u32(b.size()), &w));
    b = WaveWithExtra(3, 21, 3);
    // Keeps 19 of the chunk's 21 bytes, so the file ends after the first of the three extra bytes.
    b.resize(12 + 8 + 19);
    EXPECT_FALSE(ParseWave(b.data(), u32(b.size()), &w));
    // Non-PCM without room for its extra-size field.
    b = WaveWithExtra(0, 16, 0);
    // Bytes 36 and 37 are the extra-size field. Without them the chunk really has the 16 bytes it
    // claims, which is enough for PCM but not for another format.
    b.erase(b.begin() + 36, b.begin() + 38);
    EXPECT_FALSE(ParseWave(b.data(), u32(b.size()), &w));
}

TEST(SoundWave, MalformedFilesAreRefusedAndShortDataIsCut) {
    const std::vector<u8> good = fixtures::Wave(fixtures::Tone(1, kRate, 0.1f, 440), 1, kRate);
    WaveData w;
    std::vector<u8> b = good;
    std::memcpy(b.data() + 8, "AVI ", 4);
    EXPECT_FALSE(ParseWave(b.data(), u32(b.size()), &w));
    b = good;
    // Offset 16 is the low byte of the format chunk's size, which was 16.
    b[16] = 12;  // "fmt " shorter than 16 bytes
    EXPECT_FALSE(ParseWave(b.data(), u32(b.size()), &w));
    // "data" before "fmt " is not found behind it.
    b.clear();
    fixtures::PutTag(b, "RIFF");
    // Four bytes for the form tag, 12 for the data chunk with its head and 24 for the format chunk
    // with its head.
    fixtures::Put32(b, 4 + 12 + 24);
    fixtures::PutTag(b, "WAVE");
    fixtures::PutTag(b, "data");
    fixtures::Put32(b, 4);
    fixtures::Put32(b, 0);
    b.insert(b.end(), good.begin() + 12, good.begin() + 36);
    EXPECT_FALSE(ParseWave(b.data(), u32(b.size()), &w));
    // One byte short of the 12 that the RIFF head needs.
    EXPECT_FALSE(ParseWave(good.data(), 11, &w));
    // A data chunk that claims more than the file holds is cut to the file.
    b = good;
    // Little-endian, these four bytes claim 0x7FFFFFFF, just under 2 GiB.
    b[40] = 0xFF;
    b[41] = 0xFF;
    b[42] = 0xFF;
    b[43] = 0x7F;
    ASSERT_TRUE(ParseWave(b.data(), u32(b.size()), &w));
    EXPECT_EQ(w.size, b.size() - 44);
    // Odd chunks are padded: a one-byte chunk before "data" is stepped over.
    b.assign(good.begin(), good.begin() + 36);
    fixtures::PutTag(b, "junk");
    // The size says 1 though two bytes follow; a reader that ignored the padding would look for
    // the next tag one byte too early.
    fixtures::Put32(b, 1);
    b.push_back(7);
    b.push_back(0);
    b.insert(b.end(), good.begin() + 36, good.end());
    const u32 riff = u32(b.size() - 8);
    std::memcpy(b.data() + 4, &riff, 4);
    ASSERT_TRUE(ParseWave(b.data(), u32(b.size()), &w));
    EXPECT_EQ(w.size, good.size() - 44);
}

TEST(SoundSilent, WithoutADeviceLoadsFailAndPlaysGiveNull) {
    // With no output to open, Init returns 0, and the calls below must still be harmless because
    // the game makes them all the same.
    plat::AudioSetTarget(plat::AudioTarget::None);
    SoundManager& sm = GetSoundManager();
    EXPECT_EQ(sm.Init(nullptr), 0);
    EXPECT_FALSE(sm.IsOpen());
    EXPECT_FALSE(sm.HasListener());
    sm.CreateSounds(4);
    // The sound slots exist without a device too, so GetSound gives an object to call.
    EXPECT_EQ(sm.GetSoundCount(), 4);
    const std::vector<u8> wave = fixtures::Wave(fixtures::Tone(1, kRate, 0.1f, 440), 1, kRate);
    const std::vector<u8> ogg = fixtures::Ogg(fixtures::Tone(1, kRate, 0.2f, 440), 1, kRate);
    EXPECT_EQ(sm.GetSound(0)->LoadWaveData(wave.data(), u32(wave.size()), 0, 3), 0);
    EXPECT_EQ(sm.GetSound(1)->LoadOggData(ogg.data(), u32(ogg.size()), 0, 0), 0);
    EXPECT_EQ(sm.LoadWaveSlot("no-such.wav", 0, 2, 0), 0);
    EXPECT_EQ(sm.PlaySlot(0, 0, 0), nullptr);
    EXPECT_EQ(sm.GetSound(1)->Play3D(1, 2, 3, 0, 0), nullptr);
    sm.SetVolume(0, 50);
    // A volume set while no output is open is not kept.
    EXPECT_EQ(sm.GetVolume(0), 0);
    sm.SetSlotDistances(0, 1, 10);
    sm.SetListener(Vec3{}, Vec3{}, Vec3{0, 0, 1}, Vec3{0, 1, 0});
    sm.CommitDeferredSettings();
    sm.Release();
    plat::AudioSetTarget(plat::AudioTarget::Default);
}

TEST_F(SoundOnLoopback, VoicesArePlayedInTurnAndTheFifthRestartsTheFirst) {
    SoundObject s;
    // The last argument is the number of extra copies, so 3 makes four voices.
    ASSERT_EQ(s.LoadWaveData(wave.data(), u32(wave.size()), 0, 3), 1);
    ASSERT_EQ(s.VoiceCount(), 4);
    CDSBufferNode* played[5];
    for (int i = 0; i < 5; ++i) {
        played[i] = s.Play(0, 0);
        ASSERT_NE(played[i], nullptr);
    }
    for (int i = 0; i < 4; ++i)
        for (int j = i + 1; j < 4; ++j) EXPECT_NE(played[i], played[j]);
    // The cursor has come round, so the fifth play restarts the oldest voice instead of failing.
    EXPECT_EQ(played[4], played[0]);
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(played[i]->IsPlaying());
    s.Stop();
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(played[i]->IsPlaying());
}

// Far more voices than sources, played in a random storm: each request either
// sounds (its own source again, a free one, or the least important one's) or
// is refused because every sounding instance matters more; never a failure.
TEST_F(SoundOnLoopback, MoreInstancesThanSourcesPlayOrYieldToMoreImportantOnes) {
    SoundManager& sm = GetSoundManager();
    // Six sounds of four voices make 24, against four sources that can sound at once.
    sm.LimitSources(4);
    ASSERT_EQ(sm.GetSourceBudget(), 4);
    sm.SetVolume(1, 40);
    sm.SetVolume(2, 10);
    ::testing::internal::CaptureStderr();
    constexpr int kSounds = 6;
    sm.CreateSounds(kSounds);
    for (int i = 0; i < kSounds; ++i)
        ASSERT_EQ(sm.GetSound(i)->LoadWaveData(wave.data(), u32(wave.size()), i % 2, 3), 1);

    struct Instance {
        CDSBufferNode* node;
        bool loop;
        i32 volume;
        int order;
    };
    // The order of importance the test expects: a looping sound before one that ends, then the
    // louder one, then the later request.
    const auto matters = [](const Instance& a, const Instance& b) {  // a matters more than b
        if (a.loop != b.loop) return a.loop;
        if (a.volume != b.volume) return a.volume > b.volume;
        return a.order > b.order;
    };
    // The test's own model of which voices sound, at most four, kept in step with each request and
    // compared with the manager.
    std::vector<Instance> sounding;
    u32 seed = 12345;
    int refused = 0, displaced = 0;
    for (int n = 0; n < 400; ++n) {
        // A fixed start value makes the storm the same on every run, so the request number in a
        // failure message can be found again.
        seed = seed * 1103515245u + 12345u;
        const int index = int(seed >> 8) % kSounds, slot = int(seed >> 16) % 3;
        const bool loop = (seed >> 24) % 4 == 0;
        SoundObject* s = sm.GetSound(index);
        // Has to be noted before playing: a successful play moves the cursor on, and the voice it
        // stood on is the one that should come back.
        const Instance asked{s->cursor, loop, VolumePercentToHundredthsDb(sm.GetVolume(slot)), n};
        CDSBufferNode* got = n % 3 == 0 ? s->Play3D(1, 0, 1, slot, loop) : s->Play(slot, loop);

        auto own = std::find_if(sounding.begin(), sounding.end(), [&](const Instance& i) { return i.node == asked.node; });
        if (own != sounding.end()) {
            *own = asked;  // a voice still sounding restarts on its own source
        } else if (sounding.size() < 4) {
            sounding.push_back(asked);
        } else {
            // The arguments are swapped, so a sorts first when b matters more; the minimum is
            // therefore the first to be displaced.
            auto least = std::min_element(sounding.begin(), sounding.end(),
                                          [&](const Instance& a, const Instance& b) { return matters(b, a); });
            if (matters(asked, *least)) {
                *least = asked;
                ++displaced;
            } else {
                // The asked voice matters no more than the least of the four, so the request is
                // turned down and the model stays as it is.
                ASSERT_EQ(got, nullptr) << "request " << n;
                EXPECT_EQ(s->cursor, asked.node) << "a refused play keeps its turn";
                ++refused;
                continue;
            }
        }
        ASSERT_EQ(got, asked.node) << "request " << n;
        // Walks every voice list up to its tail mark and demands an exact match: a displaced voice
        // must have stopped, and no other may have. The loop renders nothing, so the model has no
        // rule for sounds that run out by themselves.
        for (int i = 0; i < kSounds; ++i)
            for (CDSBufferNode* v = sm.GetSound(i)->voices.GetHead()->next; v->priority != kListTailPriority; v = v->next) {
                const bool expected = std::any_of(sounding.begin(), sounding.end(),
                                                  [&](const Instance& x) { return x.node == v; });
                ASSERT_EQ(v->IsPlaying(), expected) << "request " << n;
            }
    }
    // Both outcomes must have come up often, or the storm would have passed without testing the
    // choice between them.
    EXPECT_GT(refused, 10);
    EXPECT_GT(displaced, 10);
    EXPECT_GT(Loudness(), 100);
    // Sounds that end give their sources back, even to the quietest request.
    for (int i = 0; i < kSounds; ++i) sm.GetSound(i)->Stop();
    // Slot 2 has the lowest volume and would lose to anything still sounding, so four successes
    // mean that all four sources are free.
    for (int i = 0; i < 4; ++i) EXPECT_NE(sm.PlaySlot(i, 2, 0), nullptr);
    // Playing and refusing must not have written any error message.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(SoundOnLoopback, PlayAtWaitsWhileItsNextVoiceStillSounds) {
    SoundObject s;
    ASSERT_EQ(s.LoadWaveData(wave.data(), u32(wave.size()), 1, 1), 1);
    CDSBufferNode* a = s.PlayAt(0, 0, 1, 0, 0);
    CDSBufferNode* b = s.PlayAt(0, 0, 1, 0, 0);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    // Both voices sound now. Where Play would restart the older one, PlayAt returns null and
    // leaves the cursor where it is.
    EXPECT_EQ(s.PlayAt(0, 0, 1, 0, 0), nullptr);
    EXPECT_EQ(s.cursor, a);
    a->Stop();
    EXPECT_EQ(s.PlayAt(0, 0, 1, 0, 0), a);
}

TEST_F(SoundOnLoopback, UnfilledAndOutOfRangeSlotsPlaySilently) {
    SoundManager& sm = GetSoundManager();
    sm.CreateSounds(2);
    // The sound has a single voice, so each play below restarts it with another slot and nothing
    // of the play before remains to be heard.
    ASSERT_EQ(sm.GetSound(0)->LoadWaveData(wave.data(), u32(wave.size()), 0, 0), 1);
    ASSERT_NE(sm.PlaySlot(0, 0, 1), nullptr);
    EXPECT_GT(Loudness(), 500);
    // The slot's volume was never set: the play succeeds but cannot be heard, so a result that is
    // not null does not prove that there is sound.
    ASSERT_NE(sm.PlaySlot(0, 5, 1), nullptr);
    EXPECT_LT(Loudness(), 1);
    ASSERT_NE(sm.PlaySlot(0, 12, 1), nullptr);
    EXPECT_LT(Loudness(), 1);
    // With two sounds the valid indexes are 0 and 1; others give null.
    EXPECT_EQ(sm.PlaySlot(2, 0, 1), nullptr);
    EXPECT_EQ(sm.PlaySlot(-1, 0, 1), nullptr);
    EXPECT_EQ(sm.LoadWaveSlot("x.wav", 0, 2, 0), 0);
}

TEST_F(SoundOnLoopback, ChangingASlotVolumeReachesOnlyVoicesPlayedWithIt) {
    SoundManager& sm = GetSoundManager();
    sm.CreateSounds(2);
    ASSERT_EQ(sm.GetSound(0)->LoadWaveData(wave.data(), u32(wave.size()), 0, 0), 1);
    ASSERT_EQ(sm.GetSound(1)->LoadWaveData(wave.data(), u32(wave.size()), 0, 0), 1);
    ASSERT_NE(sm.PlaySlot(0, 0, 1), nullptr);
    const f64 one = Loudness();
    ASSERT_NE(sm.PlaySlot(1, 2, 1), nullptr);
    // Two equal tones add up; the factor only has to show that the second joined in.
    ASSERT_GT(Loudness(), one * 1.5);
    sm.SetVolume(0, 0);
    // With slot 0 silent, the voice on slot 2 must sound as loud as the first did alone, which
    // shows that it was not touched.
    EXPECT_NEAR(Loudness(), one, one * 0.1);
    sm.SetVolume(2, 0);
    EXPECT_LT(Loudness(), 1);
    EXPECT_EQ(sm.GetVolume(2), 0);
}

TEST_F(SoundOnLoopback, ThreeDimensionalSoundIsPlacedWhenTheListenerCommits) {
    SoundManager& sm = GetSoundManager();
    sm.CreateSounds(1);
    ASSERT_EQ(sm.GetSound(0)->LoadWaveData(wave.data(), u32(wave.size()), 1, 0), 1);
    sm.SetSlotDistances(0, 1, 100);
    sm.SetListener(Vec3{10, 0, 0}, Vec3{}, Vec3{0, 0, 1}, Vec3{0, 1, 0});
    // The source is at x = 14 and the listener at x = 10, facing +z with +y up, so it is four
    // units to the right, between the distances 1 and 100.
    ASSERT_NE(sm.GetSound(0)->Play3D(14, 0, 0, 0, 1), nullptr);
    // Positions are held back until this call, so it has to come before the measuring.
    sm.CommitDeferredSettings();
    const f64 left = Side(false);
    const f64 right = Side(true);
    EXPECT_GT(right, 2 * left);
}

TEST_F(SoundOnLoopback, OggSoundLoadsAndPlays) {
    const std::vector<u8> ogg = fixtures::Ogg(fixtures::Tone(1, kRate, 0.5f, 440), 1, kRate);
    SoundObject s;
    ASSERT_EQ(s.LoadOggData(ogg.data(), u32(ogg.size()), 0, 0, plat::WaitForever), 1);
    EXPECT_EQ(s.VoiceCount(), 1);
    ASSERT_NE(s.Play(1, 0), nullptr);
    EXPECT_GT(Loudness(), 500);
    s.Free();
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_EQ(s.Play(1, 0), nullptr);
    // Free must also give back the voice on the output, not just empty the object.
    EXPECT_EQ(plat::AudioVoiceCount(), 0u);
}

// A scene's music from a helper that spins with children of its own, then
// from one that answers only after the scene's wait: the scene waits a few
// seconds at most and its frames go on; the spinner and its children end
// with the scene, and the late music plays once it comes.
TEST_F(SoundOnLoopback, MusicHoldsASceneAFewSecondsAtMostAndPlaysOnceItComes) {
    TempFolder folder;
    // Looked up before the helper is replaced, because the late case hands over to the real one.
    const std::string real = plat::HelperProgramPath(plat::kDecodeHelperName);
    ASSERT_FALSE(real.empty());
    const std::vector<u8> ogg = fixtures::Ogg(fixtures::Tone(1, kRate, 1.0f, 440), 1, kRate);
    SoundManager& sm = GetSoundManager();
    // The first script starts two endless children, notes their process ids and spins as well. The
    // second sleeps two seconds longer than the music wait and then becomes the real helper, so
    // its answer is late but right.
    const struct {
        const char* name;
        std::string body;
    } cases[] = {
        {"spins", "while :; do :; done &\nnote $!\nwhile :; do :; done &\nnote $!\nwhile :; do :; done"},
        {"late", "sleep " + std::to_string(kMusicWaitMs / 1000 + 2) + "\nexec '" + real + "'"},
    };
    for (const auto& c : cases) {
        plat::UseDecodeHelper(fixtures::HostileHelper(folder, c.name, c.body));
        sm.CreateSounds(1);
        const auto start = std::chrono::steady_clock::now();
        // No wait is given, so the default limit applies. The load counts as a success although
        // the samples are still missing.
        EXPECT_EQ(sm.GetSound(0)->LoadOggData(ogg.data(), u32(ogg.size()), 0, 0), 1) << c.name;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kMusicWaitMs + 5000)) << c.name;
        EXPECT_TRUE(sm.GetSound(0)->Decoding()) << c.name;
        // Null because there is nothing to play yet, but the request is remembered: the late case
        // is heard below without a second call.
        EXPECT_EQ(sm.PlaySlot(0, kVolumeSlotMusic, 1), nullptr) << c.name;
        u32 frames = 0;
        if (std::string(c.name) == "spins") {
            for (; frames < 30; ++frames) {
                // Called once a frame to pick up finished decodes; it must return while the helper
                // is still busy.
                sm.TakeDecoded();
                EXPECT_LT(Loudness(441), 50) << frames;
            }
            // Freeing the sounds has to end the spinning helper with its children, which the count
            // of processes at the end checks.
            sm.FreeSounds();  // the scene ends before its music came
            continue;
        }
        // Gives up after 24000 rounds of 5 ms, two minutes, so a lost answer fails the test
        // instead of hanging it.
        for (; frames < 24000 && sm.GetSound(0)->Decoding(); ++frames) {
            sm.TakeDecoded();
            plat::Sleep(5);
        }
        EXPECT_GT(frames, 0u);
        EXPECT_FALSE(sm.GetSound(0)->Decoding());
        EXPECT_GT(Loudness(), 500) << "the late music plays";
        sm.FreeSounds();
    }
    // The chosen helper is process-wide; an empty choice puts the usual one back for later tests.
    plat::UseDecodeHelper({});
    u32 noted = 0;
    EXPECT_EQ(fixtures::LeftAlive(folder, &noted), 0u);
    // Without this count, the zero above would also hold if no process had been noted at all.
    EXPECT_EQ(noted, 4u);
}

// Jobs of three owners queued behind a running one: the owners are served
// in turn, so the first owner's many jobs hold the others back one at most.
TEST(VoiceDecoderLanes, OwnersAreServedInTurn) {
    struct Job : DecodeJob {
        void Run() override {
            started.Set();
            // Holds the worker until the test has queued everything; the limit keeps a failed test
            // from blocking it for good.
            if (gate != nullptr) gate->Wait(60000);
            std::lock_guard<std::mutex> hold(*lock);
            order->push_back(name);
        }
        std::string name;
        plat::SyncEvent* gate = nullptr;
        plat::SyncEvent started{true};
        std::mutex* lock = nullptr;
        std::vector<std::string>* order = nullptr;
    };
    std::mutex lock;
    std::vector<std::string> order;
    plat::SyncEvent gate(true);
    // Only the addresses matter: each variable stands for one owner, and its value is not used.
    const int a = 0, b = 0, c = 0;
    std::vector<std::shared_ptr<Job>> jobs;
    auto queue = [&](const char* name, const void* lane) {
        auto job = std::make_shared<Job>();
        job->name = name;
        job->lane = lane;
        job->lock = &lock;
        job->order = &order;
        jobs.push_back(job);
        return job;
    };
    // Declared after the lock, the list and the gate, so it is destroyed before them while jobs
    // may still point there.
    VoiceDecoder decoder;
    auto first = queue("a0", &a);
    first->gate = &gate;
    ASSERT_TRUE(decoder.Queue(first));
    // Once a0 is known to be running, all later jobs are sure to be waiting when the gate opens.
    ASSERT_EQ(first->started.Wait(60000), plat::WaitResult::Signalled);
    for (const char* name : {"a1", "a2", "a3", "a4"}) ASSERT_TRUE(decoder.Queue(queue(name, &a)));
    for (const char* name : {"b1", "b2"}) ASSERT_TRUE(decoder.Queue(queue(name, &b)));
    ASSERT_TRUE(decoder.Queue(queue("c1", &c)));
    gate.Set();
    for (const auto& job : jobs) EXPECT_TRUE(job->WaitDone(60000)) << job->name;
    // One job per owner and round: a1, b1, c1, then a2, b2, and a3 and a4 once only the first
    // owner is left.
    const std::vector<std::string> expected = {"a0", "a1", "b1", "c1", "a2", "b2", "a3", "a4"};
    EXPECT_EQ(order, expected);
}

TEST_F(SoundOnLoopback, HostileWaveAndOggFilesNeverBreakLoading) {
    // Bounded mutation loops over valid files; run under the address
    // sanitizer they catch any read or write out of bounds.
    const std::vector<u8> ogg = fixtures::Ogg(fixtures::Tone(2, kRate, 0.3f, 500), 2, kRate);
    const std::vector<u8> extra = WaveWithExtra(6, 24, 6);
    Lcg rng{12345};
    int loaded = 0;
    for (int i = 0; i < 1500; ++i) {
        const std::vector<u8> b = Mutate((i & 1) ? wave : extra, rng);
        WaveData w;
        if (ParseWave(b.data(), u32(b.size()), &w)) {
            // The sample range must lie wholly inside the input, whatever sizes the damaged
            // headers claim.
            ASSERT_LE(w.samples + w.size, b.data() + b.size());
            ASSERT_GE(w.samples, b.data());
        }
        SoundObject s;
        // Bit 0 of i picks the file and bit 1 the flag, so both kinds of file are tried with and
        // without it.
        loaded += s.LoadWaveData(b.data(), u32(b.size()), i & 2, 1);
        // Also called after a failed load, where it has to cope with an object that has no voices.
        s.Play(0, 0);
    }
    // If no changed file loaded, the loop would have tested only the refusals.
    EXPECT_GT(loaded, 0);
    for (int i = 0; i < 250; ++i) {
        const std::vector<u8> b = Mutate(ogg, rng);
        std::vector<u8> w;
        if (DecodeOggToWave(b.data(), u32(b.size()), &w)) {
            ASSERT_GE(w.size(), kOggWaveHeaderSize);
            ASSERT_EQ(Le32(w, 42), w.size() - kOggWaveHeaderSize);
            ASSERT_LE(w.capacity(), size_t(4) << 20);
        }
        SoundObject s;
        // The result is ignored because both are allowed; only crashes and bad memory access count
        // here.
        s.LoadOggData(b.data(), u32(b.size()), 0, 0);
    }
    // Setup headers with codebooks of any size and count, and pictures,
    // mutated, through the decoder: what comes back keeps to its caps.
    std::vector<u32> argb(48 * 32);
    // The OR forces full opacity, and the multiplication scatters the colours so that the picture
    // has detail to compress.
    for (size_t i = 0; i < argb.size(); ++i) argb[i] = 0xFF000000u | u32(i * 2654435761u >> 8);
    std::vector<u8> png;
    ASSERT_TRUE(plat::EncodePng(argb.data(), 48, 32, true, &png));
    int pictures = 0;
    for (int i = 0; i < 120; ++i) {
        // Covers the whole range that Vorbis can write: up to 16,777,215 entries in 24 bits, and 1
        // to 256 codebooks.
        const u32 entries = 1 + rng.Next() % 0xFFFFFF, books = 1 + rng.Next() % 256;
        std::vector<u8> b = fixtures::HugeCodebookOgg(entries, books, i64(rng.Next() % 2000000));
        if (i % 3 != 0) b = Mutate(b, rng);
        std::vector<u8> w;
        if (DecodeOggToWave(b.data(), u32(b.size()), &w, 1u << 20)) {
            // The cap of 1 MiB applies to the samples alone; the wave header comes on top.
            ASSERT_LE(w.size(), kOggWaveHeaderSize + (1u << 20));
            ASSERT_EQ(Le32(w, 42), w.size() - kOggWaveHeaderSize);
        }
        const std::vector<u8> p = i % 4 == 0 ? png : Mutate(png, rng);
        std::vector<u8> pixels;
        u32 width = 0, height = 0;
        size_t offset = 0;
        // Asks for at most 64 by 64 pixels and 16,384 bytes; the intact picture needs 6,144, so
        // only a changed one can break a cap.
        if (plat::DecodePngInHelper(p.data(), u32(p.size()), 64, 64 * 64 * 4, &width, &height, &pixels, &offset) ==
            plat::DecodeStatus::Ok) {
            ASSERT_TRUE(width <= 64 && height <= 64);
            // The pixels start at the returned offset in the buffer, so only what lies behind it
            // may be counted.
            ASSERT_EQ(pixels.size() - offset, size_t(width) * height * 4);
            ++pictures;
        }
    }
    // Every fourth of the 120 pictures is left intact, which makes 30, so each of those must have
    // been decoded.
    EXPECT_GE(pictures, 30);
    EXPECT_EQ(plat::AudioVoiceCount(), 0u);
}

// A game that ends without releasing sound leaves the manager's voices to the
// exit-time destructors, which run after the output's own statics would have.
TEST(SoundExit, VoicesLeftOpenAtExitAreReleasedSafely) {
    // The block runs in a child process, since it ends by exiting. Codes 3 and 4 tell a failed
    // Init from a failed load, and a crash in the exit-time destructors would keep the code from
    // being 0. The manager is fetched before the audio target is set, because statics are
    // destroyed in reverse order of their construction.
    EXPECT_EXIT(
        {
            SoundManager& sm = GetSoundManager();
            plat::AudioSetTarget(plat::AudioTarget::Loopback, kRate);
            if (sm.Init(nullptr) != 1) std::exit(3);
            sm.CreateSounds(1);
            const std::vector<u8> wave = fixtures::Wave(fixtures::Tone(1, kRate, 0.1f, 440), 1, kRate);
            if (sm.GetSound(0)->LoadWaveData(wave.data(), u32(wave.size()), 0, 1) != 1) std::exit(4);
            sm.PlaySlot(0, 0, 0);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
