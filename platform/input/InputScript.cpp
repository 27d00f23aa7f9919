/*
 * Plays a text script of timed lines as if a user were at the keyboard, mouse and pads. Loading
 * parses the lines into steps sorted by time and keeps them in the one shared gScript. Each feed
 * from PollEvent then runs the steps that are due, mostly by pushing SDL events or moving virtual
 * joysticks, so they take the same path as real input. The script clock moves on when a pass ends
 * in NoteInputPass, which PollEvent calls once its queue is dry. Other code can hold the script
 * back through marks, which wait steps compare with the value they expect.
 */
#include "platform/input/InputScript.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

#include "platform/input/Clipboard.h"
#include "platform/input/Events.h"
#include "platform/core/FileSystem.h"
#include "platform/core/System.h"
#include "platform/core/Time.h"
#include "platform/input/Gamepad.h"
#include "platform/input/Keyboard.h"
#include "platform/input/Mouse.h"
#include "platform/core/TextCodec.h"

namespace plat {
namespace {

// MouseUp has no word of its own in a script; it comes from the release of a click. Wait and Pace
// send no input but steer the script itself.
enum class StepKind { KeyDown, KeyUp, Text, Compose, PadDown, PadUp, PadAxis, Wheel,
                      Button, Close, Clipboard, Quit, MouseMove, MouseDown, MouseUp, Wait, Pace };

// The meaning of a, b and c depends on kind: a is a virtual key, a pad, an x position, a cursor or
// a plain number; b is a pad button, an axis index or a y position; c is an axis value. For a
// wait, a is 1 when value names a file and 0 when text and value are a mark.
struct Step {
    u32 time = 0;
    StepKind kind = StepKind::KeyDown;
    i32 a = 0, b = 0, c = 0;
    std::string text;
    std::string value; // a wait's mark value, or its file
    bool tap = false; // a press that lets go by itself
};

// A tap's release: due once the script time and the main loop's passes
// have both moved on far enough.
struct Release {
    StepKind kind;
    i32 a, b;
    u32 clock, pass;
};

// A tap is held for two passes of the main loop and at least two battle
// frames of script time: long enough for any frame to see it, short
// enough that a key repeat never fires twice.
constexpr u32 kTapMs = 34;
constexpr u32 kTapPasses = 2;
// Game time under a script: one frame per pass of the main loop.
constexpr u32 kFramesPerSecond = 60;
// A pass that only waited on other programs counts the real time it took,
// up to one frame, and rests this long first rather than spin.
constexpr u32 kWaitedFrameMs = 16;
constexpr u32 kRestMs = 1;
// A wait whose mark never comes gives up after this much real time, so a
// broken game still reaches the rest of its script (and its close).
constexpr u32 kWaitLimitMs = 180000;

// Empty steps mean that no script is loaded. A script that has run to its end keeps its steps, so
// its clock and pacing go on until ClearInputScript.
struct Script {
    std::vector<Step> steps;
    size_t next = 0;
    u32 clock = 0;    // game time: frames stepped plus real time of waited passes
    u32 frames = 0;   // frames stepped; the clock carries their thirds of a millisecond exactly
    u32 lastPass = 0; // system time of the last pass
    bool waited = false; // the pass under way only waited on other programs
    u32 passes = 0;   // passes of the main loop since the script loaded
    u32 shift = 0;    // script time spent in waits: later steps fall due that much later
    bool waiting = false; // a wait is pending since waitStart (system time)
    u32 waitStart = 0;
    // Paced passes: the n-th since paceStart ends no sooner than n/paceFps s on.
    u32 paceFps = 0;
    u32 paceStart = 0;
    u32 pacedPasses = 0;
    std::vector<std::pair<std::string, std::string>> marks;
    std::vector<Release> releases;
    // Indexed by the script's pad number. An entry is null when its virtual pad could not be
    // opened, which keeps the later numbers in place.
    std::vector<SDL_Joystick*> pads;
};

Script gScript;

// A key that was not set matches nothing, not even an empty value.
bool MarkIs(const std::string& key, const std::string& value)
{
    for (const auto& [k, v] : gScript.marks)
        if (k == key) return v == value;
    return false;
}

// Whether a wait is over: its mark set, or its file there.
bool WaitOver(const Step& s)
{
    return s.a == 1 ? PathExists(s.value.c_str()) : MarkIs(s.text, s.value);
}

// Button numbers of the game's table back to the virtual controller's
// (which follow SDL's button order); -1 for the two triggers.
i32 VirtualButton(i32 button)
{
    // The two tables agree for A, B, X and Y only; after that the left shoulder, for example, is 4
    // here and 9 in SDL, so a number cannot be passed straight through.
    switch (button) {
    case PadA: return SDL_CONTROLLER_BUTTON_A;
    case PadB: return SDL_CONTROLLER_BUTTON_B;
    case PadX: return SDL_CONTROLLER_BUTTON_X;
    case PadY: return SDL_CONTROLLER_BUTTON_Y;
    case PadLeftShoulder: return SDL_CONTROLLER_BUTTON_LEFTSHOULDER;
    case PadRightShoulder: return SDL_CONTROLLER_BUTTON_RIGHTSHOULDER;
    case PadBack: return SDL_CONTROLLER_BUTTON_BACK;
    case PadStart: return SDL_CONTROLLER_BUTTON_START;
    case PadLeftStick: return SDL_CONTROLLER_BUTTON_LEFTSTICK;
    case PadRightStick: return SDL_CONTROLLER_BUTTON_RIGHTSTICK;
    case PadGuide: return SDL_CONTROLLER_BUTTON_GUIDE;
    case PadDpadUp: return SDL_CONTROLLER_BUTTON_DPAD_UP;
    case PadDpadDown: return SDL_CONTROLLER_BUTTON_DPAD_DOWN;
    case PadDpadLeft: return SDL_CONTROLLER_BUTTON_DPAD_LEFT;
    case PadDpadRight: return SDL_CONTROLLER_BUTTON_DPAD_RIGHT;
    case PadMisc: return SDL_CONTROLLER_BUTTON_MISC1;
    default: return -1;
    }
}

bool ParseInt(const std::string& s, i32& out)
{
    // The whole word must be a number, and out is left alone if it is not. Base 0 takes C
    // prefixes: "0x10" is 16 and "010" is 8, while "08" fails because parsing stops at the 8.
    if (s.empty()) return false;
    char* end = nullptr;
    const long v = std::strtol(s.c_str(), &end, 0);
    if (*end != '\0') return false;
    out = static_cast<i32>(v);
    return true;
}

// Everything after the first `skip` words of a line, as typed.
std::string RestAfterWords(const std::string& line, int skip)
{
    size_t i = 0;
    for (int w = 0; w < skip; ++w) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    }
    // Further spaces belong to the text: "100 text  hi" with two words skipped gives " hi". If the
    // line ends with the skipped words, the result is empty.
    if (i < line.size()) ++i; // the one separator
    return line.substr(std::min(i, line.size()));
}

// Adds one step to out for a line that holds one and nothing for a blank or comment line, which
// also count as success. On false, why holds the reason and out is unchanged.
bool ParseLine(const std::string& rawLine, std::vector<Step>& out, std::string& why)
{
    std::string line = rawLine;
    // A file with CRLF line ends would otherwise leave the carriage return at the end of typed
    // text, mark values and file names.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream in(line);
    std::string timeWord, kind;
    if (!(in >> timeWord)) return true; // blank
    if (timeWord[0] == '#') return true;
    i32 time = 0;
    if (!ParseInt(timeWord, time) || time < 0) {
        why = "bad time";
        return false;
    }
    if (!(in >> kind)) {
        why = "missing kind";
        return false;
    }
    std::vector<std::string> args;
    for (std::string w; in >> w;) args.push_back(w);
    Step s;
    s.time = static_cast<u32>(time);
    // Fills why itself, so the callers below put in their own message only while why is still
    // empty.
    auto needArgs = [&](size_t n) {
        if (args.size() >= n) return true;
        why = "missing argument for " + kind;
        return false;
    };
    auto key = [&](i32& code) {
        if (!needArgs(1)) return false;
        code = VirtualKeyFromName(args[0].c_str());
        // PushKey sends a scancode, which Translate turns back into a virtual key, so a key
        // without a scancode could not be delivered.
        if (code <= 0 || ScancodeFromVirtualKey(code) == 0) {
            why = "unknown key " + args[0];
            return false;
        }
        return true;
    };
    auto padButton = [&]() {
        if (!needArgs(2)) return false;
        if (!ParseInt(args[0], s.a) || s.a < 0 || s.a >= MaxPads || !ParseInt(args[1], s.b) ||
            s.b < 0 || s.b >= PadButtonCount) {
            why = "bad pad or button";
            return false;
        }
        return true;
    };

    // A tap is stored as its press alone. Run schedules the release when the press is played,
    // since the release depends on passes that cannot be known here.
    if (kind == "key" || kind == "keydown" || kind == "keyup") {
        if (!key(s.a)) return false;
        s.kind = kind == "keyup" ? StepKind::KeyUp : StepKind::KeyDown;
        s.tap = kind == "key";
        out.push_back(s);
    } else if (kind == "text") {
        s.kind = StepKind::Text;
        s.text = RestAfterWords(line, 2);
        out.push_back(s);
    } else if (kind == "compose") {
        if (!needArgs(1) || !ParseInt(args[0], s.a)) {
            if (why.empty()) why = "bad composition cursor";
            return false;
        }
        s.kind = StepKind::Compose;
        s.text = RestAfterWords(line, 3);
        out.push_back(s);
    } else if (kind == "pad" || kind == "paddown" || kind == "padup") {
        if (!padButton()) return false;
        s.kind = kind == "padup" ? StepKind::PadUp : StepKind::PadDown;
        s.tap = kind == "pad";
        out.push_back(s);
    } else if (kind == "padaxis") {
        if (!needArgs(3)) return false;
        // The index found here is used in Run's kAxis table, so both lists must keep the same
        // order.
        static const char* const kAxes[] = {"x", "y", "rx", "ry"};
        s.b = -1;
        for (int i = 0; i < 4; ++i)
            if (args[1] == kAxes[i]) s.b = i;
        if (!ParseInt(args[0], s.a) || s.a < 0 || s.a >= MaxPads || s.b < 0 ||
            !ParseInt(args[2], s.c)) {
            why = "bad pad axis";
            return false;
        }
        // Keeps Run's scaling inside a signed 16-bit axis: 1000 becomes 32767 and -1000 becomes
        // -32767.
        s.c = std::clamp(s.c, -PadAxisRange, PadAxisRange);
        s.kind = StepKind::PadAxis;
        out.push_back(s);
    } else if (kind == "pace") {
        // 0 turns pacing off. The upper limit keeps 1000 / paceFps, the allowed lag in
        // NoteInputPass, at 1 ms or more.
        if (!needArgs(1) || !ParseInt(args[0], s.a) || s.a < 0 || s.a > 1000) {
            if (why.empty()) why = "bad frames per second for pace";
            return false;
        }
        s.kind = StepKind::Pace;
        out.push_back(s);
    } else if (kind == "wheel" || kind == "button" || kind == "quit") {
        if (!needArgs(1) || !ParseInt(args[0], s.a)) {
            if (why.empty()) why = "bad number for " + kind;
            return false;
        }
        s.kind = kind == "wheel" ? StepKind::Wheel
               : kind == "button" ? StepKind::Button : StepKind::Quit;
        out.push_back(s);
    } else if (kind == "mouse" || kind == "click") {
        if (!needArgs(2) || !ParseInt(args[0], s.a) || !ParseInt(args[1], s.b)) {
            if (why.empty()) why = "bad position for " + kind;
            return false;
        }
        s.kind = kind == "mouse" ? StepKind::MouseMove : StepKind::MouseDown;
        s.tap = kind == "click";
        out.push_back(s);
    } else if (kind == "wait") {
        if (!needArgs(2)) return false;
        s.kind = StepKind::Wait;
        // The mark's name is a single word, but its value is the rest of the line and may contain
        // spaces.
        s.text = args[0];
        s.value = RestAfterWords(line, 3);
        out.push_back(s);
    } else if (kind == "waitfile") {
        if (!needArgs(1)) return false;
        s.kind = StepKind::Wait;
        s.a = 1;
        s.value = RestAfterWords(line, 2);
        out.push_back(s);
    } else if (kind == "close") {
        s.kind = StepKind::Close;
        out.push_back(s);
    } else if (kind == "clipboard") {
        s.kind = StepKind::Clipboard;
        s.text = RestAfterWords(line, 2);
        out.push_back(s);
    } else {
        why = "unknown kind " + kind;
        return false;
    }
    return true;
}

void AttachPads(i32 count)
{
    if (count <= 0) return;
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS) != 0) return;
    // Pads from an earlier script are reused and only the shortfall is attached. A failed attach
    // still adds an entry, so the loop ends.
    while (static_cast<i32>(gScript.pads.size()) < count) {
        const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER,
                                                    SDL_CONTROLLER_AXIS_MAX,
                                                    SDL_CONTROLLER_BUTTON_MAX, 0);
        SDL_Joystick* stick = index >= 0 ? SDL_JoystickOpen(index) : nullptr;
        gScript.pads.push_back(stick);
    }
    SDL_PumpEvents(); // lets the controllers register before anyone opens them
}

