#version 450
// The smallest vertex stage whose position input the mesh renderer can find.

layout(location = 0) in vec3 vertexPosition;

void main()
{
    gl_Position = vec4(vertexPosition, 1.0);
}
