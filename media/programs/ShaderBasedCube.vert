#version 150

// Shader-based instancing: the batch repeats the cube's vertices once per instance and marks
// each copy with its instance's index in blendIndices; the instances' 3x4 world matrices come as
// an array of rows, three per instance.
in vec4 blendIndices;

// Three rows for each instance of a batch, since the engine sends the whole array with every
// batch: the program that builds the field puts its batch's size here in place of 768 (256
// instances, what a one-byte index tells apart).
#define MATRIX_ROWS 768
uniform vec4 worldMatrix3x4Array[MATRIX_ROWS];

#include "CubeShading.glsl"

void main()
{
    int row = int(blendIndices.x) * 3;
    placeCube(worldMatrix3x4Array[row], worldMatrix3x4Array[row + 1], worldMatrix3x4Array[row + 2]);
}
