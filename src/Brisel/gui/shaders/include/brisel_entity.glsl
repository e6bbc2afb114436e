layout(set = 0, binding = 0) uniform BriselEntity {
    mat4 model;
} entity;
