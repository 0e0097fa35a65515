// Wavefront models: corner merging, materials, hierarchy files, scaling and broken input.

#include "engine/resources/Model.h"
#include "engine/resources/Resources.h"
#include "engine/resources/WavefrontParser.h"
#include "TestFiles.h"
#include "tests/platform/GLRecorder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
std::string ModelPath(const char* name) {
    return testfiles::Data(std::string("models/") + name);
}

// Loads a model file the way the registry does: its text and its full path.
Model* LoadModel(const char* name, float scale = 0) {
    std::vector<unsigned char> text = testfiles::Read(ModelPath(name));
    EXPECT_FALSE(text.empty()) << name;
    Model* m = new Model(NameHash(name));
    m->scale = scale;
    EXPECT_TRUE(m->LoadFromText(reinterpret_cast<const char*>(text.data()), text.size(), ModelPath(name).c_str()));
    return m;
}

Model* FromText(const std::string& text) {
    Model* m = new Model(1);
    m->LoadFromText(text.c_str(), text.size(), "/nonexistent/inline.obj");
    return m;
}
}  // namespace

TEST(Model, CubeOfQuadsGivesTwelveTrianglesOverTwentyFourVertices) {
    GLRecorder gl;  // the material's texture is uploaded through the recorder
    RAL::ResetModule();
    Resources::Get().Clear();
    Resources::Get().Add("crate", ModelPath("crate.png").c_str(), Resource_Texture2D);
    Model* m = LoadModel("cube.obj");
    ASSERT_EQ(m->meshes.Count(), 1u);
    Mesh* mesh = m->meshes[0];
    EXPECT_EQ(mesh->key, NameHash("Cube"));
    EXPECT_EQ(mesh->indices.Count(), 36);
    ASSERT_NE(mesh->vertices, nullptr);
    EXPECT_EQ(mesh->vertices->Count(), 24);
    EXPECT_TRUE(mesh->hasNormals);
    EXPECT_TRUE(mesh->hasTexCoords);
    // Every vertex of the +x face has normal (1, 0, 0) and x = 1.
    for (int i = 0; i < 6; ++i) {
        const VLVec3 p = mesh->vertices->GetPosition(mesh->indices[i]);
        const VLVec3 n = mesh->vertices->GetNormal(mesh->indices[i]);
        EXPECT_EQ(p.x, 1);
        EXPECT_EQ(n.x, 1);
    }
    // The quad 1 2 3 4 becomes corners 2 3 1 and 1 3 4; first corners: vertex numbers 0, 1, 2, 2, 1, 3.
    const int firstSix[6] = {0, 1, 2, 2, 1, 3};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(mesh->indices[i], firstSix[i]) << i;

    ASSERT_TRUE(mesh->material.IsSet());
    Material* mat = mesh->material.Get();
    EXPECT_EQ(mat->key, NameHash("Crate"));
    EXPECT_FLOAT_EQ(mat->diffuse[1], 0.25f);
    EXPECT_FLOAT_EQ(mat->diffuse[3], 1.0f);
    EXPECT_FLOAT_EQ(mat->shininess, 1280.0f);
    ASSERT_TRUE(mat->diffuseMap.IsSet());
    EXPECT_EQ(mat->diffuseMap->Width(), 8);
    EXPECT_FALSE(mat->bumpMap.IsSet());
    m->Release();
    Resources::Get().Clear();
    RAL::ResetModule();
}

TEST(Model, ShininessIsClampedToZeroForNegativeValues) {
    Model* m = FromText("newmtl A\nNs -5\nnewmtl B\nNs 500\no X\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl B\nf 1 2 3\n");
    ASSERT_EQ(m->meshes.Count(), 1u);
    EXPECT_FLOAT_EQ(m->meshes[0]->material->shininess, 640.0f);
    m->Release();
    Model* n = FromText("newmtl A\nNs -5\no X\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl A\nf 1 2 3\n");
    EXPECT_FLOAT_EQ(n->meshes[0]->material->shininess, 0.0f);
    n->Release();
}

