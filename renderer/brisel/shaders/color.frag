#version 450

// One flat colour from the element's colour block, unlit.

#include "color_block.glsl"

layout(location = 0) out vec4 fragColor;

void main()
{
    fragColor = material.color;
}
