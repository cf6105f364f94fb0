#version 150

// Basic hardware instancing: each instance's 3x4 world matrix arrives as three rows in the
// texture-coordinate attributes after the mesh's own uv0. The names are the engine's attribute
// bindings; the legacy gl_MultiTexCoord inputs would not advance per instance.
in vec4 vertex;
in vec3 normal;
in vec2 uv0;
in vec4 uv1;
in vec4 uv2;
in vec4 uv3;

// The batch itself sits at the origin, so view-projection alone finishes the transform.
uniform mat4 viewProjMatrix;
// World-space light position; w = 0 for a directional light, whose xyz is then the direction
// towards the light.
uniform vec4 lightPosition;
uniform vec4 lightDiffuse;
uniform vec4 ambient;

// Every face has its own flat normal, so under a directional light the lighting is one value per
// face: worked out here once per vertex, it reaches the pixels unchanged and uninterpolated.
flat out vec3 lighting;
out vec2 texCoord;

void main()
{
    vec4 local = vec4(vertex.xyz, 1.0);
    vec3 world = vec3(dot(uv1, local), dot(uv2, local), dot(uv3, local));

    // w = 0 drops the translation; normalising absorbs the uniform node scale.
    vec4 n = vec4(normal, 0.0);
    vec3 worldNormal = normalize(vec3(dot(uv1, n), dot(uv2, n), dot(uv3, n)));
    vec3 toLight = normalize(lightPosition.xyz - world * lightPosition.w);
    lighting = ambient.rgb + lightDiffuse.rgb * max(dot(worldNormal, toLight), 0.0);

    texCoord = uv0;
    gl_Position = viewProjMatrix * vec4(world, 1.0);
}