SDL_Window* TargetWindow() { return SDL_GetKeyboardFocus(); }

u32 WindowId()
{
    SDL_Window* w = TargetWindow();
    return w ? SDL_GetWindowID(w) : 0;
}

// The event passes through Translate, which updates the keyboard table and adds the control code
// for keys such as Enter. A plain letter key yields no character, so typing needs a text step.
void PushKey(i32 virtualKey, bool down)
{
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = WindowId();
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = static_cast<SDL_Scancode>(ScancodeFromVirtualKey(virtualKey));
    e.key.keysym.sym = SDL_GetKeyFromScancode(e.key.keysym.scancode);
    e.key.timestamp = SDL_GetTicks();
    SDL_PushEvent(&e);
}

// SDL's text events carry at most 31 bytes; longer text goes in pieces cut
// between characters.
void PushText(const std::string& text)
{
    size_t at = 0;
    while (at < text.size()) {
        const size_t n = Utf8TruncatedLength(text.c_str() + at, 31);
        // Without this, a piece of length zero would leave the position where it is and loop
        // forever.
        if (n == 0) break;
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        e.text.windowID = WindowId();
        std::memcpy(e.text.text, text.data() + at, n);
        e.text.text[n] = '\0';
        SDL_PushEvent(&e);
        at += n;
    }
}

