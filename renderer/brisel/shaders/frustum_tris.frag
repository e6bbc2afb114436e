#version 450

// The slice in its eye's colour (set 3, binding 0), alpha included.

#include "color_block.glsl"

layout(location = 0) out vec4 fragColor;

void main()
{
    fragColor = material.color;
}
