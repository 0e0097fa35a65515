// The registry with res.xml texts: naming, parameters and group defaults, the design size that
// sets down_scale, conditional sections, run-time additions, and the lifetime of loaded objects.
// Resource files are made in a scratch folder under the resource root and removed afterwards.

#include "engine/core/DisplayMetrics.h"
#include "engine/core/NameHash.h"
#include "engine/core/PathBuilder.h"
#include "engine/resources/Font.h"
#include "engine/resources/ImagePrefetch.h"
#include "engine/resources/Model.h"
#include "engine/resources/Resources.h"
#include "engine/resources/Texture.h"
#include "PngWriter.h"
#include "TestFiles.h"
#include "tests/platform/GLRecorder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
// Fixture for the registry tests. Each test starts from a reset render module, a 1024 × 768 screen
// and viewport, empty display metrics and an empty registry. Its scratch folder is named after the
// process id, so two runs of the suite at once never write the same files.
class ResourcesTest : public testing::Test {
protected:
    void SetUp() override {
        RAL::ResetModule();
        RAL::SetScreenMetrics(1024, 768, 1024, 768, 1);
        RAL::FitViewport(-1, false);
        DisplayMetrics::Reset();
        Resources::Get().Clear();
        // root is the resource root as PathBuilder gives it for an empty name. The later
        // concatenations root + sub and root + name rely on it ending with a separator. mkdir on a
        // folder that already exists fails and is not checked.
        root = PathBuilder::Instance().GetPath("", 0);
        sub = "registry_test_" + std::to_string(getpid());
        mkdir(root.c_str(), 0755);
        mkdir((root + sub).c_str(), 0755);
        // title.png and a.b.png hold the same 8 × 4 pattern. broken.png is 50 bytes that do not
        // decode, and ship.obj is a single triangle. play.ttf is empty when the system font is
        // absent, since Read returns nothing when the open fails.
        png = testfiles::EncodePNG(testfiles::Pattern(8, 4, 1), 8, 4);
        Make("a.b.png", png);
        Make("title.png", png);
        Make("broken.png", std::vector<unsigned char>(50, 1));
        Make("ship.obj", Text("o Ship\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"));
        Make("play.ttf", testfiles::Read("/usr/share/fonts/truetype/play/Play-Regular.ttf"));
    }

    // Only the paths recorded by Make are removed, and rmdir succeeds only on an empty folder. A
    // file that a test created some other way therefore keeps the scratch folder in place.
    void TearDown() override {
        Resources::Get().Clear();
        for (const std::string& f : made) std::remove(f.c_str());
        rmdir((root + sub).c_str());
        RAL::ResetModule();
        DisplayMetrics::Reset();
    }

    static std::vector<unsigned char> Text(const std::string& s) {
        return std::vector<unsigned char>(s.begin(), s.end());
    }

    // atRoot puts the file directly in the resource root, for bare names that the registry
    // resolves there. ASSERT_TRUE inside a void helper returns from the helper only: the calling
    // test continues, and a failed path is not added to made.
    void Make(const std::string& name, const std::vector<unsigned char>& bytes, bool atRoot = false) {
        const std::string path = atRoot ? root + name : root + sub + "/" + name;
        ASSERT_TRUE(testfiles::Write(path, bytes)) << path;
        made.push_back(path);
    }

    // A res.xml text with the given body, item paths below the scratch folder.
    bool Read(const std::string& body) {
        std::string text = "<?xml version=\"1.0\"?>\n<res>\n";
        std::string b = body;
        // "$/" is shorthand for the scratch folder. Each occurrence becomes sub + "/", so
        // '$/title.png' becomes 'registry_test_<pid>/title.png', relative to the resource root.
        // The search restarts from the beginning each time, which ends because the replacement
        // holds no "$/".
        for (size_t at; (at = b.find("$/")) != std::string::npos;) b.replace(at, 2, sub + "/");
        text += b + "\n</res>\n";
        // The result only says whether the text parsed. The list test shows that an empty body
        // still returns true while registering nothing.
        return Resources::Get().LoadListFromText(text.c_str());
    }

