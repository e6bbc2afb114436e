#version 450
#extension GL_GOOGLE_include_directive : require

#include "include/brisel_camera.glsl"
#include "include/brisel_entity.glsl"

layout(location = 0) in vec3 vertexPosition;
layout(location = 1) in vec3 vertexColor;

layout(location = 0) out vec3 color;

void main()
{
    color = vertexColor;
    gl_Position = camera.viewProjectionMatrix * entity.model * vec4(vertexPosition, 1.0);
}
