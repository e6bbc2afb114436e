#version 450
#extension GL_GOOGLE_include_directive : require

// A screen-facing square per point, size pixels wide whatever its depth: six vertices per point.

#include "include/brisel_camera.glsl"
#include "include/brisel_entity.glsl"
#define POINT_SHAPE_MEMBER shapeType
#include "include/point_data.glsl"

layout(location = 0) in vec3 position;

layout(location = 0) out vec2 centerPosScreen;
layout(location = 1) out vec2 vertexPosScreen;

const vec2 corners[6] = vec2[](vec2(-0.5, 0.5), vec2(-0.5, -0.5), vec2(0.5, -0.5),
                               vec2(0.5, -0.5), vec2(0.5, 0.5), vec2(-0.5, 0.5));

// The pixel position of an eye-space position.
vec2 pixelOf(vec4 eyePosition)
{
    const vec4 clipPosition = camera.projectionMatrix * eyePosition;
    return (camera.viewportMatrix * (clipPosition / clipPosition.w)).xy;
}

void main()
{
    const vec4 e = camera.viewMatrix * entity.model * vec4(position, 1.0);
    // Pixels per eye-space unit at the point's depth, from the diagonal of a unit square.
    const float side = length(pixelOf(e + vec4(0.5, -0.5, 0.0, 0.0)) - pixelOf(e + vec4(-0.5, 0.5, 0.0, 0.0))) / 1.4142135;
    const float scale = pointData.size / max(side, 1.0);
    const vec4 ve = e + vec4(corners[gl_VertexIndex % 6] * scale, 0.0, 0.0);
    centerPosScreen = pixelOf(e);
    vertexPosScreen = pixelOf(ve);
    gl_Position = camera.projectionMatrix * ve;
}