    const ResourceParameter* Params(const char* name) { return Resources::Get().GetParametersOf(NameHash(name)); }
    std::string Value(const char* name, const char* key) {
        const ResourceParameter* p = Params(name);
        for (int i = 0; p && i < Resource_ParameterSlots; ++i)
            if (p[i].key == NameHash(key)) return p[i].value.CStr();
        return "<none>";
    }

    // Constructed with the fixture, so it is in place before SetUp runs. The GL calls that the
    // getters make are counted on it.
    GLRecorder gl;
    std::string root, sub;
    std::vector<std::string> made;
    std::vector<unsigned char> png;
};
}  // namespace

// '$/a.b.png' without an id is named by its path cut at the first dot, registry_test_<pid>/a. An
// id replaces the path-derived name, but the stored path is still the full one under the root. An
// unknown name gives an empty path and a null entry.
TEST_F(ResourcesTest, ItemsAreNamedByIdOrByTheirPathCutAtTheFirstDot) {
    ASSERT_TRUE(Read("<textures><item value='$/a.b.png'/><item id='hero' value='$/title.png'/></textures>"));
    Resources& r = Resources::Get();
    EXPECT_EQ(r.Count(), 2u);
    const std::string cut = sub + "/a";
    EXPECT_NE(r.Find(NameHash(cut.c_str())), nullptr);
    EXPECT_EQ(r.Find(NameHash((sub + "/a.b").c_str())), nullptr);
    ASSERT_NE(r.Find(NameHash("hero")), nullptr);
    EXPECT_EQ(std::string(r.GetPathOf(NameHash("hero")).CStr()), root + sub + "/title.png");
    EXPECT_STREQ(r.GetPathOf(NameHash("nobody")).CStr(), "");
    EXPECT_EQ(r.Find(NameHash("nobody")), nullptr);
}

TEST_F(ResourcesTest, BareFileNamesAreLowerCased) {
    Make("lower_probe_registry.png", png, true);
    // The bare upper-case name has no folder part. The registry lowercases it and looks for it at
    // the root, so the file made there in lower case is found.
    ASSERT_TRUE(Read("<textures><item id='probe' value='LOWER_PROBE_REGISTRY.PNG'/></textures>"));
    ASSERT_NE(Resources::Get().Find(NameHash("probe")), nullptr);
    EXPECT_EQ(std::string(Resources::Get().GetPathOf(NameHash("probe")).CStr()), root + "lower_probe_registry.png");
}

TEST_F(ResourcesTest, MissingFilesAreNotRegisteredWithTheirParameters) {
    // The missing file's item is dropped together with its param. The next item starts clean, so
    // no filter carries over, and only one entry is counted.
    ASSERT_TRUE(
        Read("<textures><item id='gone' value='$/missing.png'><param id='filter' value='nearest'/></item>"
             "<item id='here' value='$/title.png'/></textures>"));
    EXPECT_EQ(Resources::Get().Find(NameHash("gone")), nullptr);
    EXPECT_EQ(Value("here", "filter"), "<none>");
    EXPECT_EQ(Resources::Get().Count(), 1u);
}

TEST_F(ResourcesTest, EightParameterSlotsAndReplacementByName) {
    std::string params;
    // The nine params are group defaults. The first eight fill the slots, and p9 finds none free
    // and is dropped. The repeated p2 replaces slot 1 in place rather than taking a new slot, so
    // both its text and its hash change.
    for (int i = 1; i <= 9; ++i) params += "<param id='p" + std::to_string(i) + "' value='" + std::to_string(i) + "'/>";
    params += "<param id='p2' value='twenty'/>";
    ASSERT_TRUE(Read("<textures>" + params + "<item id='x' value='$/title.png'/></textures>"));
    EXPECT_EQ(Value("x", "p1"), "1");
    EXPECT_EQ(Value("x", "p8"), "8");
    EXPECT_EQ(Value("x", "p9"), "<none>");
    EXPECT_EQ(Value("x", "p2"), "twenty");
    EXPECT_EQ(Params("x")[1].valueHash, NameHash("twenty"));
}

