#version 450
// Fragment stage with an entity block, sampler arrays and a storage buffer, for the introspection.

layout(location = 0) out vec4 color;

layout(set = 0, binding = 0) uniform BriselEntity {
    mat4 model;
} entity;

layout(set = 2, binding = 0) uniform sampler2D layers[4];
layout(set = 2, binding = 1) uniform sampler2D grid[2][3];

layout(set = 3, binding = 0) uniform MyLights {
    vec4 colors[8];
} lights;

void main()
{
    color = entity.model[0] + texture(layers[3], vec2(0.5)) + texture(grid[1][2], vec2(0.5)) + lights.colors[2];
}