void PushComposition(const std::string& text, i32 cursor)
{
    SDL_Event e{};
    e.type = SDL_TEXTEDITING;
    e.edit.windowID = WindowId();
    // Unlike typed text this is cut rather than split, because each editing event carries a whole
    // composition and a second piece would replace the first.
    const size_t n = Utf8TruncatedLength(text.c_str(), 31);
    std::memcpy(e.edit.text, text.data(), n);
    e.edit.text[n] = '\0';
    e.edit.start = cursor;
    e.edit.length = 0;
    SDL_PushEvent(&e);
}

SDL_Joystick* ScriptPad(i32 index)
{
    if (index < 0 || index >= static_cast<i32>(gScript.pads.size())) return nullptr;
    return gScript.pads[index];
}

void SetPadButton(i32 pad, i32 button, bool down)
{
    SDL_Joystick* stick = ScriptPad(pad);
    if (!stick) return;
    // SDL treats triggers as axes, so a press is sent as full travel instead of a button.
    if (button == PadLeftTrigger || button == PadRightTrigger) {
        const int axis = button == PadLeftTrigger ? SDL_CONTROLLER_AXIS_TRIGGERLEFT
                                                  : SDL_CONTROLLER_AXIS_TRIGGERRIGHT;
        SDL_JoystickSetVirtualAxis(stick, axis, down ? 32767 : 0);
        return;
    }
    const i32 b = VirtualButton(button);
    if (b >= 0) SDL_JoystickSetVirtualButton(stick, b, down ? 1 : 0);
}