TEST_F(ResourcesTest, GroupDefaultsReachOnlyLaterItemsAndItemParametersOverrideThem) {
    // Defaults apply only from where they appear. The second <textures> group starts with none,
    // because closing the first group cleared them.
    ASSERT_TRUE(
        Read("<textures>"
             "<item id='early' value='$/title.png'/>"
             "<param id='filter' value='nearest'/><param id='repeat' value='repeat'/>"
             "<item id='late' value='$/title.png'/>"
             "<item id='own' value='$/title.png'><param id='filter' value='bilinear'/></item>"
             "</textures>"
             "<textures><item id='next' value='$/title.png'/></textures>"));
    EXPECT_EQ(Value("early", "filter"), "<none>");
    EXPECT_EQ(Value("late", "filter"), "nearest");
    EXPECT_EQ(Value("late", "repeat"), "repeat");
    EXPECT_EQ(Value("own", "filter"), "bilinear");
    EXPECT_EQ(Value("own", "repeat"), "repeat");
    EXPECT_EQ(Value("next", "filter"), "<none>");  // closing the group cleared its defaults
}

TEST_F(ResourcesTest, DesignSizeSetsDownScaleFromTheViewport) {
    struct Case {
        int vw, vh;
        const char* factor;
    };
    // Each axis gives design ÷ viewport as a whole number, and the smaller one wins. For 700 ×
    // 384: 1024 ÷ 700 = 1 and 768 ÷ 384 = 2, so the factor is 1. For 2048 × 1536: 1024 ÷ 2048 = 0.
    for (const Case& c : {Case{512, 384, "2"}, Case{700, 384, "1"}, Case{2048, 1536, "0"}}) {
        SCOPED_TRACE(testing::Message() << c.vw << "x" << c.vh);
        // down_scale is fixed when the list is read, from the viewport at that moment. Each case
        // therefore clears the registry and refits the viewport before reading.
        Resources::Get().Clear();
        RAL::SetScreenMetrics(c.vw, c.vh, (float)c.vw, (float)c.vh, 1);
        RAL::FitViewport(-1, false);
        ASSERT_TRUE(Read("<textures><down_scale_size value='1024,768'/><item id='t' value='$/title.png'/></textures>"));
        EXPECT_EQ(Value("t", "down_scale"), c.factor);
    }
    // An unreadable height keeps the viewport's: 1024 ÷ 512 = 2 against 384 ÷ 384 = 1.
    Resources::Get().Clear();
    RAL::SetScreenMetrics(512, 384, 512, 384, 1);
    RAL::FitViewport(-1, false);
    ASSERT_TRUE(Read("<textures><down_scale_size value='1024'/><item id='t' value='$/title.png'/></textures>"));
    EXPECT_EQ(Value("t", "down_scale"), "1");
    // Only inside textures.
    Resources::Get().Clear();
    // Inside <fonts>, down_scale_size is ignored even for a design size far above the screen.
    ASSERT_TRUE(Read("<fonts><down_scale_size value='4096,4096'/><item id='f' value='$/play.ttf'/></fonts>"));
    EXPECT_EQ(Value("f", "down_scale"), "<none>");
}

TEST_F(ResourcesTest, ConditionalSectionsFollowTheDisplay) {
    // The 1920 × 1080 display counts as xlarge and as wide here. The xlarge section is read and
    // the small one skipped. <notos value='wide'> skips its defaults, so 'after' gets no filter.
    DisplayMetrics::Publish(1920, 1080, 1);
    ASSERT_TRUE(
        Read("<textures>"
             "<os value='xlarge'><item id='big' value='$/title.png'/></os>"
             "<os value='small'><item id='tiny' value='$/title.png'/></os>"
             "<notos value='wide'><param id='filter' value='nearest'/></notos>"
             "<item id='after' value='$/title.png'/>"
             "</textures>"));
    EXPECT_NE(Resources::Get().Find(NameHash("big")), nullptr);
    EXPECT_EQ(Resources::Get().Find(NameHash("tiny")), nullptr);
    EXPECT_EQ(Value("after", "filter"), "<none>");
}

