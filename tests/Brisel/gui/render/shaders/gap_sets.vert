#version 450
// Descriptor sets 0, 1 and 3: set 2 is used by no binding.

layout(set = 0, binding = 0) uniform BriselEntity {
    mat4 model;
} entity;

layout(set = 1, binding = 0) uniform BriselCamera {
    mat4 viewProjection;
} camera;

layout(set = 3, binding = 2) uniform sampler2D heights[2];

layout(location = 0) in vec3 vertexPosition;

void main()
{
    float height = textureLod(heights[0], vertexPosition.xy, 0.0).r + textureLod(heights[1], vertexPosition.xy, 0.0).r;
    gl_Position = camera.viewProjection * entity.model * vec4(vertexPosition.xy, height, 1.0);
}
