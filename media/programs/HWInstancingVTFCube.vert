#version 150

// Vertex-texture lookup with hardware instancing: each instance carries in uv2 the texel centre
// of its matrix's first row in the matrix texture; the mesh's own vertices carry in uv1.xyz how
// far along the row each of the three rows lies.
in vec4 uv1;
in vec2 uv2;

uniform sampler2D matrixTexture;

#include "CubeShading.glsl"

void main()
{
    placeCube(textureLod(matrixTexture, uv2 + vec2(uv1.x, 0.0), 0.0),
              textureLod(matrixTexture, uv2 + vec2(uv1.y, 0.0), 0.0),
              textureLod(matrixTexture, uv2 + vec2(uv1.z, 0.0), 0.0));
}
