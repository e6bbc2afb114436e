#version 450
#extension GL_EXT_multiview : require

// The billboard cursor: a square in the mesh's x-y plane, centred on the entity's position and
// sized by its scale (the length of its model matrix's first column), always facing the eye.

#include "camera.glsl"
#include "entity.glsl"

layout(location = 0) in vec3 vertexPosition;
layout(location = 2) in vec2 vertexTexCoord;

layout(location = 0) out vec2 texCoord;

void main()
{
    const EyeCamera eye = camera.eyes[gl_ViewIndex];
    const vec4 center = eye.viewMatrix * (entity.model * vec4(0.0, 0.0, 0.0, 1.0));
    const float scale = length(entity.model[0].xyz);
    texCoord = vertexTexCoord;
    gl_Position = eye.projectionMatrix * (center + vec4(vertexPosition.xy * scale, 0.0, 0.0));
}
