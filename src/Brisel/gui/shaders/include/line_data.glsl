layout(set = 2, binding = 0) uniform LineUBOData {
    vec4 color;
    float thickness;
} lineData;
