#version 450

// The frustum view's backdrop: its vertices are already normalized device coordinates.

layout(location = 0) in vec3 vertexPosition;

layout(location = 0) out vec2 devicePosition;

void main()
{
    devicePosition = vertexPosition.xy;
    gl_Position = vec4(vertexPosition, 1.0);
}