TEST_F(ResourcesTest, ListIsReadOnceAndAMissingListLeavesTheRegistryEmpty) {
    Resources& r = Resources::Get();
    // LoadList reads the real list; the test holds whether or not that list exists. A second call
    // returns the same result and adds nothing, so the list is read only once.
    const bool first = r.LoadList();
    const uint32_t count = r.Count();
    EXPECT_EQ(r.LoadList(), first);
    EXPECT_EQ(r.Count(), count);
    // After Clear, an unknown name gives a null texture, and a null text is rejected outright.
    r.Clear();
    EXPECT_EQ(r.GetTexture(NameHash("anything")), nullptr);
    EXPECT_TRUE(Read(""));  // an empty list parses and registers nothing
    EXPECT_EQ(r.Count(), 0u);
    EXPECT_FALSE(r.LoadListFromText(nullptr));
}

TEST_F(ResourcesTest, GettersLoadOnFirstUseAndShareTheObject) {
    ASSERT_TRUE(
        Read("<textures><item id='t' value='$/title.png'/><item id='bad' value='$/broken.png'/></textures>"
             "<fonts><param id='size' value='20'/><item id='f' value='$/play.ttf'/></fonts>"
             "<models><item id='m' value='$/ship.obj'><param id='scale' value='3'/></item></models>"));
    Resources& r = Resources::Get();
    Texture2D* t = r.GetTexture(NameHash("t"));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->Width(), 8);
    EXPECT_EQ(r.GetTexture(NameHash("t")), t);
    EXPECT_EQ(gl.Count("glTexImage2D") >= 1, true);
    // A getter returns null when the entry's type differs from the one it serves.
    EXPECT_EQ(r.GetFont(NameHash("t")), nullptr);  // a texture is not a font

    Font* f = r.GetFont(NameHash("f"));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->NominalSize(), 20);
    // The list's params reach the objects when they load. The group size 20 becomes the font's
    // nominal size. scale 3 multiplies vertex positions, so vertex 1 at (1, 0, 0) ends at x = 3.
    Model* m = r.GetModel(NameHash("m"));
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->meshes.Count(), 1u);
    EXPECT_EQ(m->meshes[0]->vertices->GetPosition(1).x, 3);

    // An undecodable file: null every time, and tried again every time.
    const size_t before = gl.Count("glGenTextures");
    EXPECT_EQ(r.GetTexture(NameHash("bad")), nullptr);
    EXPECT_EQ(r.GetTexture(NameHash("bad")), nullptr);
    EXPECT_EQ(gl.Count("glGenTextures"), before);  // decoding fails before any GL work
}

