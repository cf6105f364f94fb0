#version 150

in vec3 worldPos;
in vec3 worldNormal;
in vec2 texCoord;

// World-space light position; w = 0 for a directional light, whose xyz is then the direction
// towards the light.
uniform vec4 lightPosition;
uniform vec4 lightDiffuse;
uniform vec4 ambient;
uniform sampler2D diffuseMap;

out vec4 fragColour;

void main()
{
    vec3 toLight = normalize(lightPosition.xyz - worldPos * lightPosition.w);
    float lambert = max(dot(normalize(worldNormal), toLight), 0.0);
    vec4 albedo = texture(diffuseMap, texCoord);
    fragColour = vec4(albedo.rgb * (ambient.rgb + lightDiffuse.rgb * lambert), albedo.a);
}
