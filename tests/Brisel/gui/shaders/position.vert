#version 450
// Its only input besides built-ins: the position at location 0.

layout(location = 0) in vec3 vertexPosition;

void main()
{
    gl_Position = vec4(vertexPosition, 1.0) + vec4(float(gl_VertexIndex));
}
