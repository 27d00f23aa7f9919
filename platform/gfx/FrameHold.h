#pragma once
// Frames played without anyone looking (a game driven by an input script):
// while held, a scene's drawing to the back buffer is checked as ever and
// then dropped, and nothing is presented, so the game's own drawing work is
// done but the renderer never fills the screen. Drawing into textures is
// untouched; the switch is read at each BeginScene.
namespace plat {

void HoldBackBufferFrames(bool held);
bool BackBufferFramesHeld();

}  // namespace plat
