// Vertex lists: layouts, adds, scaling, and what they hand to the render layer.

#include "engine/resources/VertexList.h"
#include "tests/platform/GLRecorder.h"

#include <gtest/gtest.h>

#include <cstring>

// The expected numbers follow from four-byte floats laid out in order. Position (2) plus texcoord
// (2) gives 16 bytes, with texcoords at 8. Four colour floats after that give 32, with colour at
// 16. Normals follow a 12-byte 3D position. Position, texcoord and normal gives texcoord at 12,
// normal at 20 and stride 32.
TEST(VertexList, LayoutsHaveTheDocumentedStridesAndOffsets) {
    EXPECT_EQ(VertexList_2D_Tex::kStride, 16);
    EXPECT_EQ(VertexList_2D_Tex::kTexOffset, 8);
    EXPECT_EQ(VertexList_2D_TexColor::kStride, 32);
    EXPECT_EQ(VertexList_2D_TexColor::kColOffset, 16);
    EXPECT_EQ(VertexList_3D::kStride, 12);
    EXPECT_EQ(VertexList_3D_Normal::kStride, 24);
    EXPECT_EQ(VertexList_3D_Normal::kNormOffset, 12);
    EXPECT_EQ(VertexList_3D_Tex::kStride, 20);
    EXPECT_EQ(VertexList_3D_Tex::kTexOffset, 12);
    EXPECT_EQ(VertexList_3D_TexNormal::kStride, 32);
    EXPECT_EQ(VertexList_3D_TexNormal::kNormOffset, 20);
}

TEST(VertexList, AddsWriteTheirComponentsAndGettersReadThemBack) {
    VertexList_3D_TexNormal list;
    ASSERT_TRUE(list.Reserve(4));
    list.AddVertex(1, 2, 3, 0.25f, 0.75f, 0, 1, 0);
    list.AddVertex(4, 5, 6, 1, 0, 0, 0, -1);
    ASSERT_EQ(list.Count(), 2);
    const float* raw = static_cast<const float*>(list.Data());
    // Two vertices of eight floats each, in position, texcoord, normal order. The memcmp over 64
    // bytes checks both the interleaving and that vertices are written from the start of Data.
    const float want[16] = {1, 2, 3, 0.25f, 0.75f, 0, 1, 0, 4, 5, 6, 1, 0, 0, 0, -1};
    EXPECT_EQ(0, std::memcmp(raw, want, sizeof want));
    EXPECT_EQ(list.GetPosition(1).z, 6);
    EXPECT_EQ(list.GetTexCoord(0).v, 0.75f);
    EXPECT_EQ(list.GetNormal(1).z, -1);

    // Each position component is multiplied by the matching component, so vertex 0's (1, 2, 3)
    // times (2, 3, 4) gives (2, 6, 12).
    list.ScalePositions(VLVec3{2, 3, 4});
    EXPECT_EQ(list.GetPosition(0).x, 2);
    EXPECT_EQ(list.GetPosition(0).y, 6);
    EXPECT_EQ(list.GetPosition(0).z, 12);
    EXPECT_EQ(list.GetTexCoord(0).u, 0.25f);  // only positions scale
    // Vertex 0's normal starts as (0, 1, 0). Flipping makes y -1, and scaling y by 5 then gives
    // -5, so flip and scale compose.
    list.FlipNormals();
    EXPECT_EQ(list.GetNormal(0).y, -1);
    list.ScaleNormals(VLVec3{1, 5, 1});
    EXPECT_EQ(list.GetNormal(0).y, -5);

    VertexList_3D plain;
    ASSERT_TRUE(plain.Reserve(1));
    plain.AddPosition(1, 1, 1);
    // On a layout without normals both calls must leave the positions untouched, and GetNormal
    // still answers, with zero.
    plain.ScaleNormals(VLVec3{9, 9, 9});  // no normals: nothing changes, nothing breaks
    plain.FlipNormals();
    EXPECT_EQ(plain.GetPosition(0).x, 1);
    EXPECT_EQ(plain.GetNormal(0).x, 0);
}

// Clear must reset the count but keep the reserved room, so the six refilled vertices go into the
// same buffer. Draw must then use the current count, not the earlier twelve.
TEST(VertexList, ClearedListRefilledWithFewerVerticesDrawsOnlyThose) {
    GLRecorder gl;
    // Resetting the render layer before and after keeps its cached state from carrying over
    // between tests.
    RAL::ResetModule();
    VertexList_2D_Tex list;
    ASSERT_TRUE(list.Reserve(12));
    for (int i = 0; i < 12; ++i) list.AddVertex2D((float)i, 0, 0, 0);
    list.Clear();
    for (int i = 0; i < 6; ++i) list.AddVertex2D((float)i, 1, 0, 0);
    list.SetPointers();
    list.Draw();
    const GLCall* draw = gl.Last("glDrawArrays");
    ASSERT_NE(draw, nullptr);
    EXPECT_EQ(draw->args[0], GL_TRIANGLES);
    // For glDrawArrays, args[0] is the primitive mode and args[2] is the vertex count.
    EXPECT_EQ(draw->args[2], 6);
    RAL::ResetModule();
}