// Pictures decoded ahead on the worker: handed over once, whole; what could not be decoded is
// left to the loader, which reports it as always.
TEST_F(ResourcesTest, PrefetchedPicturesAreHandedOverOnceAndFailuresFallBack) {
    const std::string dir = root + sub + "/";
    // Start takes the paths to decode ahead. broken.png fails to decode and missing.png cannot be
    // read, so only title.png and a.b.png are ever offered.
    ImagePrefetch::Start({dir + "title.png", dir + "broken.png", dir + "missing.png", dir + "a.b.png"});
    unsigned char* px = nullptr;
    int w = 0, h = 0;
    // Take hands over a buffer that the caller frees with std::free, together with its size. A
    // second Take of the same path fails.
    ASSERT_TRUE(ImagePrefetch::Take((dir + "title.png").c_str(), px, w, h));
    ASSERT_EQ(w, 8);
    ASSERT_EQ(h, 4);
    EXPECT_EQ(std::vector<unsigned char>(px, px + 8 * 4 * 4), testfiles::Pattern(8, 4, 1));
    std::free(px);
    EXPECT_FALSE(ImagePrefetch::Take((dir + "title.png").c_str(), px, w, h));  // taken already
    EXPECT_FALSE(ImagePrefetch::Take((dir + "broken.png").c_str(), px, w, h));
    EXPECT_FALSE(ImagePrefetch::Take((dir + "missing.png").c_str(), px, w, h));
    EXPECT_FALSE(ImagePrefetch::Take((dir + "never-named.png").c_str(), px, w, h));
    EXPECT_FALSE(ImagePrefetch::Take(nullptr, px, w, h));
    ImagePrefetch::Stop();  // frees a.b.png's pixels, never taken (the leak checker watches)

    // The texture loader takes a prefetched picture instead of decoding the file again, and
    // uploads the same pixels; a damaged file still fails as before.
    ImagePrefetch::Start({dir + "title.png", dir + "broken.png"});
    ASSERT_TRUE(Read("<textures><item id='t' value='$/title.png'/><item id='bad' value='$/broken.png'/></textures>"));
    Resources& r = Resources::Get();
    std::vector<unsigned char> uploaded;
    // The hook copies the pixels of each glTexImage2D that has a pointer, with args[3] and args[4]
    // as width and height. Uploads without a pointer are skipped.
    gl.hook = [&](const GLCall& c) {
        if (c.name == "glTexImage2D" && c.pointer) {
            const unsigned char* p = static_cast<const unsigned char*>(c.pointer);
            uploaded.assign(p, p + (size_t)c.args[3] * (size_t)c.args[4] * 4);
        }
    };
    Texture2D* t = r.GetTexture(NameHash("t"));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->Width(), 8);
    EXPECT_EQ(uploaded, testfiles::Pattern(8, 4, 1));
    // Take fails here because the loader already consumed the prefetched picture for title.png.
    EXPECT_FALSE(ImagePrefetch::Take((dir + "title.png").c_str(), px, w, h)) << "the loader took it";
    EXPECT_EQ(r.GetTexture(NameHash("bad")), nullptr);
    ImagePrefetch::Stop();
}

TEST_F(ResourcesTest, ReleaseUnusedKeepsWhatAScreenStillHolds) {
    ASSERT_TRUE(
        Read("<textures><item id='kept' value='$/title.png'/><item id='dropped' value='$/a.b.png'/></textures>"));
    Resources& r = Resources::Get();
    // held takes a second reference. ReleaseUnused drops objects only the registry holds: dropped
    // loses its object but stays findable, kept survives with a count of 2 (registry plus held),
    // and after Reset it goes too.
    SmartPointer<Texture2D> held(r.GetTexture(NameHash("kept")));
    ASSERT_TRUE(held.IsSet());
    ASSERT_NE(r.GetTexture(NameHash("dropped")), nullptr);
    r.ReleaseUnused();
    EXPECT_EQ(r.Find(NameHash("kept"))->Object(), held.Get());
    EXPECT_EQ(r.Find(NameHash("dropped"))->Object(), nullptr);
    EXPECT_EQ(held->RefCount(), 2);
    held.Reset();
    r.ReleaseUnused();
    EXPECT_EQ(r.Find(NameHash("kept"))->Object(), nullptr);
}

TEST_F(ResourcesTest, SuspendedObjectsAreRestoredInPlace) {
    ASSERT_TRUE(
        Read("<textures><item id='t' value='$/title.png'/></textures>"
             "<fonts><item id='f' value='$/play.ttf'/></fonts>"));
    Resources& r = Resources::Get();
    Texture2D* t = r.GetTexture(NameHash("t"));
    Font* f = r.GetFont(NameHash("f"));
    ASSERT_TRUE(t && f);
    // SuspendAll invalidates the loaded objects without deleting them. RestoreAll reloads into the
    // same objects, so pointers taken earlier remain usable.
    r.SuspendAll();
    EXPECT_FALSE(t->IsValid());
    EXPECT_FALSE(f->IsValid());
    EXPECT_TRUE(r.RestoreAll());
    EXPECT_TRUE(t->IsValid());
    EXPECT_TRUE(f->IsValid());
    EXPECT_EQ(r.GetTexture(NameHash("t")), t);  // same object: holders see the new content
    EXPECT_EQ(r.GetFont(NameHash("f")), f);
}

