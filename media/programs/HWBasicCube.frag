#version 150

flat in vec3 lighting;
in vec2 texCoord;

uniform sampler2D diffuseMap;

out vec4 fragColour;

void main()
{
    vec4 albedo = texture(diffuseMap, clamp(texCoord, 0.0, 1.0));
    fragColour = vec4(albedo.rgb * lighting, albedo.a);
}
