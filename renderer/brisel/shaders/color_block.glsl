// The element's colour (set 3, binding 0, 16 bytes): red, green, blue, alpha.
layout(set = 3, binding = 0) uniform ColorMaterial {
    vec4 color;
} material;
