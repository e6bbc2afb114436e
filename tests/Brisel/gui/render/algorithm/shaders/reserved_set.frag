#version 450
// Reads set 5, which the framework leaves to the application: nothing binds it here.
layout(set = 5, binding = 0) uniform Extra { vec4 value; } extra;
layout(location = 0) out vec4 color;
void main()
{
    color = extra.value;
}
