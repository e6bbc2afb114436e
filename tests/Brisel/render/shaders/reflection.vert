#version 450
// Vertex stage of the reflection fixture: every kind of input the framework reads.

layout(location = 0) in vec3 vertexPosition;
layout(location = 1) in vec3 vertexNormal;
layout(location = 2) in vec2 vertexTexCoord;
layout(location = 4) in uvec4 vertexJoints;
layout(location = 5) in ivec2 vertexFlags;

layout(location = 0) out vec3 normal;
layout(location = 1) out vec2 texCoord;

layout(set = 0, binding = 0) uniform BriselEntity {
    mat4 model;
} entity;

layout(set = 1, binding = 0) uniform BriselCamera {
    mat4 view;
    mat4 projection;
    vec3 position;
} camera;

struct Surface {
    vec4 albedo;
    float roughness;
};

layout(set = 2, binding = 0) uniform PhongMaterial {
    vec4 diffuse;
    Surface surface;
    float shininess;
};

layout(push_constant) uniform Offsets {
    vec4 offset;
} offsets;

void main()
{
    vec4 world = entity.model * vec4(vertexPosition + offsets.offset.xyz, 1.0);
    normal = mat3(entity.model) * vertexNormal * surface.roughness + diffuse.xyz * shininess;
    texCoord = vertexTexCoord + vec2(vertexJoints.xy) + vec2(vertexFlags) + vec2(gl_VertexIndex);
    gl_Position = camera.projection * camera.view * world;
}
