#version 450
// The material's colour, from a uniform block in set 3.
layout(set = 3, binding = 0) uniform BenchMaterial { vec4 color; } material;
layout(location = 0) out vec4 fragColor;
void main()
{
    fragColor = material.color;
}
