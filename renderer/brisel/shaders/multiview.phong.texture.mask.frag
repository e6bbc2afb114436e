#version 450
#extension GL_EXT_multiview : require

#define PHONG_TEXTURED
#define PHONG_MASKED
#include "phong.frag.glsl"
