#version 450
#extension GL_GOOGLE_include_directive : require

#include "include/line_data.glsl"
#include "include/line_fade.glsl"

layout(location = 0) noperspective in vec2 lineCenter;

layout(location = 0) out vec4 fragColor;

void main()
{
    fragColor = fadedLineColor(gl_FragCoord.xy, lineCenter);
}
