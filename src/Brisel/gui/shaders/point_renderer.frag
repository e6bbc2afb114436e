#version 450
#extension GL_GOOGLE_include_directive : require

#define POINT_SHAPE_MEMBER shape
#include "include/point_data.glsl"

layout(location = 0) in vec2 centerPosScreen;
layout(location = 1) in vec2 vertexPosScreen;

layout(location = 0) out vec4 fragColor;

void main()
{
    // Shape 1 is a disc: the square's corners are cut away.
    const vec2 fromCenter = vertexPosScreen - centerPosScreen;
    const float radius = pointData.size * 0.5;
    if (pointData.shape == 1 && dot(fromCenter, fromCenter) > radius * radius)
        discard;
    fragColor = pointData.color;
}
