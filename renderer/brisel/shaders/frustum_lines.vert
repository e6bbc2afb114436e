#version 450

// The outline of an eye's frustum slice: world positions seen through the top view.

#include "entity.glsl"
#include "frustum_matrix.glsl"

layout(location = 0) in vec3 vertexPosition;

void main()
{
    gl_Position = frustumView.viewProjection * (entity.model * vec4(vertexPosition, 1.0));
}
