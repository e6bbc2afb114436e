#version 450
#extension GL_EXT_multiview : require

// The focus-plane preview: a quad of world positions on the convergence plane.

#include "camera.glsl"
#include "entity.glsl"

layout(location = 0) in vec3 vertexPosition;

void main()
{
    gl_Position = camera.eyes[gl_ViewIndex].viewProjectionMatrix * (entity.model * vec4(vertexPosition, 1.0));
}
