#pragma once
// A 2 x 2 x 2 box around its origin, twelve triangles facing out, as a text
// X file: a robot's hit mesh, a breakable stage object.
inline constexpr const char* kBoxX = R"(xof 0303txt 0032
Mesh Box {
 8; -1;-1;-1;, 1;-1;-1;, 1;1;-1;, -1;1;-1;, -1;-1;1;, 1;-1;1;, 1;1;1;, -1;1;1;;
 12; 3;0,2,1;, 3;0,3,2;, 3;4,5,6;, 3;4,6,7;, 3;0,1,5;, 3;0,5,4;,
 3;3,7,6;, 3;3,6,2;, 3;1,2,6;, 3;1,6,5;, 3;0,4,7;, 3;0,7,3;;
}
)";
