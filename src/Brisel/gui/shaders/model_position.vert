#version 450
#extension GL_GOOGLE_include_directive : require

// The model position through the entity and camera matrices; the manipulators and the wireframe
// share this module.

#include "include/brisel_camera.glsl"
#include "include/brisel_entity.glsl"

layout(location = 0) in vec3 vertexPosition;

void main()
{
    gl_Position = camera.projectionMatrix * camera.viewMatrix * (entity.model * vec4(vertexPosition, 1.0));
}
