#version 450
// Declares set 2 binding 0 as an array of four samplers, where the vertex fixture has one block.

layout(location = 0) out vec4 color;
layout(set = 2, binding = 0) uniform sampler2D textures[4];

void main()
{
    color = texture(textures[2], vec2(0.5));
}
