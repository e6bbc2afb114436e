#version 450

// The backdrop behind the frustum view: colorA inside, framed by a border of `parameter` pixels in
// colorB along the edges of the quad. The block (set 3, binding 0, 48 bytes): colorA, colorB,
// parameter, then padding.

layout(set = 3, binding = 0) uniform FrustumRectMaterial {
    vec4 colorA;
    vec4 colorB;
    float parameter;
} material;

layout(location = 0) in vec2 devicePosition;

layout(location = 0) out vec4 fragColor;

void main()
{
    // Distance to the nearest edge, in pixels: one pixel spans fwidth device units.
    const vec2 pixel = max(fwidth(devicePosition), vec2(1e-6));
    const vec2 edge = (1.0 - abs(devicePosition)) / pixel;
    fragColor = min(edge.x, edge.y) < material.parameter ? material.colorB : material.colorA;
}
