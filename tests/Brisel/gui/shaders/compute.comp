#version 450
// A compute stage: when present, it is the only stage a program reflects.

layout(local_size_x = 64) in;
layout(set = 0, binding = 0) buffer Values {
    float values[];
};
layout(push_constant) uniform Scale {
    float factor;
} scale;

void main()
{
    values[gl_GlobalInvocationID.x] *= scale.factor;
}
