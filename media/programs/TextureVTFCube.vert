#version 150

// Vertex-texture instancing: the batch repeats the cube's vertices once per instance; each copy
// carries the texel centres of its instance's three matrix rows in the matrix texture, the
// first two in uv1 and the third in uv2.xy.
in vec4 uv1;
in vec4 uv2;

uniform sampler2D matrixTexture;

#include "CubeShading.glsl"

void main()
{
    placeCube(textureLod(matrixTexture, uv1.xy, 0.0), textureLod(matrixTexture, uv1.zw, 0.0),
              textureLod(matrixTexture, uv2.xy, 0.0));
}