TEST(Model, PositionsOnlyObjectsIndexTheirPositionsDirectly) {
    Model* m = LoadModel("plain.obj");
    ASSERT_EQ(m->meshes.Count(), 1u);
    Mesh* mesh = m->meshes[0];
    EXPECT_FALSE(mesh->hasNormals);
    EXPECT_EQ(mesh->vertices->Count(), 4);
    EXPECT_EQ(mesh->vertices->GetPosition(2).y, 1);
    const int want[6] = {0, 1, 2, 0, 2, 3};
    ASSERT_EQ(mesh->indices.Count(), 6);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(mesh->indices[i], want[i]);
    m->Release();
}

TEST(Model, AnInterruptedBlockOfPositionsContinuesWhereItStopped) {
    // v 1, v 2, vn, v 7: positions count through the file, so index 1 and 2 are the first block's.
    Model* m = LoadModel("interrupted.obj");
    ASSERT_EQ(m->meshes.Count(), 1u);
    Mesh* mesh = m->meshes[0];
    ASSERT_EQ(mesh->vertices->Count(), 2);  // corners (1,1) (2,1) (1,1): two distinct
    EXPECT_EQ(mesh->vertices->GetPosition(0).x, 1);
    EXPECT_EQ(mesh->vertices->GetPosition(1).x, 2);
    EXPECT_EQ(mesh->vertices->GetNormal(0).z, 1);
    m->Release();
}

TEST(Model, AFileWithoutObjectLinesIsOneDefaultMesh) {
    // Smoothing group, comment and blank line inside the face block: both triangles are kept.
    Model* m = LoadModel("noobject.obj");
    ASSERT_EQ(m->meshes.Count(), 1u);
    Mesh* mesh = m->meshes[0];
    EXPECT_EQ(mesh->key, NameHash(WavefrontParser::DefaultObject));
    EXPECT_EQ(mesh->vertices->Count(), 4);
    const int want[6] = {0, 1, 2, 0, 2, 3};
    ASSERT_EQ(mesh->indices.Count(), 6);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(mesh->indices[i], want[i]);
    m->Release();
}

TEST(Model, ExportedFilesKeepEveryTriangle) {
    // Positions before the first object, faces split by usemtl and s lines and blank lines,
    // negative indices.
    Model* m = LoadModel("exported.obj");
    ASSERT_EQ(m->meshes.Count(), 3u);
    Mesh* crate = m->meshes[0];
    Mesh* rough = m->meshes[1];
    Mesh* wedge = m->meshes[2];
    EXPECT_EQ(crate->key, NameHash("Panel"));
    EXPECT_EQ(rough->key, NameHash("Panel"));  // the material change split the object
    EXPECT_EQ(wedge->key, NameHash("Wedge"));
    ASSERT_TRUE(crate->material.IsSet());
    ASSERT_TRUE(rough->material.IsSet());
    EXPECT_EQ(crate->material->key, NameHash("Crate"));
    EXPECT_EQ(rough->material->key, NameHash("Rough"));
    EXPECT_FALSE(wedge->material.IsSet());

    EXPECT_TRUE(crate->hasTexCoords && crate->hasNormals);
    EXPECT_EQ(crate->indices.Count(), 6);
    EXPECT_EQ(crate->vertices->Count(), 4);
    // f -7/-4/-1 -6/-3/-1 -4/-1/-1 after seven positions, four texture coordinates and one
    // normal: positions 1, 2, 4 with texture coordinates 1, 2, 4.
    ASSERT_EQ(rough->indices.Count(), 3);
    const float wantX[3] = {0, 1, 0}, wantY[3] = {0, 0, 1}, wantU[3] = {0, 1, 0}, wantV[3] = {0, 0, 1};
    for (int i = 0; i < 3; ++i) {
        const int v = rough->indices[i];
        EXPECT_EQ(rough->vertices->GetPosition(v).x, wantX[i]) << i;
        EXPECT_EQ(rough->vertices->GetPosition(v).y, wantY[i]) << i;
        EXPECT_EQ(rough->vertices->GetTexCoord(v).u, wantU[i]) << i;
        EXPECT_EQ(rough->vertices->GetTexCoord(v).v, wantV[i]) << i;
        EXPECT_EQ(rough->vertices->GetNormal(v).z, 1) << i;
    }
    // f -3//1 -2//1 -1//1: the last three positions, declared before the object began.
    EXPECT_TRUE(wedge->hasNormals);
    EXPECT_FALSE(wedge->hasTexCoords);
    ASSERT_EQ(wedge->indices.Count(), 3);
    EXPECT_EQ(wedge->vertices->GetPosition(wedge->indices[0]).x, 5);
    EXPECT_EQ(wedge->vertices->GetPosition(wedge->indices[2]).y, 1);
    m->Release();
}