TEST(VertexList, AddsBeyondTheReservedRoomAreDropped) {
    VertexList_2D_Tex list;
    ASSERT_TRUE(list.Reserve(3));
    // Only three fit, and the other seven adds are dropped rather than growing the buffer.
    for (int i = 0; i < 10; ++i) list.AddVertex2D(1, 2, 3, 4);
    EXPECT_EQ(list.Count(), 3);
    // Without Reserve there is no room at all, so even the first add is dropped.
    VertexList_3D none;  // never reserved
    none.AddPosition(1, 2, 3);
    EXPECT_EQ(none.Count(), 0);
}

TEST(VertexList, ExternalStorageIsWrittenButNeverFreedOrReplaced) {
    // Eight floats a vertex, matching the 32-byte stride of the colour layout, times six vertices.
    float storage[8 * 6];
    {
        VertexList_2D_TexColor list(storage, 6);
        // A list over caller storage refuses Reserve, so it never swaps that buffer for one of its
        // own.
        EXPECT_FALSE(list.Reserve(100));
        list.AddVertex2DColor(1, 2, 0.5f, 0.5f, 1, 0, 0, 1);
        EXPECT_EQ(list.Data(), storage);
        // Index 0 is x, index 4 (byte offset 16) is the first colour component, and index 7 is the
        // colour's last component.
        EXPECT_EQ(storage[0], 1);
        EXPECT_EQ(storage[4], 1);
        EXPECT_EQ(storage[7], 1);
    }
    // Destroyed without freeing: the stack buffer is still ours (ASan would catch a free).
    storage[0] = 3;
    EXPECT_EQ(storage[0], 3);
}

TEST(VertexList, SetPointersEnablesOnlyWhatTheLayoutHasThroughTheCache) {
    GLRecorder gl;
    RAL::ResetModule();
    // InitState gives the render layer a known client-state cache for SetPointers to compare
    // against.
    RAL::InitState();
    VertexList_2D_TexColor layoutList;
    VertexList_2D_Tex fontList;
    VertexList_3D_TexNormal meshList;
    layoutList.Reserve(3);
    fontList.Reserve(3);
    meshList.Reserve(3);
    for (int i = 0; i < 3; ++i) {
        layoutList.AddVertex2DColor(0, 0, 0, 0, 1, 1, 1, 1);
        fontList.AddVertex2D(0, 0, 0, 0);
        meshList.AddVertex(0, 0, 0, 0, 0, 0, 0, 1);
    }
    layoutList.SetPointers();
    layoutList.Draw();
    // Clearing the recorder here means only the calls made while switching to the font list are
    // counted.
    gl.Clear();
    fontList.SetPointers();
    fontList.Draw();
    // The font list after the layout list turns the colour array off and nothing else.
    EXPECT_EQ(gl.Count("glDisableClientState", GL_COLOR_ARRAY), 1u);
    EXPECT_EQ(gl.Count("glEnableClientState"), 0u);
    const GLCall* vp = gl.Last("glVertexPointer");
    ASSERT_NE(vp, nullptr);
    // Two components a position and a 16-byte stride: the 2D textured layout.
    EXPECT_EQ(vp->args[0], 2);
    EXPECT_EQ(vp->args[2], 16);

    meshList.SetPointers();
    meshList.Draw();
    gl.Clear();
    fontList.SetPointers();
    fontList.Draw();
    // The mesh list had the normal array on and the font layout has none, so switching turns it
    // off exactly once.
    EXPECT_EQ(gl.Count("glDisableClientState", GL_NORMAL_ARRAY), 1u);

    // Drawing the same list again changes no client state.
    gl.Clear();
    fontList.SetPointers();
    fontList.Draw();
    // The cache already matches the font layout, so a repeat draw emits no enable or disable, only
    // the draw itself.
    EXPECT_EQ(gl.Count("glEnableClientState") + gl.Count("glDisableClientState"), 0u);
    EXPECT_EQ(gl.Count("glDrawArrays"), 1u);
    RAL::ResetModule();
}

TEST(VertexList, DrawNormalsDrawsGreenLinesOnlyForListsWithNormals) {
    GLRecorder gl;
    RAL::ResetModule();
    RAL::InitState();
    VertexList_3D_Normal withNormals;
    withNormals.Reserve(2);
    withNormals.AddVertex(0, 0, 0, 0, 0, 0, 1, 0);
    withNormals.AddVertex(1, 0, 0, 0, 0, 1, 0, 0);
    gl.Clear();
    // Each normal becomes one line of two endpoints, so two vertices give four line vertices.
    withNormals.DrawNormals(2.0f);
    const GLCall* draw = gl.Last("glDrawArrays");
    ASSERT_NE(draw, nullptr);
    EXPECT_EQ(draw->args[0], GL_LINES);
    EXPECT_EQ(draw->args[2], 4);
    const GLCall* colour = gl.Last("glColor4f");
    ASSERT_NE(colour, nullptr);
    // Green is 1 and red is 0 in the last colour set before the lines are drawn.
    EXPECT_EQ(colour->args[1], 1.0);
    EXPECT_EQ(colour->args[0], 0.0);

    VertexList_3D_Tex noNormals;
    noNormals.Reserve(1);
    noNormals.AddVertex(0, 0, 0, 0, 0, 0, 0, 0);
    gl.Clear();
    noNormals.DrawNormals(2.0f);
    // A layout without normals issues no draw at all.
    EXPECT_EQ(gl.Count("glDrawArrays"), 0u);
    RAL::ResetModule();
}