void Run(const Step& s)
{
    switch (s.kind) {
    case StepKind::KeyDown: PushKey(s.a, true); break;
    case StepKind::KeyUp: PushKey(s.a, false); break;
    case StepKind::Text: PushText(s.text); break;
    case StepKind::Compose: PushComposition(s.text, s.a); break;
    case StepKind::PadDown: SetPadButton(s.a, s.b, true); break;
    case StepKind::PadUp: SetPadButton(s.a, s.b, false); break;
    case StepKind::PadAxis:
        if (SDL_Joystick* stick = ScriptPad(s.a)) {
            static const int kAxis[] = {SDL_CONTROLLER_AXIS_LEFTX, SDL_CONTROLLER_AXIS_LEFTY,
                                        SDL_CONTROLLER_AXIS_RIGHTX, SDL_CONTROLLER_AXIS_RIGHTY};
            SDL_JoystickSetVirtualAxis(stick, kAxis[s.b],
                                       static_cast<Sint16>(s.c * 32767 / PadAxisRange));
        }
        break;
    case StepKind::Wheel: {
        SDL_Event e{};
        e.type = SDL_MOUSEWHEEL;
        e.wheel.windowID = WindowId();
        // Counted in notches; Translate multiplies by 120, so 2 arrives as 240.
        e.wheel.y = s.a;
        e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
        SDL_PushEvent(&e);
        break;
    }
    case StepKind::Button: PostCommand(s.a); break;
    case StepKind::MouseMove: SetScriptedMouse(s.a, s.b, false); break;
    case StepKind::MouseDown: SetScriptedMouse(s.a, s.b, true); break;
    case StepKind::MouseUp: SetScriptedMouse(s.a, s.b, false); break;
    case StepKind::Close: {
        SDL_Event e{};
        e.type = SDL_QUIT;
        SDL_PushEvent(&e);
        break;
    }
    case StepKind::Clipboard: SetClipboardText(s.text.c_str()); break;
    // Pacing is measured from this moment, so the pass count starts again as well.
    case StepKind::Pace:
        gScript.paceFps = u32(s.a);
        gScript.paceStart = SDL_GetTicks();
        gScript.pacedPasses = 0;
        break;
    case StepKind::Quit: PostQuit(s.a); break;
    case StepKind::Wait: break;
    }
    if (s.tap) {
        const StepKind up = s.kind == StepKind::KeyDown ? StepKind::KeyUp
                          : s.kind == StepKind::PadDown ? StepKind::PadUp : StepKind::MouseUp;
        // Both limits must be reached. A tap at clock 0 in pass 0 is due at clock 34 and pass 2;
        // two stepped passes bring the clock to 33 only, so the release goes out after the third,
        // at 50.
        gScript.releases.push_back({up, s.a, s.b, gScript.clock + kTapMs, gScript.passes + kTapPasses});
    }
}

}  // namespace

