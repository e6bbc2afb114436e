#version 450
#extension GL_EXT_multiview : require

#define PHONG_TEXTURED
#include "phong.vert.glsl"
