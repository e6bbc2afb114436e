// The drawn entity's model (world) matrix; the framework fills set 0 for every draw.
layout(set = 0, binding = 0) uniform SceneEntity {
    mat4 model;
} entity;
