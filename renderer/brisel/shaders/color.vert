#version 450
#extension GL_EXT_multiview : require

// Positions only, placed by the entity's model matrix and the eye's camera (the cross cursor).

#include "camera.glsl"
#include "entity.glsl"

layout(location = 0) in vec3 vertexPosition;

void main()
{
    gl_Position = camera.eyes[gl_ViewIndex].viewProjectionMatrix * (entity.model * vec4(vertexPosition, 1.0));
}