TEST(Model, FiveCornersKeepTheFirstFour) {
    Model* m = LoadModel("five.obj");
    ASSERT_EQ(m->meshes.Count(), 1u);
    const int want[6] = {1, 2, 0, 0, 2, 3};
    ASSERT_EQ(m->meshes[0]->indices.Count(), 6);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(m->meshes[0]->indices[i], want[i]);
    m->Release();
}

TEST(Model, IndicesCountThroughTheWholeFileAndMissingOnesDropTheFace) {
    Model* m = LoadModel("two.obj");
    ASSERT_EQ(m->meshes.Count(), 2u);
    EXPECT_EQ(m->meshes[0]->key, NameHash("First"));
    Mesh* second = m->meshes[1];
    // f 4 5 6, f 5 6 7 and f 1 2 3 span positions 1 to 7, kept in file order.
    ASSERT_EQ(second->vertices->Count(), 7);
    EXPECT_EQ(second->vertices->GetPosition(3).x, 5);
    const int want[9] = {3, 4, 5, 4, 5, 6, 0, 1, 2};
    ASSERT_EQ(second->indices.Count(), 9);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(second->indices[i], want[i]);
    m->Release();

    // Index 0, an index past the file's data and a relative index before its start drop their face.
    m = FromText("v 0 0 0\nv 1 0 0\nv 0 1 0\nf 0 1 2\nf 1 2 4\nf -4 -2 -1\nf -3 -2 -1\n");
    ASSERT_EQ(m->meshes.Count(), 1u);
    EXPECT_EQ(m->meshes[0]->indices.Count(), 3);
    m->Release();
}

TEST(Model, HierarchyFileRebuildsTheTreeAndDropsUnplacedMeshes) {
    Model* m = LoadModel("tree.obj");
    ASSERT_EQ(m->meshes.Count(), 1u);
    EXPECT_EQ(m->meshes[0]->key, NameHash("Body"));
    ASSERT_EQ(m->subModels.Count(), 1u);
    Model* wing = m->subModels[0];
    EXPECT_EQ(wing->key, NameHash("Wing"));
    ASSERT_EQ(wing->meshes.Count(), 2u);
    EXPECT_EQ(wing->meshes[0]->key, NameHash("Wing"));
    EXPECT_EQ(wing->meshes[1]->key, NameHash("Gun"));
    // Each placed mesh is held once by the model that shows it.
    EXPECT_EQ(m->meshes[0]->RefCount(), 1);
    EXPECT_EQ(wing->meshes[1]->RefCount(), 1);
    m->Release();
}

