#version 450

// A light blue veil at a quarter opacity: the scene behind stays visible, the plane's depth shows
// where it cuts through the model.

layout(location = 0) out vec4 fragColor;

void main()
{
    fragColor = vec4(0.35, 0.65, 1.0, 0.25);
}
