// A field view put on the engine's camera.
#pragma once

#include "views/FieldView.h"

#include <OgreCamera.h>

// Position, orientation, clip distances and field of view; the camera's aspect stays its
// viewport's.
void placeCamera(Ogre::Camera& camera, const FieldView& view);
