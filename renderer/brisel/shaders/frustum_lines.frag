#version 450

// Every outline in one colour: a light yellow that stands out from both eyes' slice colours.

layout(location = 0) out vec4 fragColor;

void main()
{
    fragColor = vec4(1.0, 0.95, 0.6, 1.0);
}