TEST(Model, ScaleParameterScalesEveryPositionOfTheTree) {
    Model* m = LoadModel("tree.obj", 2.0f);
    EXPECT_EQ(m->meshes[0]->vertices->GetPosition(1).x, 2);
    EXPECT_EQ(m->subModels[0]->meshes[1]->vertices->GetPosition(0).z, 4);  // Gun at z = 2
    m->Release();
    Model* n = LoadModel("tree.obj");
    EXPECT_EQ(n->meshes[0]->vertices->GetPosition(1).x, 1);
    n->Release();

    Model p(1);
    ResourceParameter s;
    s.Set(NameHash("scale"), "2.5");
    p.SetParameters(&s, 1);
    EXPECT_FLOAT_EQ(p.scale, 2.5f);
}

TEST(Model, KeywordsAreMatchedByTheirByteSum) {
    // "tv" has the byte sum of "vt", so it is read as texture coordinates.
    Model* m = FromText("o A\nv 0 0 0\nv 1 0 0\nv 0 1 0\ntv 0.5 0.25\ntv 1 1\ntv 0 1\nf 1/1 2/2 3/3\n");
    ASSERT_EQ(m->meshes.Count(), 1u);
    EXPECT_TRUE(m->meshes[0]->hasTexCoords);
    EXPECT_FLOAT_EQ(m->meshes[0]->vertices->GetTexCoord(0).v, 0.25f);
    m->Release();
}

TEST(Model, BrokenTextNeverFails) {
    const char* texts[] = {
        "",
        "o",
        "o\n",
        "f 1 2 3\n",
        "v 1 2\nf 1 1 1\n",
        "o X\nf 1 2 3\n",
        "o X\nv 1 1 1\nf 9 9 9\n",
        "o X\nv a b c\nf 1/x/ 1// 1\n",
        "o X\nvt 1\nvn 1\nv 1\nf 1/1/1 1/1/1 1/1/1 1/1/1 1/1/1\n",
        "mtllib ../../etc/passwd\n",
        "mtllib \n",
        "usemtl\nnewmtl\nKd\nNs\nmap_Kd\n",
        "parent\n- \nroot\ndel\n",
        "o X\nv 1 1 1\nf 1 1\n",
        "o \xff\xfe\nv 1 1 1\nf 1 1 1\n",
    };
    for (const char* t : texts) {
        Model* m = FromText(t);
        for (uint32_t i = 0; i < m->meshes.Count(); ++i) {
            Mesh* mesh = m->meshes[i];
            for (int k = 0; k < mesh->indices.Count(); ++k) EXPECT_LT(mesh->indices[k], mesh->vertices->Count()) << t;
        }
        m->Release();
    }
}

TEST(Model, AMeshShownByTwoModelsIsScaledOnce) {
    // Gun is placed under the root and under Wing: one mesh, two holders.
    Model* m = new Model(1);
    {
        WavefrontParser parser(m);
        const std::string obj =
            "o Body\nv 1 0 0\nv 0 1 0\nv 0 0 1\nf 1 2 3\no Wing\nv 1 1 1\nv 2 2 2\nv 3 3 3\nf 4 5 6\n"
            "o Gun\nv 4 0 0\nv 0 4 0\nv 0 0 4\nf 7 8 9\n";
        const std::string hir = "- Body\n- Gun\nparent Wing\n- Gun\n";
        parser.Parse(obj.c_str(), obj.size(), "/nonexistent/x.obj");
        parser.ApplyHierarchyText(hir.c_str(), hir.size(), "/nonexistent/x.hir");
    }
    ASSERT_EQ(m->meshes.Count(), 2u);
    ASSERT_EQ(m->subModels.Count(), 1u);
    ASSERT_EQ(m->subModels[0]->meshes.Count(), 2u);
    Mesh* gun = m->meshes[1];
    EXPECT_EQ(gun, m->subModels[0]->meshes[1]);
    EXPECT_EQ(gun->RefCount(), 2);
    m->ScaleAll(3.0f);
    EXPECT_EQ(gun->vertices->GetPosition(0).x, 12);
    EXPECT_EQ(m->meshes[0]->vertices->GetPosition(0).x, 3);
    m->Release();
}
