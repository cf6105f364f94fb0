#include "field/ViewCamera.h"

void placeCamera(Ogre::Camera& camera, const FieldView& view)
{
    using Ogre::Vector3;
    const Vector3f right = view.right();
    camera.setNearClipDistance(view.nearClip);
    camera.setFarClipDistance(view.farClip);
    camera.setFOVy(Ogre::Radian(view.fovY));
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    // The stress test poses its unattached camera this way; so does every view.
    camera.setPosition(Vector3(view.eye[0], view.eye[1], view.eye[2]));
    // The camera looks along its own -Z.
    camera.setOrientation(Ogre::Quaternion(Vector3(right[0], right[1], right[2]),
                                           Vector3(view.up[0], view.up[1], view.up[2]),
                                           -Vector3(view.forward[0], view.forward[1], view.forward[2])));
#pragma GCC diagnostic pop
}