bool LoadInputScriptText(const std::string& text, std::string* error)
{
    // Parsed into a local list first, so a script with a bad line leaves the one already loaded
    // untouched.
    std::vector<Step> steps;
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        std::string why;
        if (!ParseLine(line, steps, why)) {
            if (error) *error = "line " + std::to_string(number) + ": " + why;
            return false;
        }
    }
    // Stable, so lines with the same time run in the order they were written.
    std::stable_sort(steps.begin(), steps.end(),
                     [](const Step& x, const Step& y) { return x.time < y.time; });
    // Pads are numbered from 0, so a script that uses only pad 2 still gets three.
    i32 padsNeeded = 0;
    for (const Step& s : steps)
        if (s.kind == StepKind::PadDown || s.kind == StepKind::PadUp ||
            s.kind == StepKind::PadAxis)
            padsNeeded = std::max(padsNeeded, s.a + 1);

    gScript.steps = std::move(steps);
    gScript.next = 0;
    AttachPads(padsNeeded);
    gScript.clock = 0;
    gScript.frames = 0;
    gScript.lastPass = SDL_GetTicks();
    gScript.waited = false;
    gScript.passes = 0;
    gScript.shift = 0;
    gScript.waiting = false;
    gScript.paceFps = 0;
    gScript.marks.clear();
    gScript.releases.clear();
    return true;
}

bool LoadInputScript(const char* path, std::string* error)
{
    std::string text;
    if (!path || !ReadWholeFile(path, text)) {
        if (error) *error = std::string("cannot read ") + (path ? path : "(null)");
        return false;
    }
    return LoadInputScriptText(text, error);
}

