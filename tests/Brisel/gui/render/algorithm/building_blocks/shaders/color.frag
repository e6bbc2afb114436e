#version 450
// The colour of a plain uniform block in set 0: which bind group is bound shows in every pixel.
layout(set = 0, binding = 0) uniform ColorBlock { vec4 color; } block;
layout(location = 0) out vec4 fragColor;
void main()
{
    fragColor = block.color;
}
