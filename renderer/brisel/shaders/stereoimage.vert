#version 450

// The stereo image's quad covers the whole view; the fragment stage places the picture. The
// texture coordinate is the point's place in the view, (0, 0) top left, (1, 1) bottom right.

layout(location = 0) in vec2 quadPosition;
layout(location = 1) in vec2 quadTexCoord;

layout(location = 0) out vec2 viewPoint;

void main()
{
    viewPoint = quadTexCoord * 2.0 - 1.0;
    gl_Position = vec4(quadPosition, 0.0, 1.0);
}
