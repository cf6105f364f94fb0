#version 150

flat in vec3 lighting;
in vec2 texCoord;

uniform sampler2D diffuseMap;

out vec4 fragColour;

void main()
{
    // Every face spans the texture once, so a covered pixel's coordinates lie in the unit square
    // and clamping changes none of them. A face seen almost edge-on gives the other pixels of its
    // 2x2 quads, extrapolated, coordinates millions of texels apart; the software rasteriser's
    // anisotropic filter then visits every texel between them, for minutes in one frame.
    vec4 albedo = texture(diffuseMap, clamp(texCoord, 0.0, 1.0));
    fragColour = vec4(albedo.rgb * lighting, albedo.a);
}
