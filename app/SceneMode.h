// The scene-mode build setting of this executable: KESTRIN_STATIC_SCENE is 1 for a field that is
// built once and left still, 0 for one whose every cube rolls every frame. The engine generation
// is the engine interface's own setting.
#pragma once

#include "SceneInterface.h"

constexpr bool staticScene = KESTRIN_STATIC_SCENE != 0;

constexpr EngineInterface::SceneMemoryMgrTypes cubeMemoryType =
    staticScene ? EngineInterface::SCENE_STATIC : EngineInterface::SCENE_DYNAMIC;
