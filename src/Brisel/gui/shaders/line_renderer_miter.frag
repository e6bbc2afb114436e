#version 450
#extension GL_GOOGLE_include_directive : require

#include "include/brisel_camera.glsl"
#include "include/line_data.glsl"

layout(location = 0) out vec4 fragColor;

void main()
{
    fragColor = lineData.color;
}