TEST_F(ResourcesTest, AddAtRunTimeKeepsTheFirstNameAndNeedsAReadableFile) {
    Resources& r = Resources::Get();
    const std::string path = root + sub + "/title.png";
    // Add registers a name only when its file is readable and never replaces an existing name. The
    // second 'runtime' leaves the first path and the count at 1, and 'ghost' is not added.
    r.Add("runtime", path.c_str(), Resource_Texture2D);
    ASSERT_NE(r.Find(NameHash("runtime")), nullptr);
    r.Add("runtime", (root + sub + "/a.b.png").c_str(), Resource_Texture2D);
    EXPECT_EQ(std::string(r.GetPathOf(NameHash("runtime")).CStr()), path);
    EXPECT_EQ(r.Count(), 1u);
    r.Add("ghost", (root + sub + "/nothing.png").c_str(), Resource_Texture2D);
    EXPECT_EQ(r.Find(NameHash("ghost")), nullptr);
    // A repeated name in res.xml keeps both entries; Find returns the first.
    ASSERT_TRUE(
        Read("<textures><item id='twice' value='$/title.png'/><item id='twice' value='$/a.b.png'/></textures>"));
    EXPECT_EQ(std::string(r.GetPathOf(NameHash("twice")).CStr()), path);
}

// A stand-in for an audio type, joined the way the audio layer joins Sound, Song and Movie.
namespace {
// SetParameters reads only the volume key. key keeps the constructor's value, and buffer is the
// state the traits below switch.
class FakeSound : public RefCounting {
public:
    explicit FakeSound(uint32_t key) : key(key) {}
    void SetParameters(const ResourceParameter* p, int n) {
        for (int i = 0; i < n; ++i)
            if (p[i].key == NameHash("volume")) volume = p[i].value.ToInt();
    }
    uint32_t key;
    int volume = 100;
    bool buffer = false;
};
}  // namespace

// The traits tie FakeSound to Resource_Sound. Load and Reload set buffer and return the
// assignment's value, so they always report success. Suspend clears buffer, and IsValid reports
// it.
template <>
struct ResourceTraits<FakeSound> {
    static const int TypeCode = Resource_Sound;
    static bool Load(FakeSound& s, const StringDyn&) { return s.buffer = true; }
    static void Suspend(FakeSound& s) { s.buffer = false; }
    static bool IsValid(const FakeSound& s) { return s.buffer; }
    static bool Reload(FakeSound& s, const StringDyn& path) { return Load(s, path); }
};

TEST_F(ResourcesTest, TypesFromAboveJoinThroughRegistration) {
    Make("shot.wav", Text("RIFF"));
    Resources& r = Resources::Get();
    // With no sound factory, a <sounds> item has nothing to create and is not registered at all.
    r.SetFactory(Resource_Sound, nullptr);
    ASSERT_TRUE(Read("<sounds><item id='shot' value='$/shot.wav'/></sounds>"));
    EXPECT_EQ(r.Find(NameHash("shot")), nullptr);  // no sound type yet: nothing registered

    // RegisterType installs a factory built from the traits. Clear drops the earlier parse so that
    // the list is read again with the type known.
    Resources::RegisterType<FakeSound>();
    r.Clear();
    ASSERT_TRUE(Read("<sounds><param id='volume' value='40'/><item id='shot' value='$/shot.wav'/></sounds>"));
    // GetObject with the type code and GetSound return the same object, and the group volume of 40
    // reached it through SetParameters.
    FakeSound* s = static_cast<FakeSound*>(r.GetObject(NameHash("shot"), Resource_Sound));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->volume, 40);
    EXPECT_EQ(reinterpret_cast<void*>(r.GetSound(NameHash("shot"))), reinterpret_cast<void*>(s));
    r.SuspendAll();
    EXPECT_FALSE(s->buffer);
    EXPECT_TRUE(r.RestoreAll());
    EXPECT_TRUE(s->buffer);
    FakeSound other(9);
    // ApplyParametersTo copies the entry's params onto an object the registry does not hold, here
    // a local FakeSound that starts at volume 100.
    r.ApplyParametersTo(&other, NameHash("shot"));
    EXPECT_EQ(other.volume, 40);
    r.Clear();
    // Unsetting the factory leaves later tests without this sound type.
    r.SetFactory(Resource_Sound, nullptr);
}