void FeedInputScript()
{
    if (InputScriptFinished()) return;
    const u32 now = SDL_GetTicks();
    // Releases first: a tap repeated at once needs its key up in between.
    std::erase_if(gScript.releases, [](const Release& r) {
        if (gScript.clock < r.clock || gScript.passes < r.pass) return false;
        // tap stays false here, so Run adds nothing to releases while erase_if is walking that
        // list.
        Step up;
        up.kind = r.kind;
        up.a = r.a;
        up.b = r.b;
        Run(up);
        return true;
    });
    // Every due step runs in this one feed, up to a wait that is not over. That wait stays at next
    // and is tested again on the next feed, while releases above still go out.
    while (gScript.next < gScript.steps.size() && gScript.steps[gScript.next].time + gScript.shift <= gScript.clock) {
        const Step& s = gScript.steps[gScript.next];
        if (s.kind == StepKind::Wait && !WaitOver(s)) {
            if (!gScript.waiting) {
                gScript.waiting = true;
                gScript.waitStart = now;
            }
            // Measured in real time, and the unsigned difference stays right when the tick counter
            // wraps.
            if (now - gScript.waitStart < kWaitLimitMs) return;
            std::fprintf(stderr, "input script: gave up waiting for %s %s\n", s.text.c_str(), s.value.c_str());
        }
        // The new shift already includes earlier waits, so it replaces the old one. A wait written
        // at 1000 that ends at clock 1600 gives 600, and a step written at 1500 then runs at 2100.
        if (s.kind == StepKind::Wait) {
            // What came after the wait keeps its spacing from the moment it ended.
            gScript.shift = gScript.clock - s.time;
            gScript.waiting = false;
        }
        Run(gScript.steps[gScript.next++]);
    }
}

// A mark is kept even if no wait is pending, so it may be set before the script gets there.
// Setting the key again replaces the value, and a wait sees the latest one only.
void SetScriptMark(const char* key, const char* value)
{
    if (gScript.steps.empty() || !key || !value) return;
    for (auto& [k, v] : gScript.marks)
        if (k == key) {
            v = value;
            return;
        }
    gScript.marks.emplace_back(key, value);
}

void NoteInputPass()
{
    ++gScript.passes;
    if (gScript.steps.empty()) return;
    const u32 now = SDL_GetTicks();
    if (gScript.waited) {
        gScript.clock += std::min(now - gScript.lastPass, kWaitedFrameMs);
    } else {
        // Adding the difference of two rounded totals gives steps of 16, 17 and 17 ms, exactly
        // 1000 in 60 frames; a fixed 16 would give 960. The 64-bit product keeps long runs from
        // overflowing.
        const u64 before = u64(gScript.frames) * 1000 / kFramesPerSecond;
        ++gScript.frames;
        gScript.clock += u32(u64(gScript.frames) * 1000 / kFramesPerSecond - before);
    }
    gScript.waited = false;
    if (gScript.paceFps > 0) {
        // Counted from paceStart so that rounding does not add up: at 30 per second the passes are
        // due after 33, 66 and 100 ms. A small lag is made up by shorter sleeps, a larger one
        // restarts the count.
        const u32 due = gScript.paceStart + u32(u64(++gScript.pacedPasses) * 1000 / gScript.paceFps);
        const i32 ahead = i32(due - now);
        // Behind by more than a frame (a slow machine): no burst to catch up.
        if (ahead > 0) Sleep(u32(ahead));
        else if (-ahead > i32(1000 / gScript.paceFps)) gScript.paceStart = now, gScript.pacedPasses = 0;
    }
    // Read again after the sleep, so paced time is not charged to a following waited pass.
    gScript.lastPass = SDL_GetTicks();
}

u32 InputScriptClock() { return gScript.clock; }

void InputScriptPassWaited()
{
    if (gScript.steps.empty()) return;
    // Applies to the pass under way; NoteInputPass uses the flag and clears it.
    gScript.waited = true;
    Sleep(kRestMs);
}

// Steps may have run out while a tap is still held, so the releases count too. Also true when no
// script is loaded.
bool InputScriptFinished() { return gScript.next >= gScript.steps.size() && gScript.releases.empty(); }

bool InputScriptLoaded() { return !gScript.steps.empty(); }

std::string InputScriptPath() {
    const char* path = std::getenv("QUILLON_INPUT_SCRIPT");
    return path != nullptr ? path : "";
}

// Emptying steps is what switches the script off for the other functions. The virtual pads stay
// attached for the next load, which also resets the clock and marks.
void ClearInputScript()
{
    gScript.steps.clear();
    gScript.releases.clear();
    gScript.next = 0;
}

}  // namespace plat
