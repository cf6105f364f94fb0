#version 150

// A plain entity, or static geometry with its world transform baked in: one world matrix for the
// whole draw, passed as a uniform; its first three rows are the 3x4 matrix the instancing
// techniques use.
uniform mat4 worldMatrix;

#include "CubeShading.glsl"

void main()
{
    mat4 rows = transpose(worldMatrix);
    placeCube(rows[0], rows[1], rows[2]);
}
