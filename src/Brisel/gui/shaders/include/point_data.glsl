// POINT_SHAPE_MEMBER names the third member: shapeType in the vertex stage, shape in the fragment
// stage; the layout is the same.
layout(set = 2, binding = 0) uniform PointUBOData {
    vec4 color;
    float size;
    int POINT_SHAPE_MEMBER;
} pointData;
