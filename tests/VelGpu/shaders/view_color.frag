#version 450
#extension GL_EXT_multiview : require

// Each view (one layer per eye in a multiview pass) gets its own colour.
layout(push_constant) uniform ViewColors {
    vec4 colors[2];
} viewColors;

layout(location = 0) out vec4 outColor;

void main()
{
    outColor = viewColors.colors[min(gl_ViewIndex, 1)];
}
