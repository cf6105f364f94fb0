#version 150

// Shader-based instancing: the batch repeats the cube's vertices once per instance and marks
// each copy with its instance's index in blendIndices; the instances' 3x4 world matrices come as
// an array of rows, three per instance.
in vec4 blendIndices;

// 256 instances: the most that a one-byte index tells apart.
uniform vec4 worldMatrix3x4Array[768];

#include "CubeShading.glsl"

void main()
{
    int row = int(blendIndices.x) * 3;
    placeCube(worldMatrix3x4Array[row], worldMatrix3x4Array[row + 1], worldMatrix3x4Array[row + 2]);
}
