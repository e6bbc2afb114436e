#version 450
// A mesh vertex shader: position and texture coordinate from the vertex buffer, one camera block.
layout(location = 0) in vec3 position;
layout(location = 1) in vec2 texCoord;

layout(set = 0, binding = 0) uniform Camera {
    mat4 viewProjection;
} camera;

layout(location = 0) out vec2 uv;

void main()
{
    uv = texCoord;
    gl_Position = camera.viewProjection * vec4(position, 1.0);
}
