// What every technique's cube program shares once it has the cube's 3x4 world matrix: the
// world position and the face's lighting, as HWBasicCube.vert works them out, so that every
// technique draws the same picture. Included by each technique's vertex program.
in vec4 vertex;
in vec3 normal;
in vec2 uv0;

uniform mat4 viewProjMatrix;
// World-space light position; w = 0 for a directional light.
uniform vec4 lightPosition;
uniform vec4 lightDiffuse;
uniform vec4 ambient;

flat out vec3 lighting;
out vec2 texCoord;

void placeCube(vec4 row0, vec4 row1, vec4 row2)
{
    vec4 local = vec4(vertex.xyz, 1.0);
    vec3 world = vec3(dot(row0, local), dot(row1, local), dot(row2, local));

    vec4 n = vec4(normal, 0.0);
    vec3 worldNormal = normalize(vec3(dot(row0, n), dot(row1, n), dot(row2, n)));
    vec3 toLight = normalize(lightPosition.xyz - world * lightPosition.w);
    lighting = ambient.rgb + lightDiffuse.rgb * max(dot(worldNormal, toLight), 0.0);

    texCoord = uv0;
    gl_Position = viewProjMatrix * vec4(world, 1.0);
}
