#version 120

// Overlay vertices are already in screen space; the engine hands overlays identity matrices.
attribute vec4 vertex;

uniform mat4 worldViewProj;

void main()
{
    gl_Position = worldViewProj * vertex;
}
