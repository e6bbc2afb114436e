#version 450
// A typical mesh program: three vertex inputs, camera, entity, material and lights in four sets.
layout(location = 0) in vec3 vertexPosition;
layout(location = 1) in vec3 vertexNormal;
layout(location = 2) in vec2 vertexTexCoord;

layout(location = 0) out vec3 normal;
layout(location = 1) out vec2 texCoord;

layout(set = 0, binding = 0) uniform BriselCamera {
    mat4 view;
    mat4 projection;
} camera;

layout(set = 1, binding = 0) uniform BriselEntity {
    mat4 model;
} entity;

void main()
{
    normal = mat3(entity.model) * vertexNormal;
    texCoord = vertexTexCoord;
    gl_Position = camera.projection * camera.view * entity.model * vec4(vertexPosition, 1.0);
}
