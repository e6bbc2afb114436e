#version 450
#extension GL_EXT_multiview : require

// The focus area's lines: world positions on the convergence plane, each vertex with its colour.

#include "camera.glsl"
#include "entity.glsl"

layout(location = 0) in vec3 vertexPosition;
layout(location = 1) in vec3 vertexColor;

layout(location = 0) out vec3 lineColor;

void main()
{
    lineColor = vertexColor;
    gl_Position = camera.eyes[gl_ViewIndex].viewProjectionMatrix * (entity.model * vec4(vertexPosition, 1.0));
}
