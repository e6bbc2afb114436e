#version 450
// Reads the lights block at set 2: a pipeline layout with more sets than the entity shader's alone.
layout(set = 2, binding = 0) uniform TestLights { vec4 records[41]; } lights;
layout(location = 0) out vec4 color;
void main()
{
    color = vec4(lights.records[0].xyz, 1.0);
}
