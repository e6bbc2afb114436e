#version 450
#extension GL_EXT_multiview : require

// Vertex stage of the glossy material (car paint, glass, chrome, plates, tyres, shadow planes):
// world position, normal and texture coordinate of model meshes, both eyes in one multiview pass.

#include "camera.glsl"
#include "entity.glsl"

layout(location = 0) in vec3 vertexPosition;
layout(location = 1) in vec3 vertexNormal;
// The model loader writes three components; the images take the first two.
layout(location = 2) in vec3 vertexTexCoord;

layout(location = 0) out vec3 worldPosition;
layout(location = 1) out vec3 worldNormal;
layout(location = 2) out vec2 texCoord;

void main()
{
    const vec4 world = entity.model * vec4(vertexPosition, 1.0);
    worldPosition = world.xyz;
    worldNormal = mat3(entity.model) * vertexNormal;
    texCoord = vertexTexCoord.xy;
    gl_Position = camera.eyes[gl_ViewIndex].viewProjectionMatrix * world;
}
