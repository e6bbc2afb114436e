#version 450

layout(set = 2, binding = 0) uniform UBOData {
    vec4 color;
} uboData;

layout(location = 0) out vec4 fragColor;

void main()
{
    fragColor = uboData.color;
}
