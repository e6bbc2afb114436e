#version 450
// Push constants and no descriptor set.

layout(push_constant) uniform Tint {
    vec4 color;
} tint;

layout(location = 0) out vec4 fragColor;

void main()
{
    fragColor = tint.color;
}
